// The calibration subsystem's own texts: the calibration maths, the calibration dialog and the
// reference-gas test dialog.
#pragma once

#include <QString>

namespace CalibrationTexts {
// Why a component's points give no usable calibration.
inline const QString NoiseAboveSignal = QStringLiteral("Шум выше сигнала");
// The calibration dialog.
inline const QString CalibrateCaption = QStringLiteral("Калибровка.");
inline const QString Calculator = QStringLiteral("Калькулятор");
inline const QString Coefficient = QStringLiteral("Коэфффицент ");
inline const QString Dilution = QStringLiteral("Разведение");
inline const QString DilutionPrefix = QStringLiteral("1/");
inline const QString Point = QStringLiteral("Точка");
inline const QString Copy = QStringLiteral("Копия");
inline const QString PointCount = QStringLiteral("Число точек");
inline const QString PointNumber = QStringLiteral("номер точки");
inline const QString Probe = QStringLiteral("&Проба");
inline const QString LookUp = QStringLiteral("П&оказ");
inline const QString Caution = QStringLiteral("ОСТОРОЖНО!");
inline const QString CautionText = QStringLiteral(
    "Неправвильная установка калибровки может нарушить правильность показаний прибора");
inline const QString AutoRun = QStringLiteral("Автокалибровка");
inline const QString AutoPoints = QStringLiteral("число точек");
inline const QString AutoPrecision = QStringLiteral("погрешность %");
inline const QString AutoMaxCycles = QStringLiteral("мах. циклов");
inline const QString Balloon = QStringLiteral("Баллон");
inline const QString Syringe = QStringLiteral("Шприц");
inline const QString Gases = QStringLiteral("Газы");
inline const QString CodeHeader = QStringLiteral("код ");
inline const QString ValueHeader = QStringLiteral("значение ");
inline const QString Ok = QStringLiteral("&OK");
inline const QString Cancel = QStringLiteral("&Cancel");
// A code too large for a 64-bit integer.
inline const QString OutOfBound = QStringLiteral("OutOfBound");
inline const QString HistoryCalibration = QStringLiteral("Калибровка");
inline const QString HistoryConfirmed = QStringLiteral("Калибровка подтверждена");
inline const QString HistoryCancelled = QStringLiteral("Калибровка отменена");
inline const QString AutoFailed = QStringLiteral("Неудачная попытка калибровки\n\rПревышена "
                                                 "допустимая величина погрешности\n\rПревышен "
                                                 "лимит времени.");
// %1 the component's column-0 text, %2 the point number from 1.
inline QString BadPoint(const QString& name, int point) {
    return QStringLiteral("Строка \"") + name + QStringLiteral("\", точка ") +
           QString::number(point) + QStringLiteral(" заполнена не верными значениями");
}
inline QString BadComponent(const QString& name) {
    return QStringLiteral("Строка ") + name + QStringLiteral(" содержит значения не ") +
           QStringLiteral("подходящие для калибровки");
}
inline const QString InternalError = QStringLiteral("Внутренняя ошибка");
// A selector of the automatic series that does not hold a whole number; %1 the text.
inline const QString NotAnInteger = QStringLiteral("'%1' не является целым числом");
// The series' window of heights is held in memory: a count beyond any sensible series is
// refused instead of exhausting it. %1 the text, %2 the largest count.
inline const QString BadWindowSize =
    QStringLiteral("Число точек автокалибровки '%1' должно быть от 1 до %2");
inline const QString BadMaxCycles =
    QStringLiteral("Максимальное число циклов автокалибровки '%1' должно быть больше нуля");
// The reference concentrations of the series, read before it starts. %1 the key, %2 the text.
inline const QString BadReference = QStringLiteral(
    "Эталонная концентрация [Internal] %1 = '%2' не является числом. Исправьте файл настроек.");
// Reference concentrations that are missing or 0; the series then writes 0 for them. %1 the
// keys.
inline const QString MissingReferences =
    QStringLiteral("Эталонная концентрация не задана или равна 0: [Internal] %1 в Lumeq.Ini. "
                   "Автокалибровка запишет для этих компонентов значение 0.");
// Each cycle of the series. %1 the cycle, %2 the maximum, %3 the spread, %4 the precision in %.
inline const QString AutoProgress =
    QStringLiteral("Автокалибровка: цикл %1 из %2, разброс %3 при погрешности %4 %");
inline const QString SpreadPercent = QStringLiteral("%1 %");
inline const QString SpreadUnknown = QStringLiteral("не определен");
// %1 why the settings file could not be read.
inline const QString ReferencesUnreadable =
    QStringLiteral("Эталонные концентрации автокалибровки не прочитаны: %1");

// The dilution calculator's inputs that do not read; "Копия" refuses to copy with them.
inline const QString BadCoefficient = QStringLiteral("Коэффициент '%1' не является числом");
inline const QString BadDilution =
    QStringLiteral("Разведение 1/'%1' не является целым числом больше нуля");
// %1 the row from 1, %2 the text.
inline const QString BadBalloon =
    QStringLiteral("Калькулятор, строка %1: значение «Баллон» '%2' не является числом");

// OK saved part of the calibration before a step failed. %1 what was saved, %2 what failed and
// why.
inline const QString PartlySaved =
    QStringLiteral("Калибровка сохранена не полностью. Сохранено: %1. Не сохранено: %2");
// Cancel after such a failure: what was saved stays saved.
inline const QString CancelledAfterPartialSave =
    QStringLiteral("Калибровка отменена; сохранённое остаётся: %1");
inline const QString SavedSettings = QStringLiteral("калибровка в файле настроек Lumeq.Ini");
inline const QString SavedCalibrGrid = QStringLiteral("таблица калибровки");
inline const QString SavedCalculatorGrid = QStringLiteral("таблица калькулятора");
inline const QString SavedLog = QStringLiteral("журнал калибровок");

// The reference-gas test dialog.
inline const QString TestCaption = QStringLiteral("Тестирование эталонной смесью");
inline const QString TestGas = QStringLiteral("Газ");
// The first letter is the Latin capital C, as the program has always shown it.
inline const QString TestContent = QStringLiteral("Cодержание");
inline const QString InstructionGroup = QStringLiteral(" Инструкция ");
inline const QString Instruction =
    QStringLiteral("1. Заполните поля значениями процентов в эталонной смеси.\n\n"
                   "2. Подайте смесь ко входу прибора.\n\n"
                   "3. Запустите анализ\n\n"
                   "4. По окончании анализа данные будут автоматически переданны в систему "
                   "сбора.\n\n.");
inline const QString TestOk = QStringLiteral("OK");
inline const QString TestCancel = QStringLiteral("Cancel");
inline const QString BadPercentage = QStringLiteral("Ошибочное значение в строке ");
// The reference-gas grid's tolerance column and its error, followed by the row's name.
inline const QString TestTolerance = QStringLiteral("Допуск, %");
inline const QString BadTolerance = QStringLiteral("Ошибочный допуск в строке ");
// What the program's log says changed the settings when a calibration was confirmed.
inline const QString JournalReason = QStringLiteral("Калибровка");
// Acceptance against the calibration in force. The limit's caption, as the settings show it.
inline const QString LimitCaption = QStringLiteral("Допустимое отклонение калибровки, %");
inline const QString LimitSection = QStringLiteral("Calibration");
inline const QString LimitKey = QStringLiteral("MaxDeviation");
inline constexpr double DefaultLimit = 10;
// %1 the limit; then one line a component (DeviationLine).
inline const QString BeyondQuestion = QStringLiteral(
    "Новая калибровка отличается от действующей больше допустимого (%1%):\n%2\n\n"
    "Принять калибровку?");
// %1 the component, %2 its largest deviation in %, %3 "сверх допуска" or empty.
inline const QString DeviationLine = QStringLiteral("%1: %2%%3");
inline const QString DeviationBeyond = QStringLiteral(" — сверх допуска");
inline const QString DeviationNone = QStringLiteral("%1: не с чем сравнить");
// The log's entries. %1 the limit, %2 the components' lines joined by "; ".
inline const QString AcceptedBeyond =
    QStringLiteral("Калибровка принята оператором сверх допуска %1%: %2");
inline const QString AcceptedWithin =
    QStringLiteral("Калибровка принята: отклонения в допуске %1%: %2");
inline const QString FirstAccepted =
    QStringLiteral("Первая калибровка: прежней нет, сравнивать не с чем, принята");
inline const QString DeclinedBeyond =
    QStringLiteral("Калибровка сверх допуска %1% отклонена оператором: %2");
} // namespace CalibrationTexts
