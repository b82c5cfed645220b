// The calibration subsystem's own texts: the calibration maths, the calibration dialog and the
// reference-gas test dialog.
#pragma once

#include <QString>

namespace CalibrationTexts {
// Why a component's points give no usable calibration.
inline const QString NoiseAboveSignal = QStringLiteral("Шум выше сигнала");
// The calibration dialog.
inline const QString CalibrateCaption = QStringLiteral("Калибровка.");
inline const QString Calculator = QStringLiteral("Калькулятор");
inline const QString Coefficient = QStringLiteral("Коэфффицент ");
inline const QString Dilution = QStringLiteral("Разведение");
inline const QString DilutionPrefix = QStringLiteral("1/");
inline const QString Point = QStringLiteral("Точка");
inline const QString Copy = QStringLiteral("Копия");
inline const QString PointCount = QStringLiteral("Число точек");
inline const QString PointNumber = QStringLiteral("номер точки");
inline const QString Probe = QStringLiteral("&Проба");
inline const QString LookUp = QStringLiteral("П&оказ");
inline const QString Caution = QStringLiteral("ОСТОРОЖНО!");
inline const QString CautionText = QStringLiteral(
    "Неправвильная установка калибровки может нарушить правильность показаний прибора");
inline const QString AutoRun = QStringLiteral("Автокалибровка");
inline const QString AutoPoints = QStringLiteral("число точек");
inline const QString AutoPrecision = QStringLiteral("погрешность %");
inline const QString AutoMaxCycles = QStringLiteral("мах. циклов");
inline const QString Balloon = QStringLiteral("Баллон");
inline const QString Syringe = QStringLiteral("Шприц");
inline const QString Gases = QStringLiteral("Газы");
inline const QString CodeHeader = QStringLiteral("код ");
inline const QString ValueHeader = QStringLiteral("значение ");
inline const QString Ok = QStringLiteral("&OK");
inline const QString Cancel = QStringLiteral("&Cancel");
// A code too large for a 64-bit integer.
inline const QString OutOfBound = QStringLiteral("OutOfBound");
inline const QString HistoryCalibration = QStringLiteral("Калибровка");
inline const QString HistoryConfirmed = QStringLiteral("Калибровка подтверждена");
inline const QString HistoryCancelled = QStringLiteral("Калибровка отменена");
inline const QString AutoFailed = QStringLiteral("Неудачная попытка калибровки\n\rПревышена "
                                                 "допустимая величина погрешности\n\rПревышен "
                                                 "лимит времени.");
// %1 the component's column-0 text, %2 the point number from 1.
inline QString BadPoint(const QString& name, int point) {
    return QStringLiteral("Строка \"") + name + QStringLiteral("\", точка ") +
           QString::number(point) + QStringLiteral(" заполнена не верными значениями");
}
inline QString BadComponent(const QString& name) {
    return QStringLiteral("Строка ") + name + QStringLiteral(" содержит значения не ") +
           QStringLiteral("подходящие для калибровки");
}
inline const QString InternalError = QStringLiteral("Внутренняя ошибка");
// A selector of the automatic series that does not hold a whole number; %1 the text.
inline const QString NotAnInteger = QStringLiteral("'%1' не является целым числом");

// The reference-gas test dialog.
inline const QString TestCaption = QStringLiteral("Тестирование эталонной смесью");
inline const QString TestGas = QStringLiteral("Газ");
// The first letter is the Latin capital C, as the program has always shown it.
inline const QString TestContent = QStringLiteral("Cодержание");
inline const QString InstructionGroup = QStringLiteral(" Инструкция ");
inline const QString Instruction =
    QStringLiteral("1. Заполните поля значениями процентов в эталонной смеси.\n\n"
                   "2. Подайте смесь ко входу прибора.\n\n"
                   "3. Запустите анализ\n\n"
                   "4. По окончании анализа данные будут автоматически переданны в систему "
                   "сбора.\n\n.");
inline const QString TestOk = QStringLiteral("OK");
inline const QString TestCancel = QStringLiteral("Cancel");
inline const QString BadPercentage = QStringLiteral("Ошибочное значение в строке ");
// The reference-gas grid's tolerance column and its error, followed by the row's name.
inline const QString TestTolerance = QStringLiteral("Допуск, %");
inline const QString BadTolerance = QStringLiteral("Ошибочный допуск в строке ");
} // namespace CalibrationTexts
