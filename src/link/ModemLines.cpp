// The one place where the link calls the operating system itself.
#include "ModemLines.h"

#ifdef _WIN32
#include <windows.h>

TModemResult SetModemLine(TPortHandle handle, TModemLine line, bool raise) {
    DWORD fn = 0;
    if (line == TModemLine::Dtr)
        fn = raise ? SETDTR : CLRDTR;
    else
        fn = raise ? SETRTS : CLRRTS;
    if (EscapeCommFunction(handle, fn))
        return TModemResult::Done;
    return GetLastError() == ERROR_INVALID_FUNCTION || GetLastError() == ERROR_NOT_SUPPORTED
               ? TModemResult::Unsupported
               : TModemResult::Refused;
}

#else
#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>

TModemResult SetModemLine(TPortHandle handle, TModemLine line, bool raise) {
    int bits = line == TModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(handle, raise ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return TModemResult::Done;
    // Pseudo-terminals answer modem-control requests with "not a typewriter" or "invalid".
    return errno == ENOTTY || errno == EINVAL ? TModemResult::Unsupported : TModemResult::Refused;
}
#endif
