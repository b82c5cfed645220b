// The texts of the per-peak records and their windows.
#pragma once

#include <QString>

namespace RecordsTexts {
// %1 the day.
inline const QString TrendCaption = QStringLiteral("Времена выхода пиков за %1");
inline const QString TrendAxes =
    QStringLiteral("Время суток, ч; время выхода пика, с (пунктир — границы окна)");
inline const QString TrendEmpty = QStringLiteral("За этот день пиков в базе нет.");
inline const QString TrendButton = QStringLiteral("Тренд пиков");
inline const QString TrendClose = QStringLiteral("Закрыть");
} // namespace RecordsTexts
