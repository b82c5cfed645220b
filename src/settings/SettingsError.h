// The error raised by settings operations; its text is shown to the operator as it stands.
#pragma once

#include <QString>
#include <stdexcept>

class TSettingsError : public std::runtime_error {
public:
    explicit TSettingsError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};
