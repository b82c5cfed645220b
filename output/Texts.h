// The data-receiver library's own texts: file names beside the library and the messages it
// logs or shows.
#pragma once

#include <QString>

namespace OutPutTexts {
// Beside the library. The remembered receiver text, the durable queue, the operator's settings
// and credentials (owner-only), the numbers given beside the queue.
inline const QString LastFile = QStringLiteral("OutPutLast.txt");
inline const QString QueueFile = QStringLiteral("OutPutQueue.db");
inline const QString ConfigFile = QStringLiteral("OutPut.conf");
// The last sequence number given to each destination's cycles that the queue could not store.
inline const QString SequenceFile = QStringLiteral("OutPutSequence.json");

inline const QString ChoiceCaption = QStringLiteral("Почтовый каталог");

// %1 the number of characters.
inline const QString TextTooLong =
    QStringLiteral("Текст приемника данных длиннее 255 символов (%1): он не принят");
inline const QString ChoiceTooLong = QStringLiteral(
    "Выбранный каталог не помещается в поле приемника данных (%1 символов, можно 255)");
inline const QString NoDestination = QStringLiteral("Приемник данных не задан");
// %1 the part of the receiver text.
inline const QString UnknownScheme = QStringLiteral("Неизвестный вид приемника данных: %1");
inline const QString NoHost = QStringLiteral("В адресе приемника данных нет узла: %1");
inline const QString BadPort = QStringLiteral("Порт приемника данных вне диапазона 1..65535: %1");
inline const QString BadAddress = QStringLiteral("Неверный адрес приемника данных: %1");
inline const QString BadTopic = QStringLiteral("Тема MQTT не может содержать символы + и #: %1");
inline const QString BadOption = QStringLiteral("Неизвестный параметр приемника данных: %1");
// %1 scheme and host only: the text itself may hold what must never be logged.
inline const QString CredentialsInText = QStringLiteral(
    "Имя и пароль не указываются в тексте приемника данных (%1): они берутся из файла OutPut.conf");

// %1 the directory.
inline const QString NoDirectory = QStringLiteral("Почтовый каталог не существует: %1");
// %1 the destination, %2 the sequence number.
inline const QString NumberNotKept = QStringLiteral(
    "Номер цикла %2 для %1 не сохранен: после перезапуска программы он может повториться");
// %1 the file, %2 the system's words.
inline const QString WriteFailed = QStringLiteral("Ошибка записи файла %1: %2");

// %1 the file.
inline const QString ConfigNotPrivate =
    QStringLiteral("Файл %1 доступен не только владельцу; он не прочитан (chmod 600)");
inline const QString ConfigUnreadable = QStringLiteral("Невозможно прочитать файл %1");
// %1 the file, %2 the line number.
inline const QString ConfigBadLine = QStringLiteral("Файл %1, строка %2: непонятная строка");

// %1 the queue file, %2 the engine's words.
inline const QString QueueOpenFailed = QStringLiteral("Невозможно открыть очередь %1: %2");
inline const QString QueueWriteFailed = QStringLiteral("Ошибка записи в очередь %1: %2");
// %1 the queue file, %2 its limit in bytes.
inline const QString QueueFull = QStringLiteral(
    "Очередь %1 заполнена (предел %2 байт): цикл не сохранен; проверьте связь с брокером MQTT");

// %1 the destination.
inline const QString BrokerAway =
    QStringLiteral("Нет связи с брокером MQTT %1; циклы ждут в очереди");
inline const QString BrokerBack = QStringLiteral("Связь с брокером MQTT %1 восстановлена");
// %1 the destination, %2 the library's words.
inline const QString BrokerFailed = QStringLiteral("Брокер MQTT %1: %2");
inline const QString BrokerNoAck =
    QStringLiteral("Брокер MQTT %1 не подтвердил цикл вовремя; соединение открывается заново, цикл "
                   "будет послан снова");
inline const QString BrokerSlowExit =
    QStringLiteral("Связь с брокером MQTT %1 не закрылась вовремя; программа завершается без нее");
inline const QString QueueMovesAgain = QStringLiteral("Очередь к %1 снова движется");
// %1 the destination as shown, %2 how many cycles.
inline const QString OldQueueWaiting = QStringLiteral(
    "Приемника %1 нет в тексте приемника данных, но в очереди к нему ждут циклы (%2): попытки "
    "доставки все реже, до одной в 5 минут; удалить их можно в окне настроек");
inline const QString OldQueueDropped =
    QStringLiteral("Из очереди удалены циклы к прежнему приемнику %1 (%2) по указанию оператора");
// %1 the destination, %2 the setting's name, %3 the file.
inline const QString TlsFileUnreadable =
    QStringLiteral("Брокер MQTT %1: файл %2 (%3) не читается; без TLS связь не устанавливается");
// %1 the destination, %2 the setting that is missing.
inline const QString TlsPairIncomplete = QStringLiteral(
    "Брокер MQTT %1: сертификат клиента задается вместе с ключом, нет %2; без TLS связь не "
    "устанавливается");
// %1 the destination, %2 the library's words, %3 the files.
inline const QString TlsSetupFailed = QStringLiteral(
    "Брокер MQTT %1: TLS не настроен (%2; файлы: %3); без TLS связь не устанавливается");
// %1 the directory.
inline const QString DropAway =
    QStringLiteral("Почтовый каталог %1 недоступен; циклы ждут в очереди");
inline const QString DropBack = QStringLiteral("Почтовый каталог %1 снова доступен");
inline const QString DropSlowExit =
    QStringLiteral("Запись в почтовый каталог %1 не закончилась вовремя; программа завершается");
inline const QString ModbusListenFailed =
    QStringLiteral("Невозможно открыть порт Modbus TCP %1: %2");
inline const QString ModbusListening = QStringLiteral("Modbus TCP: ожидание клиентов на %1");
// %1 the destination, %2 why: the system's words, or ModbusStillOpening.
inline const QString ModbusNotListening =
    QStringLiteral("Порт Modbus TCP %1 не принимает подключения: %2");
inline const QString ModbusStillOpening = QStringLiteral("порт еще открывается");
} // namespace OutPutTexts
