// The main window's own texts.
#pragma once

#include <QString>

namespace AppTexts {
inline const QString Title = QStringLiteral("Хроматограф");
inline const QString ModeGroup = QStringLiteral("Тип работы ");
inline const QString ModeCyclic = QStringLiteral("Нормальный циклический");
inline const QString ModeSingle = QStringLiteral("Нормальный одиночный");
inline const QString ModeTest = QStringLiteral("Проверка эталонным газом");
inline const QString ModeCalibration = QStringLiteral("Калибровка");
inline const QString ModeLastData = QStringLiteral("Последние данные");
inline const QString Run = QStringLiteral("&Пуск");
inline const QString Setup = QStringLiteral("&Настр.");
inline const QString Exit = QStringLiteral("&Выход");
inline const QString VersionCaption = QStringLiteral("Версия программы:");
inline const QString LastCalibrCaption = QStringLiteral("Дата последней калибровки :");
inline const QString CalibrUnknown = QStringLiteral("... не определена");
inline const QString MakerSiteCaption = QStringLiteral("Сайт производителя:");
inline const QString MakerSite = QStringLiteral("https://kestrola.org");
inline const QString CalibrQuestion = QStringLiteral(
    "Внимание! Неправильное изменение\n\rпараметров  калибровки  может\r\nпривести к "
    "искажению результатов.\r\nВы действительно хотите их изменить ?");
// Said for a window this version does not have yet, instead of doing nothing.
inline const QString NotAvailable = QStringLiteral("«%1» пока недоступно в этой версии программы.");
inline const QString SettingsDialogName = QStringLiteral("Настройки прибора");
inline const QString SettingsWarning = QStringLiteral("Файл настроек %1:\n%2");
} // namespace AppTexts
