// The program's end of the simulator's pseudo-terminal, for tests: raw, with reads bounded by
// deadlines.
#pragma once

#include <string>

class SerialEnd {
public:
    explicit SerialEnd(const std::string& path); // throws std::runtime_error
    ~SerialEnd();
    SerialEnd(const SerialEnd&) = delete;
    SerialEnd& operator=(const SerialEnd&) = delete;

    void Write(const std::string& bytes);
    // Whatever arrives within timeoutMs, returned as soon as more arrives than nothing waits.
    std::string ReadSome(int timeoutMs);

private:
    int fd_ = -1;
};
