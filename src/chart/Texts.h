// The chart's own texts: default captions and label formats, kept in one place.
#pragma once

namespace ChartTexts {
inline constexpr const char* SeriesCaption = "Данные";
inline constexpr const char* ScaleCaption = "Шкала";
inline constexpr const char* FieldCaption = "Поле";
inline constexpr const char* DefaultFormat = "0.##";
inline constexpr const char* DateTimeFormat = "t";
inline constexpr const char* ListIndexError = "List index out of bounds (%1)";
inline constexpr const char* ListCapacityError = "List capacity out of bounds (%1)";
} // namespace ChartTexts
