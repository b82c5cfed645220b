// The gas-quality texts: the settings dialog, the results memo's property lines and warnings.
#pragma once

#include <QString>

namespace GasTexts {

// Settings dialog.
inline const QString Caption = QStringLiteral("Показатели качества газа");
inline const QString Button = QStringLiteral("Качество газа...");
inline const QString ComponentColumn = QStringLiteral("Компонент");
inline const QString SpeciesColumn = QStringLiteral("Вещество");
inline const QString PercentColumn = QStringLiteral("мол. %");
inline const QString NotInTable = QStringLiteral("нет в таблице");
inline const QString Combustion = QStringLiteral("Температура сгорания, °C");
inline const QString Metering = QStringLiteral("Температура измерения объёма, °C");
inline const QString TotalLow = QStringLiteral("Сумма не ниже, %");
inline const QString TotalHigh = QStringLiteral("Сумма не выше, %");
inline const QString Hint =
    QStringLiteral("Расчёт выполняется, если хотя бы одному компоненту задано вещество.");
inline const QString Ok = QStringLiteral("OK");
inline const QString Cancel = QStringLiteral("Отмена");
inline const QString LimitsWrong = QStringLiteral("Нижняя граница суммы больше верхней.");
inline const QString SaveFailed = QStringLiteral("Настройки качества газа не сохранены: %1");

// Results memo (after the composition) and the run's warnings.
inline const QString TotalLine = QStringLiteral("Сумма : %1%");
inline const QString MLine = QStringLiteral("Молярная масса : %1 кг/кмоль");
inline const QString ZLine = QStringLiteral("Коэф. сжимаемости : %1");
inline const QString HvGLine = QStringLiteral("Теплота сгорания высшая : %1 МДж/м³");
inline const QString HvNLine = QStringLiteral("Теплота сгорания низшая : %1 МДж/м³");
inline const QString HmGLine = QStringLiteral("Теплота сгорания высшая : %1 МДж/кг");
inline const QString HmNLine = QStringLiteral("Теплота сгорания низшая : %1 МДж/кг");
inline const QString DLine = QStringLiteral("Плотность : %1 кг/м³");
inline const QString GLine = QStringLiteral("Относительная плотность : %1");
inline const QString WGLine = QStringLiteral("Число Воббе высшее : %1 МДж/м³");
inline const QString WNLine = QStringLiteral("Число Воббе низшее : %1 МДж/м³");
inline const QString ConditionsLine = QStringLiteral("Условия : %1 °C / %2 °C");
inline const QString NoProperties = QStringLiteral("Показатели не рассчитаны: нет компонентов");
// %1 the total, %2 and %3 the limits.
inline const QString TotalAlarm = QStringLiteral("Сумма компонентов %1% вне пределов %2–%3%");
inline const QString ZAlarm =
    QStringLiteral("Коэф. сжимаемости %1 ниже 0,9: объёмные показатели недостоверны");
inline const QString ZInvalidAlarm =
    QStringLiteral("Коэф. сжимаемости не больше 0: показатели реального газа не рассчитаны");
inline const QString ZInvalidLine =
    QStringLiteral("Показатели реального газа не рассчитаны: коэф. сжимаемости не больше 0");
inline const QString UnlistedAlarm =
    QStringLiteral("Доля компонентов вне таблицы %1% больше допустимой");

// The composition page: the switches of the property curves and their value scales.
inline const QString CurvesBox = QStringLiteral("Показатели");
inline const QString HeatCurve = QStringLiteral("Теплота сгорания");
inline const QString WobbeCurve = QStringLiteral("Число Воббе");
inline const QString HeatAxis = QStringLiteral("Теплота сгорания высшая, МДж/м³");
inline const QString WobbeAxis = QStringLiteral("Число Воббе высшее, МДж/м³");

// Column titles of the composition exports, parallel to the stored property keys ("total", "M",
// "Z", "Hc_G", "Hc_N", "Hm_G", "Hm_N", "Hv_G", "Hv_N", "D", "G", "W_G", "W_N").
inline const QString ExportTitles[] = {
    QStringLiteral("Сумма, %"),
    QStringLiteral("Молярная масса, кг/кмоль"),
    QStringLiteral("Коэф. сжимаемости"),
    QStringLiteral("Теплота сгорания высшая, кДж/моль"),
    QStringLiteral("Теплота сгорания низшая, кДж/моль"),
    QStringLiteral("Теплота сгорания высшая, МДж/кг"),
    QStringLiteral("Теплота сгорания низшая, МДж/кг"),
    QStringLiteral("Теплота сгорания высшая, МДж/м³"),
    QStringLiteral("Теплота сгорания низшая, МДж/м³"),
    QStringLiteral("Плотность, кг/м³"),
    QStringLiteral("Относительная плотность"),
    QStringLiteral("Число Воббе высшее, МДж/м³"),
    QStringLiteral("Число Воббе низшее, МДж/м³"),
};

} // namespace GasTexts
