// The signal analysis subsystem's own texts: the time-window editor's captions and messages.
#pragma once

#include <QString>

namespace AnalysisTexts {
inline const QString TimeWindsCaption = QStringLiteral("Настройка временных окон.");
inline const QString ColName = QStringLiteral("Временные окна");
inline const QString ColStart = QStringLiteral("Начало");
inline const QString ColStop = QStringLiteral("Конец");
inline const QString ColChannel = QStringLiteral("Канал");
inline const QString Legend0 =
    QStringLiteral("0- реальный канал I             1- реальный со смещением");
inline const QString Legend2 =
    QStringLiteral("2- интегральный канал I     3- интегральный со смещением");
inline const QString Legend4 =
    QStringLiteral("4- реальный канал II            5- реальный со смещением");
inline const QString Legend6 =
    QStringLiteral("6- интегральный канал II    7- интегральный со смещением");
inline const QString Ok = QStringLiteral("OK");
inline const QString Cancel = QStringLiteral("Cancel");
// A cell or field that is not a number: the text, then the rest of the message.
inline const QString NotANumberHead = QStringLiteral("Строка '");
inline const QString NotANumberTail =
    QStringLiteral("' не являеться числом\n\rили выходит за граници допустимых значений");
inline QString NotANumber(const QString& text) {
    return NotANumberHead + text + NotANumberTail;
}
// The archived signal of a cycle, when it cannot be read.
inline const QString SignalNotASignal = QStringLiteral("Сохранённый сигнал цикла не распознан");
// %1 the format version found.
inline const QString SignalUnknownVersion =
    QStringLiteral("Сохранённый сигнал цикла записан в неизвестном формате (версия %1)");
inline const QString SignalTruncated = QStringLiteral("Сохранённый сигнал цикла неполон");
inline const QString SignalCorrupt = QStringLiteral("Сохранённый сигнал цикла повреждён");
inline const QString SignalInconsistent =
    QStringLiteral("Сохранённый сигнал цикла противоречив и не может быть прочитан");
} // namespace AnalysisTexts
