// The link's own texts, shown to the operator as they stand.
#pragma once

#include <QString>

namespace LinkTexts {

inline const QString CreateFailed = QStringLiteral("Ошибка создания канала связи");
inline const QString BadParameters = QStringLiteral("Неверные параметры инициализации COM порта");

// Reports passed to the line handler's error path (the measurement window's history memo).
inline const QString ReceiveOverflow =
    QStringLiteral("Переполнение буфера приёма: отброшено %1 байт до конца строки");
inline const QString LinesDropped = QStringLiteral(
    "Строки прибора не успевали обрабатываться, пропущено строк: %1");
inline const QString HandlerFailed = QStringLiteral("Ошибка при обработке строк: %1");
inline const QString HandlerFailedUnknown = QStringLiteral("Ошибка при обработке строк");

// Thermostat display.
inline const QString Percent = QStringLiteral("%");
inline const QString HeaterOn = QStringLiteral(" On");
inline const QString HeaterOff = QStringLiteral(" Off");

} // namespace LinkTexts
