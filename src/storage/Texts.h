// The storage service's own texts and names: messages, table and file names.
#pragma once

#include <QString>

namespace StorageTexts {
inline const QString DatabaseFile = QStringLiteral("Lumeq.db");
inline const QString IniFile = QStringLiteral("Lumeq.Ini");
inline const QString GridsSection = QStringLiteral("Grids");
// The signal archive's retention, in a section of its own.
inline const QString ArchiveSection = QStringLiteral("Archive");
inline const QString KeepDaysKey = QStringLiteral("KeepDays");
// The calibration grid is the only one that also consults the Grid table.
inline const QString CalibrationGridName = QStringLiteral("Clb");

// %1 the database file, %2 the engine's own words.
inline const QString NoDriver =
    QStringLiteral("Не найден драйвер базы данных SQLite (QSQLITE) для %1");
inline const QString OpenFailed = QStringLiteral("Невозможно открыть базу данных %1: %2");
// The reason given when the database's name is taken by something that is not a file.
inline const QString NotAFile = QStringLiteral("это не файл");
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

// The data-receiver library. %1 the library file.
inline const QString ReceiverMissing =
    QStringLiteral("Не найдена библиотека связи с внешним приемником данных: %1");
// %1 the library file, %2 the loader's words.
inline const QString ReceiverLoadFailed = QStringLiteral("Невозможно загрузить библиотеку %1: %2");
// %1 the library file, %2 the function.
inline const QString ReceiverFunctionMissing = QStringLiteral("В библиотеке %1 нет функции %2");
// %1 the library file, %2 the data directory.
inline const QString ReceiverDataDirRefused =
    QStringLiteral("Библиотека %1 не приняла каталог данных %2: ее файлы остаются рядом с ней");
// %1 the number of characters, %2 the most the receiver takes.
inline const QString ReceiverTextTooLong =
    QStringLiteral("Путь к почтовому каталогу длиннее допустимого (%1 символов, допустимо %2); "
                   "данные не будут переданы");

// The program's log. %1 the database file, %2 the reason; told once until it is written again.
inline const QString JournalFailed = QStringLiteral("Журнал событий не записан в %1: %2");
inline const QString JournalKindTitles[] = {QStringLiteral("Авария"), QStringLiteral("Конец аварии"),
                                            QStringLiteral("Событие"), QStringLiteral("Изменение")};
inline const QString JournalLost = QStringLiteral(
    "Журнал событий не успевает записываться: самые старые из ждущих записей потеряны");
} // namespace StorageTexts
