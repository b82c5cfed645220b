// The library's warnings: logged, and the newest few kept for LastError.
#include "Log.h"

#include <QStringList>
#include <mutex>

namespace {
// The newest few distinct warnings since they were last forgotten: a cause and what followed
// from it.
constexpr qsizetype KeptWarnings = 4;

struct TKept {
    std::mutex lock;
    QStringList warnings;
};

// Never destroyed: a link's thread given up at exit may still log while the process's static
// objects are being destroyed.
TKept& Kept() {
    static TKept* const kept = new TKept;
    return *kept;
}
} // namespace

TWarning::~TWarning() {
    qCWarning(lcOutPut).noquote() << text_;
    TKept& k = Kept();
    std::lock_guard l(k.lock);
    k.warnings.removeAll(text_);
    k.warnings << text_;
    while (k.warnings.size() > KeptWarnings)
        k.warnings.removeFirst();
}

QString LastWarning() {
    TKept& k = Kept();
    std::lock_guard l(k.lock);
    return k.warnings.join(QLatin1Char('\n'));
}

void ForgetLastWarning() {
    TKept& k = Kept();
    std::lock_guard l(k.lock);
    k.warnings.clear();
}
