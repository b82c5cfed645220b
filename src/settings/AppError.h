// The program's errors: each carries the operator's message, shown as it stands in an error
// box. Subsystems derive their own kind so that callers can tell them apart.
#pragma once

#include <QString>
#include <stdexcept>

class TAppError : public std::runtime_error {
public:
    explicit TAppError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The operator's text of any failure: the message of the program's own errors, the standard
// text of others.
inline QString ErrorText(const std::exception& e) {
    if (const auto* app = dynamic_cast<const TAppError*>(&e))
        return app->Message();
    return QString::fromUtf8(e.what());
}
