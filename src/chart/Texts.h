// The chart's own texts: default captions and label formats, kept in one place.
#pragma once

#include <QString>

namespace ChartTexts {
inline const QString SeriesCaption = QStringLiteral("Данные");
inline const QString ScaleCaption = QStringLiteral("Шкала");
inline const QString FieldCaption = QStringLiteral("Поле");
inline const QString DefaultFormat = QStringLiteral("0.##");
inline const QString DateTimeFormat = QStringLiteral("t");
inline const QString ListIndexError = QStringLiteral("List index out of bounds (%1)");
inline const QString ListCapacityError = QStringLiteral("List capacity out of bounds (%1)");
} // namespace ChartTexts
