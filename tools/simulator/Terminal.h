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
    // Waits up to timeoutNs for input (and for room to write when wantWrite); returns
    // whether input is waiting.
    bool Wait(long long timeoutNs, bool wantWrite);
    // Reads what is waiting (never blocks); empty when nothing.
    std::string Read();
    // Writes as much as fits without blocking; returns the number of bytes taken.
    size_t Write(const std::string& bytes, size_t from);

private:
    Terminal(int fd, int keep, std::string path) : fd_(fd), keep_(keep), path_(std::move(path)) {}
    int fd_ = -1;
    int keep_ = -1; // our own hold on the device end, so the pty outlives the program's opens
    std::string path_;
};

// Makes (or replaces) a symbolic link at linkPath pointing to target; false on failure.
bool MakeSymlink(const std::string& target, const std::string& linkPath);
void RemoveFile(const std::string& path);
// Installs handlers so that SIGINT/SIGTERM ask the main loop to end.
void InstallStopSignals();
bool StopRequested();
