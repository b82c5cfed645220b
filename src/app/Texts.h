// The main window's own texts.
#pragma once

#include <QString>

namespace AppTexts {
inline const QString Title = QStringLiteral("Хроматограф");
// The user's data directory could not be made at the first start. %1 the directory.
inline const QString DataDirNotMade = QStringLiteral("Невозможно создать каталог данных %1");
inline const QString ModeGroup = QStringLiteral("Тип работы ");
inline const QString ModeCyclic = QStringLiteral("Нормальный циклический");
inline const QString ModeSingle = QStringLiteral("Нормальный одиночный");
inline const QString ModeTest = QStringLiteral("Проверка эталонным газом");
inline const QString ModeCalibration = QStringLiteral("Калибровка");
inline const QString ModeLastData = QStringLiteral("Последние данные");
inline const QString Run = QStringLiteral("&Пуск");
inline const QString Setup = QStringLiteral("&Настр.");
inline const QString Exit = QStringLiteral("&Выход");
inline const QString VersionCaption = QStringLiteral("Версия программы:");
inline const QString LastCalibrCaption = QStringLiteral("Дата последней калибровки :");
inline const QString CalibrUnknown = QStringLiteral("... не определена");
inline const QString MakerSiteCaption = QStringLiteral("Сайт производителя:");
inline const QString MakerSite = QStringLiteral("https://kestrola.org");
inline const QString CalibrQuestion = QStringLiteral(
    "Внимание! Неправильное изменение\n\rпараметров  калибровки  может\r\nпривести к "
    "искажению результатов.\r\nВы действительно хотите их изменить ?");
// Said for a window this version does not have yet, instead of doing nothing.
inline const QString NotAvailable = QStringLiteral("«%1» пока недоступно в этой версии программы.");
inline const QString SettingsDialogName = QStringLiteral("Настройки прибора");
inline const QString SettingsWarning = QStringLiteral("Файл настроек %1:\n%2");
// A name the settings file (code page 1251) cannot hold. %1 the name, %2 its characters that
// the code page lacks.
inline const QString NotInCodePage =
    QStringLiteral("Название «%1» содержит символы, которые нельзя сохранить в файле настроек: "
                   "%2\nЗамените их.");

// Component colour and name dialog.
inline const QString ColorCaption = QStringLiteral("Изменение цвета и названия");
inline const QString ColorNumber = QStringLiteral("Компонент номер ");
inline const QString ColorName = QStringLiteral("Имя");
inline const QString Cancel = QStringLiteral("Отмена");
// History line at program start, once per destination the settings no longer name that still
// has cycles waiting in the receiver's queue: %1 the destination, %2 how many cycles.
inline const QString OldQueue = QStringLiteral("Циклов в очереди к прежнему приемнику %1: %2");
// Resuming a cyclic run that ended without the operator's choice. The countdown: %1 seconds.
inline const QString ResumeCountdown =
    QStringLiteral("Возобновление циклического режима через %1 с");
inline const QString ResumeCancel = QStringLiteral("Отмена");
// History lines (each also in the log): %1 the start of the last stored cycle.
inline const QString ResumeAfterUncleanEnd = QStringLiteral(
    "Циклический режим возобновлён после аварийного завершения; последний сохранённый цикл: %1");
inline const QString NoStoredCycle = QStringLiteral("нет");
inline const QString ResumeCancelled =
    QStringLiteral("Возобновление циклического режима отменено оператором");
// The settings file of the autostart could not be read or the run's mark not written; %1 why.
inline const QString ResumeMarkFailed =
    QStringLiteral("Не удалось отметить начало циклического режима в %1");
// The last reference-gas test's verdict on the main window.
inline const QString ReferenceCaption = QStringLiteral("Проверка по эталонной смеси");
inline const QString ReferenceComponent = QStringLiteral("Компонент");
inline const QString ReferenceMeasured = QStringLiteral("Измерено, %");
inline const QString ReferenceCertified = QStringLiteral("Эталон, %");
inline const QString ReferenceDeviation = QStringLiteral("Отклонение, %отн.");
inline const QString ReferenceTolerance = QStringLiteral("Допуск, %отн.");
inline const QString ReferenceVerdict = QStringLiteral("Результат");
// The program's log.
inline const QString JournalProgramStart = QStringLiteral("Запуск программы");
inline const QString JournalProgramEnd = QStringLiteral("Завершение программы");
inline const QString JournalSettingsReason = QStringLiteral("Настройки");
// %1 the destination, %2 how many cycles.
inline const QString JournalQueueDropped =
    QStringLiteral("Оператор удалил очередь к приемнику %1 (циклов: %2)");
inline const QString JournalButton = QStringLiteral("Журнал");
inline const QString JournalSection = QStringLiteral("Journal");
} // namespace AppTexts

