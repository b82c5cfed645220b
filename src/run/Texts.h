// The measurement run's own texts: history lines, panel labels, messages.
#pragma once

#include <QString>

namespace RunTexts {
inline const QString Caption = QStringLiteral("Обработка данных");
inline const QString NoLink = QStringLiteral(
    "Невозможно запустить обработку  данных\n\rдо тех пор, пока не будет созден канал\n\rсвязи "
    "с устройством. Смотри настройки");
inline const QString WaitForCycle = QStringLiteral("Дождаться конца цикла ?");

// History memo.
inline const QString Started = QStringLiteral("Запуск");
inline const QString SingleMode = QStringLiteral("Одиночный режим");
inline const QString CyclicMode = QStringLiteral("Циклический режим");
inline const QString Restart = QStringLiteral("Перезапуск");
inline const QString TimeOut = QStringLiteral("Таймаут");
// A cycle whose lines stopped while the instrument went on speaking: its END was lost.
inline const QString EndLost = QStringLiteral("Конец цикла не получен: цикл без результата");
inline const QString QuickExit = QStringLiteral("Быстрый выход");
inline const QString Exit = QStringLiteral("Выход");
inline const QString TimeCorrection = QStringLiteral("Коррекция времени");
// The wall clock moved between two cycles by more than it runs (NTP, a changed time zone or
// season, an operator): %1 how many seconds.
inline const QString ClockForward = QStringLiteral("Часы компьютера переведены вперёд на %1 с");
inline const QString ClockBack = QStringLiteral("Часы компьютера переведены назад на %1 с");
// %1 the port's device.
inline const QString PortReopened =
    QStringLiteral("Порт %1 снова открыт, прибор настраивается заново");
inline const QString DeliveryFailed = QStringLiteral("Ошибка передачи данных");
inline const QString ProtocolFault = QStringLiteral("Фиксация протокола(%1)");
// Appended to the newest of the same lines in a row: %1 how many, %2 the time of the first.
// %1 the count, %2 "раз" in the count's form (TimesForms), %3 when the first one came.
inline const QString Repeated = QStringLiteral(" (%1 %2 подряд, с %3)");
inline const QString TimesForms[] = {QStringLiteral("раз"), QStringLiteral("раза"),
                                     QStringLiteral("раз")};
inline const QString StoreFailed = QStringLiteral("Результат цикла не сохранён: %1");
// %1 the reason; told once until a signal is kept again.
inline const QString ArchiveFailed = QStringLiteral("Сигнал цикла не сохранён в архиве: %1");
inline const QString OpenCycle = QStringLiteral("Открыть цикл");
inline const QString LineFailed = QStringLiteral("Ошибка при обработке строки «%1»: %2");
inline const QString BufferFull =
    QStringLiteral("Цикл длиннее буфера канала %1: отсчёты после %2-го не учтены");
inline const QString BadCapacity = QStringLiteral(
    "Невозможно запустить обработку данных: время цикла %1 мс при периоде отсчётов %2 мс "
    "даёт недопустимую длину графика (%3 %4). Проверьте настройки прибора.");
inline const QString PointsForms[] = {QStringLiteral("точка"), QStringLiteral("точки"),
                                      QStringLiteral("точек")};
inline const QString BadBuffer = QStringLiteral(
    "Невозможно запустить обработку данных: время цикла %1 мс при периоде отсчётов %2 мс "
    "даёт %3 %4 на канал, а буфер канала вмещает %5. Проверьте настройки прибора.");
inline const QString SamplesForms[] = {QStringLiteral("отсчёт"), QStringLiteral("отсчёта"),
                                       QStringLiteral("отсчётов")};

// The program's log: the ends of alarms, and what it says of the operator's acts.
inline const QString LinkBack = QStringLiteral("Связь с прибором восстановлена");
inline const QString DeliveredAgain = QStringLiteral("Данные снова доставляются");
inline const QString StoredAgain = QStringLiteral("Результаты циклов снова сохраняются");
inline const QString WarningAcknowledged = QStringLiteral("Оператор закрыл окно предупреждения");
inline const QString ExitChoice = QStringLiteral("Выход по окончании цикла");
inline const QString WindowsReason = QStringLiteral("Интервалы");
inline const QString RenameReason = QStringLiteral("Название и цвет компонента");

// Results memo.
inline const QString ResultsInitial[] = {QStringLiteral("Состав"), QStringLiteral("газовой"),
                                         QStringLiteral("смеси"), QStringLiteral("неопределен"),
                                         QStringLiteral("...")};
inline const QString ResultsPending = QStringLiteral("Состав...");
inline const QString ResultsHeader = QStringLiteral("Состав:");
inline const QString ResultLine = QStringLiteral("%1 : %2%");

// Panel labels.
inline const QString WaitRestart = QStringLiteral(
    "ВНИМАНИЕ ! Система восстанавливаеться после сбоя. Это может занять некоторое время. Ждите.");
inline const QString ErrorWarn = QStringLiteral("ВНИМАНИЕ ! Обнаружена ошибка передачи данных");
inline const QString Warning =
    QStringLiteral("ВНИМАНИЕ ! не удалось доставить данные в программу сбора информации.");
inline const QString ExitIndicator =
    QStringLiteral("ВНИМАНИЕ ! После завершения цикла регистрация будет прекращена");

// Live chart.
inline const QString TimeAxis = QStringLiteral("Время (сек.)");
inline const QString ValueAxis = QStringLiteral("Код АЦП");
inline const QString PercentAxis = QStringLiteral("% Содержание");

// Composition history, printing and export.
inline const QString NoDayData = QStringLiteral(" За выбранный день данных в базе нет. ");
inline const QString NoPrinter = QStringLiteral("Принтер не установлен");
inline const QString PrintQuestion = QStringLiteral("Напечатать текущие данные на\n\rпринтере ");
inline const QString PrintQuestionEnd = QStringLiteral(" ?");
inline const QString PrintFailed = QStringLiteral("Не удалось начать печать на %1");
// The printed page's foot: %1 when it was printed, %2 the run's mode, %3 the cycle's start.
inline const QString PrintCaption = QStringLiteral("Напечатано %1.  Режим: %2.  Начало цикла: %3");
inline const QString PrintNoCycle = QStringLiteral("цикла не было");
inline const QString PrintModeCyclic = QStringLiteral("Нормальный циклический");
inline const QString PrintModeSingle = QStringLiteral("Нормальный одиночный");
inline const QString PrintModeTest = QStringLiteral("Проверка эталонным газом");
inline const QString PrintModeCalibration = QStringLiteral("Калибровка");
inline const QString PrintModeView = QStringLiteral("Просмотр");
inline const QString ExportCaption = QStringLiteral("Экспорт");
inline const QString ExportQuestion = QStringLiteral("Передать данные в буфер обмена?");

// Warning window.
inline const QString WarnCaption = QStringLiteral("Внимание !");
inline const QString WarnInternal = QStringLiteral("Внутренняя ошибка в ");
inline const QString WarnPowerUp = QStringLiteral("Инициализация в ");
inline const QString WarnLinkLost = QStringLiteral("Разрыв связи в ");
inline const QString WarnFixIt = QStringLiteral("Выясните причину и устраните неисправность !!! ");

// Gas quality.
inline const QString GasStoreFailed = QStringLiteral("Показатели качества газа не сохранены: %1");
// The daily report of a gas day. %1 and %2 its start and end.
inline const QString ReportTitle = QStringLiteral("Отчет за газовые сутки с %1 по %2");
inline const QString ReportMethod = QStringLiteral(
    "Средние арифметические значения по циклам анализа, % мол. и показатели качества газа");
inline const QString ReportHour = QStringLiteral("Час");
inline const QString ReportTotal = QStringLiteral("Сумма, %");
inline const QString ReportHeat = QStringLiteral("Hs, МДж/м³");
inline const QString ReportWobbe = QStringLiteral("Ws, МДж/м³");
inline const QString ReportDensity = QStringLiteral("ρ, кг/м³");
inline const QString ReportCoverage = QStringLiteral("Покр., %");
// What the short column titles stand for, under the table.
inline const QString ReportLegend = QStringLiteral(
    "Сутки — среднее за газовые сутки; Hs — высшая теплота сгорания, Ws — высшее число Воббе, "
    "ρ — плотность (объемные, при условиях, заданных в настройках качества газа)");
// The day's own row: a short title that keeps the first column narrow, explained below.
inline const QString ReportDayAverage = QStringLiteral("Сутки");
// %1 the coverage setting.
inline const QString ReportIncomplete =
    QStringLiteral("* неполный период: покрытие циклами ниже %1 %");
inline const QString DayReport = QStringLiteral("Отчет за сутки");
inline const QString NoDayReport =
    QStringLiteral("Газовые сутки, начавшиеся в выбранный день, еще не завершены или не сохранены");
// The composition page's choice of what its curves show.
inline const QString PeriodBox = QStringLiteral("Период");
inline const QString PeriodCycles = QStringLiteral("Циклы");
inline const QString PeriodHours = QStringLiteral("Часы");
inline const QString PeriodDays = QStringLiteral("Сутки");
inline const QString NoAverages = QStringLiteral("Нет средних значений за выбранный период");
// The mark of an incomplete period; %1 its coverage in %.
inline const QString IncompleteMark = QStringLiteral("неполн. %1%");
// The hourly, gas-day and monthly averages could not be kept; %1 the reason.
inline const QString AveragesFailed = QStringLiteral("Средние значения не сохранены: %1");
// %1 hour, day or month, %2 the period's start.
inline const QString AverageNotDelivered =
    QStringLiteral("Средние значения (%1, %2) не переданы внешнему приемнику");
inline const QString GasAlarm =
    QStringLiteral("ВНИМАНИЕ ! Сумма компонентов вне допустимых пределов");
inline const QString WarnGasTotal = QStringLiteral("Сумма компонентов вне пределов в ");
// Retention drift: %1 the component's name, %2 the edge.
inline const QString DriftNearEdge = QStringLiteral("Пик «%1» смещается к %2 окна");
inline const QString DriftToStart = QStringLiteral("началу");
inline const QString DriftToStop = QStringLiteral("концу");
inline const QString DriftLost = QStringLiteral("Пик «%1» не найден: ушёл за %2 окна");
inline const QString DriftPastStart = QStringLiteral("начало");
inline const QString DriftPastStop = QStringLiteral("конец");
inline const QString DriftCleared = QStringLiteral("Пик «%1» снова в середине окна");
// The warning window's cause, %1 one of the above; the time follows.
inline const QString WarnDrift = QStringLiteral("%1 в ");
inline const QString PeakStoreFailed = QStringLiteral("Диагностика пиков не сохранена: %1");
// The reference-gas test's verdict.
inline const QString ReferenceHeader = QStringLiteral("Сравнение с эталонной смесью:");
// %1 name, %2 measured %, %3 certified %, %4 deviation %, %5 tolerance %, %6 verdict.
inline const QString ReferenceLine =
    QStringLiteral("%1: измерено %2%, эталон %3%, отклонение %4% (допуск %5%) — %6");
// %1 name, %2 certified %.
inline const QString ReferenceNotFound = QStringLiteral("%1: не измерен, эталон %2% — вне допуска");
inline const QString ReferenceWithin = QStringLiteral("в допуске");
inline const QString ReferenceNotMeasured = QStringLiteral("не измерен");
inline const QString ReferenceOutside = QStringLiteral("вне допуска");
inline const QString ReferenceAllWithin = QStringLiteral("Все компоненты в допуске");
// %1 how many.
inline const QString ReferenceSomeOutside = QStringLiteral("Вне допуска компонентов: %1");
inline const QString ReferenceStoreFailed =
    QStringLiteral("Сравнение с эталонной смесью не сохранено: %1");
// The newest stored composition, shown when the stored data are opened; %1 its start.
inline const QString NewestCycle = QStringLiteral("Последний цикл %1");
inline const QString NoCycleToday = QStringLiteral("Сегодня циклов в базе нет.");
} // namespace RunTexts
