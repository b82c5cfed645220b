// The archive's own texts: the cycle viewer's captions and messages.
#pragma once

#include <QString>

namespace ArchiveTexts {
// %1 the cycle's start.
inline const QString ViewerCaption = QStringLiteral("Цикл %1");
inline const QString NoSignal =
    QStringLiteral("Сигнал этого цикла не сохранён (запись старше архива или удалена по сроку "
                   "хранения).");
inline const QString NoCycles = QStringLiteral("За выбранный день циклов в базе нет.");
inline const QString PickCycle = QStringLiteral("Цикл:");
inline const QString OpenCycle = QStringLiteral("Открыть цикл");
inline const QString ColComponent = QStringLiteral("Компонент");
inline const QString ColStoredHeight = QStringLiteral("Высота");
inline const QString ColStoredConc = QStringLiteral("Концентрация");
inline const QString ColNewHeight = QStringLiteral("Высота (пересчёт)");
inline const QString ColNewConc = QStringLiteral("Концентрация (пересчёт)");
inline const QString ColDifference = QStringLiteral("Разница");
inline const QString Remeasure = QStringLiteral("Пересчитать");
inline const QString Windows = QStringLiteral("Окна...");
inline const QString ExportCsv = QStringLiteral("Сигнал в CSV...");
inline const QString ExportCdf = QStringLiteral("Сигнал в netCDF...");
inline const QString ExportResults = QStringLiteral("Пересчёт в CSV...");
inline const QString ExportFailed = QStringLiteral("Файл не записан: %1");
inline const QString TimeAxis = QStringLiteral("Время (сек.)");
} // namespace ArchiveTexts
