// The archive's own texts: the cycle viewer's captions and messages.
#pragma once

#include <QString>

namespace ArchiveTexts {
// %1 the cycle's start.
inline const QString ViewerCaption = QStringLiteral("Цикл %1");
// Shown by the viewer's Load when the archive has no signal for the chosen start.
inline const QString NoSignal =
    QStringLiteral("Сигнал этого цикла не сохранён (запись старше архива или удалена по сроку "
                   "хранения).");
// Shown by OpenArchivedCycle when the picked day has no Gass rows.
inline const QString NoCycles = QStringLiteral("За выбранный день циклов в базе нет.");
inline const QString PickCycle = QStringLiteral("Цикл:");
inline const QString OpenCycle = QStringLiteral("Открыть цикл");
// The six headers of the viewer's results table, in column order. The last column holds the
// re-measured concentration minus the stored one.
inline const QString ColComponent = QStringLiteral("Компонент");
inline const QString ColStoredHeight = QStringLiteral("Высота");
inline const QString ColStoredConc = QStringLiteral("Концентрация");
inline const QString ColNewHeight = QStringLiteral("Высота (пересчёт)");
inline const QString ColNewConc = QStringLiteral("Концентрация (пересчёт)");
inline const QString ColDifference = QStringLiteral("Разница");
// Button captions: Remeasure and Windows label the buttons that call RemeasureNow and EditWindows.
inline const QString Remeasure = QStringLiteral("Пересчитать");
inline const QString Windows = QStringLiteral("Окна...");
// Export button captions. The netCDF export writes one file per channel.
inline const QString ExportCsv = QStringLiteral("Сигнал в CSV...");
inline const QString ExportCdf = QStringLiteral("Сигнал в netCDF...");
inline const QString ExportResults = QStringLiteral("Пересчёт в CSV...");
// %1 the file, %2 the reason.
inline const QString ExportFailed = QStringLiteral("Файл %1 не записан: %2");
// %1 (and %2) the full path of what was written.
inline const QString Saved = QStringLiteral("Записан файл %1");
inline const QString SavedTwo = QStringLiteral("Записаны файлы:\n%1\n%2");
inline const QString SaveSignalCsv = QStringLiteral("Сохранить сигнал цикла в CSV");
inline const QString SaveSignalCdf = QStringLiteral("Сохранить сигнал цикла в netCDF");
inline const QString SaveResults = QStringLiteral("Сохранить пересчёт в CSV");
// File dialog filters. They are only a hint: the extension is added afterwards by WithExtension
// when the chosen name lacks it.
inline const QString FilterCsv = QStringLiteral("Таблицы CSV (*.csv)");
inline const QString FilterCdf = QStringLiteral("Хроматограммы netCDF (*.cdf)");
// Part of a suggested file name of the re-measurement export.
inline const QString ResultsSuffix = QStringLiteral("пересчёт");
// The signal CSV's columns: time, then per channel the converter code, the integral and the
// real (restored) signal.
inline const QString SignalColumns[] = {QStringLiteral("Время (с)"),  QStringLiteral("Код АЦП I"),
                                        QStringLiteral("Интеграл I"), QStringLiteral("Реальная I"),
                                        QStringLiteral("Код АЦП II"), QStringLiteral("Интеграл II"),
                                        QStringLiteral("Реальная II")};
// Captions of the two value scales, one per chart field. TimeAxis captions the chart's time scale,
// which is in seconds.
inline const QString ChannelI = QStringLiteral("Канал I");
inline const QString ChannelII = QStringLiteral("Канал II");
inline const QString TimeAxis = QStringLiteral("Время (сек.)");
// The columns of the log's export.
inline const QString EventsColumns[] = {QStringLiteral("Время"),  QStringLiteral("Вид"),
                                        QStringLiteral("Текст"),  QStringLiteral("Пользователь"),
                                        QStringLiteral("Объект"), QStringLiteral("Было"),
                                        QStringLiteral("Стало")};
// The log's window.
inline const QString JournalTitle = QStringLiteral("Журнал");
// The log window's day and kind pickers.
inline const QString JournalDay = QStringLiteral("День:");
inline const QString JournalKind = QStringLiteral("Вид:");
inline const QString JournalKindChoices[] = {QStringLiteral("Все"), QStringLiteral("Аварии"),
                                             QStringLiteral("События"),
                                             QStringLiteral("Изменения")};
// Placeholder and buttons of the log window.
inline const QString JournalSearchHint = QStringLiteral("Поиск по тексту");
inline const QString JournalRefresh = QStringLiteral("Обновить");
inline const QString JournalPrint = QStringLiteral("Печать");
} // namespace ArchiveTexts
