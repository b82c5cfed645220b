// Setting the modem-control lines (DTR, RTS) of an open serial device. Kept apart because it
// talks to the operating system directly: the link thread owns the port object, while DTR
// is driven from the GUI thread, and the driver call is safe from any thread.
#pragma once

#include <QSerialPort>
#include <type_traits>

// The operating system handle of an open port (a file descriptor, or a HANDLE on Windows).
using TPortHandle = std::invoke_result_t<decltype(&QSerialPort::handle), QSerialPort>;

enum class TModemLine { Dtr, Rts };

enum class TModemResult {
    Done,
    Unsupported, // the device has no modem-control lines (a pseudo-terminal)
    Refused,     // the driver refused the request
};

TModemResult SetModemLine(TPortHandle handle, TModemLine line, bool raise);
