// The simulator's serial end: a pseudo-terminal it creates, or an existing device. All of the
// simulator's operating-system calls live behind this small interface.
#pragma once

#include <string>

class Terminal {
public:
    // Creates a pseudo-terminal; DevicePath() is the end the program opens.
    static Terminal CreatePty();
    // Opens an existing serial device at 19200 8N1, raw.
    static Terminal OpenDevice(const std::string& path);
    Terminal(Terminal&&) noexcept;
    Terminal& operator=(Terminal&&) = delete;
    ~Terminal();

    const std::string& DevicePath() const { return path_; }
    // Whether anyone has the other end open. A device is taken to be always listened to.
    bool PeerPresent() const;
    // Forgets what was written and not read by the other end, as a serial port's buffers
    // are forgotten when the program that had it open closes it.
    void DiscardUnread();
    // Waits up to timeoutNs for input (and for room to write when wantWrite); returns
    // whether input is waiting.
    bool Wait(long long timeoutNs, bool wantWrite);
    // Reads what is waiting (never blocks); empty when nothing.
    std::string Read();
    // Writes up to max bytes from bytes[from] on, as much as fits without blocking; returns
    // the number of bytes taken.
    size_t Write(const std::string& bytes, size_t from, size_t max);

private:
    Terminal(int fd, bool pty, std::string path) : fd_(fd), pty_(pty), path_(std::move(path)) {}
    int fd_ = -1;
    bool pty_ = false;
    std::string path_;
};

// Makes a symbolic link at linkPath pointing to target, replacing a symbolic link that is
// already there (atomically); anything else at linkPath is left alone and the call throws
// std::runtime_error saying so.
void MakeSymlink(const std::string& target, const std::string& linkPath);
// Removes linkPath only while it is a symbolic link pointing to target.
void RemoveOwnSymlink(const std::string& target, const std::string& linkPath);
// Installs handlers so that SIGINT/SIGTERM ask the main loop to end.
void InstallStopSignals();
bool StopRequested();
