// The error raised by the link when the port cannot be opened or set up; its text is shown
// to the operator as it stands.
#pragma once

#include <QString>
#include <stdexcept>

class TLinkError : public std::runtime_error {
public:
    explicit TLinkError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};
