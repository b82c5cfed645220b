// The settings layer's own texts: messages about the settings file and the password key, and
// the default component names. Shown to the operator as they stand.
#pragma once

#include <QString>

namespace SettingsTexts {
inline const QString NoCodePage = QStringLiteral("Нет поддержки кодовой страницы 1251");
// %1 the file, %2 the system's reason.
inline const QString ReadFailed = QStringLiteral("Невозможно прочитать файл %1: %2");
inline const QString WriteFailed = QStringLiteral("Невозможно записать файл %1");
// %1 the file, %2 the system's reason.
inline const QString ReadFailedDefaults =
    QStringLiteral("Невозможно прочитать файл %1: %2. Приняты настройки по умолчанию");

// %1 the key, %2 the value found, %3..%4 the range, %5 the value taken.
inline const QString OutOfRange =
    QStringLiteral("Значение %1 = %2 вне допустимых пределов %3..%4; принято %5");
// %1 the key, %2 the value that cannot be written, %3 the value written instead.
inline const QString NotWritable = QStringLiteral("Значение %1 = %2 не может быть записано; "
                                                  "записано %3");
// %1 the text.
inline const QString BadHex = QStringLiteral("'%1' - недопустимое шестнадцатеричное значение");
// %1 the section, %2 the colour text, %3 the colour taken.
inline const QString BadColor =
    QStringLiteral("[%1] Color: '%2' - недопустимое шестнадцатеричное значение; принят цвет %3");

inline const QString PasswordNotOpened =
    QStringLiteral("Пароль связи с внешним приемником не удалось расшифровать; "
                   "задайте его заново в настройках");
// %1 why the key could not be used.
// What the log says of a new password instead of its value.
inline const QString PasswordChanged = QStringLiteral("изменён");
inline const QString PasswordNotSaved =
    QStringLiteral("Новый пароль связи с внешним приемником не сохранен: %1");
inline const QString CryptInitFailed = QStringLiteral("Ошибка инициализации шифрования");
// %1 the key file.
inline const QString KeyReadFailed = QStringLiteral("Невозможно прочитать ключ %1");
inline const QString KeyDamaged = QStringLiteral("Ключ %1 повреждён");
inline const QString KeyWriteFailed = QStringLiteral("Невозможно записать ключ %1");

// Default component names: %1 the component's number (channel kind 0 only).
inline const QString DefaultName = QStringLiteral("Газ N %1");
inline const QString DefaultName2 = QStringLiteral("Газ(2) N");
} // namespace SettingsTexts
