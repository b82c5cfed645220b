// Built into the test programs only with ThreadSanitizer (KESTROLA_TSAN).
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child runs in the
// parent's memory until it execs. The sanitizer's clone wrapper treats every clone as a fork:
// it raises the calling thread's "ignore interceptors / suppress reports" counts before and
// lowers them after, once in the child and once in the parent. With shared memory both lower
// the same counts, which end at -1: from then on that thread's mutex locks go unseen (false
// races against its locked data) and its own races go unreported. Every whole-program test
// starts the simulator from the GUI thread, the thread the program's link is served on.
//
// This definition in the executable comes before the sanitizer's in symbol lookup. A clone
// that shares memory goes straight to the C library (nothing of the sanitizer's state needs
// copying: the child execs or exits right away, the parent waits for that); any other clone
// still goes through the sanitizer's wrapper.
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

namespace {

using TClone = int (*)(int (*)(void*), void*, int, void*, ...);

TClone SystemClone() {
    static const TClone f = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return libc ? reinterpret_cast<TClone>(dlsym(libc, "clone")) : nullptr;
    }();
    return f;
}

TClone SanitizerClone() {
    static const TClone f = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    return f;
}

} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    // The optional arguments are passed on as they came; the callee reads only those its
    // flags name.
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);
    const TClone shared = SystemClone();
    const TClone f = (flags & CLONE_VM) && shared ? shared : SanitizerClone();
    return f(fn, stack, flags, arg, parentTid, tls, childTid);
}
