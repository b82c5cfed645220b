// The link's own texts, shown to the operator as they stand.
#pragma once

namespace LinkTexts {

inline constexpr const char* CreateFailed = "Ошибка создания канала связи";
inline constexpr const char* BadParameters = "Неверные параметры инициализации COM порта";

// Reports passed to the line handler's error path (the measurement window's history memo).
inline constexpr const char* ReceiveOverflow =
    "Переполнение буфера приёма: отброшено %1 байт до конца строки";
inline constexpr const char* HandlerFailed = "Ошибка при обработке строк: %1";
inline constexpr const char* HandlerFailedUnknown = "Ошибка при обработке строк";

// Thermostat display.
inline constexpr const char* Percent = "%";
inline constexpr const char* HeaterOn = " On";
inline constexpr const char* HeaterOff = " Off";

} // namespace LinkTexts