// The instrument settings dialog.
namespace SetupTexts {
inline const QString Caption = QStringLiteral("Настройки прибора");
inline const QString ProgramGroup = QStringLiteral("Программа:");
inline const QString Source = QStringLiteral("Источник");
inline const QString Device = QStringLiteral("Прибор");
inline const QString DeviceName = QStringLiteral("Хроматограф");
inline const QString ChartMin = QStringLiteral("На графике минимум:");
inline const QString ChartMax = QStringLiteral("максимум");
inline const QString Thousands = QStringLiteral("X 1000");
inline const QString Dot = QStringLiteral(".");
inline const QString TimingGroup = QStringLiteral("Временные характеристики");
inline const QString GasLoad = QStringLiteral("Отбор дозы :");
inline const QString GasOut = QStringLiteral("Время цикла :");
inline const QString GasExChg = QStringLiteral("К деления :");
inline const QString RelaxTime = QStringLiteral("Время восстановления :");
inline const QString Seconds = QStringLiteral("Сек.");
inline const QString PerSecond = QStringLiteral("Гц.");
inline const QString Intervals = QStringLiteral("Интервалы");
inline const QString AdcGroup = QStringLiteral("АЦП");
inline const QString Frequency = QStringLiteral("Частота отсечки фильтра");
inline const QString Hertz = QStringLiteral("Герц.");
inline const QString Force1 = QStringLiteral("Усиление ( I канал)");
inline const QString Force2 = QStringLiteral("Усиление ( II канал )");
inline const QString Times = QStringLiteral("Раз");
inline const QString GainOff = QStringLiteral("Отключен");
inline const QString RangeIn = QStringLiteral("Порядок входного фильтра:");
inline const QString RangeOut = QStringLiteral("Порядок выходного фильтра:");
inline const QString ReceiverGroup = QStringLiteral("Связь с внешним приемником данных");
inline const QString Post = QStringLiteral("Почтовый каталог");
inline const QString Choice = QStringLiteral("Выбор");
inline const QString PassWord = QStringLiteral("Пароль");
inline const QString Test = QStringLiteral("&Тест");
inline const QString Ok = QStringLiteral("&Оk");
inline const QString Cancel = QStringLiteral("О&тмена");
inline const QString LinkUp = QStringLiteral("Связь есть.");
inline const QString LinkDown = QStringLiteral("Связи нет...");
inline const QString OldQueues = QStringLiteral("Старые очереди");
inline const QString NoOldQueues = QStringLiteral("Циклов в очереди к прежним приемникам нет.");
inline const QString OldQueuesUnknown =
    QStringLiteral("Не удалось узнать, есть ли циклы в очереди к прежним приемникам.");
// %1 one line per destination: "<destination>: <cycles>".
inline const QString DropOldQueuesQuestion = QStringLiteral(
    "В очереди ждут циклы для приемников, которых нет в поле \"Почтовый каталог\":\n%1\n"
    "Удалить их? Эти циклы не будут доставлены.");
inline const QString OldQueueLine = QStringLiteral("%1: %2");
// %1 how many cycles were dropped.
inline const QString OldQueuesDropped = QStringLiteral("Удалено циклов из очереди: %1");
inline const QString OldQueuesDropFailed =
    QStringLiteral("Циклы из очереди удалить не удалось; подробности в журнале программы.");
// Measuring again by itself after an unclean end.
inline const QString Autostart = QStringLiteral("Автозапуск циклического режима");
inline const QString AutostartDelay = QStringLiteral("Задержка автозапуска :");
inline const QString MinAboveMax = QStringLiteral("Минимум не должен превышать максимум");
// The receiver takes at most 255 characters; a longer path is refused rather than cut.
// %1 the number of characters typed.
inline const QString PathTooLong =
    QStringLiteral("Путь почтового каталога слишком длинный: %1 символов, допустимо не более "
                   "255.\nУкажите более короткий путь.");
} // namespace SetupTexts
