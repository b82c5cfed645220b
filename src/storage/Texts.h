// The storage service's own texts and names: messages, table and file names.
#pragma once

#include <QString>

namespace StorageTexts {
inline const QString DatabaseFile = QStringLiteral("Lumeq.db");
inline const QString IniFile = QStringLiteral("Lumeq.Ini");
inline const QString GridsSection = QStringLiteral("Grids");
// The calibration grid is the only one that also consults the Grid table.
inline const QString CalibrationGridName = QStringLiteral("Clb");

// %1 the database file, %2 the engine's own words.
inline const QString NoDriver =
    QStringLiteral("Не найден драйвер базы данных SQLite (QSQLITE) для %1");
inline const QString OpenFailed = QStringLiteral("Невозможно открыть базу данных %1: %2");
inline const QString NotADatabase =
    QStringLiteral("Файл %1 не является базой данных или повреждён: %2");
inline const QString ReadOnly = QStringLiteral("Нет доступа на запись к базе данных %1: %2");
// %1 the table, %2 the database file.
inline const QString BadTable =
    QStringLiteral("Таблица %1 в базе данных %2 не соответствует ожидаемой структуре");
inline const QString WriteFailed = QStringLiteral("Ошибка записи в базу данных %1: %2");
inline const QString ReadFailed = QStringLiteral("Ошибка чтения базы данных %1: %2");
// %1 the value, %2 the database file.
inline const QString BadTime = QStringLiteral("Недопустимое время %1 для записи в базу данных %2");
} // namespace StorageTexts
