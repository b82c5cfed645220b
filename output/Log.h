// The library's logging category (kestrola.output): warnings on by default, debug lines
// switched on with QT_LOGGING_RULES.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOutPut)

// A warning of the library: logged under lcOutPut when the statement ends, and kept as the
// last one for LastError. Any thread may write one.
class TWarning {
public:
    TWarning() = default;
    TWarning(const TWarning&) = delete;
    TWarning& operator=(const TWarning&) = delete;
    ~TWarning();
    TWarning& operator<<(const QString& text) {
        text_ += text;
        return *this;
    }

private:
    QString text_;
};

// The newest few distinct warnings logged since ForgetLastWarning, one a line, oldest first;
// empty when none.
QString LastWarning();
void ForgetLastWarning();
