// The error raised by the storage service; its text names the file concerned and is shown to
// the operator as it stands.
#pragma once

#include <QString>
#include <stdexcept>

class TStorageError : public std::runtime_error {
public:
    explicit TStorageError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};
