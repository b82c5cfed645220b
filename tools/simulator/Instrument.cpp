// The simulated chromatograph's behaviour.
#include "Instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

constexpr double Never = std::numeric_limits<double>::max();
constexpr double Pi = 3.14159265358979323846;

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool AllHex(const std::string& s, size_t from, size_t count) {
    if (s.size() < from + count)
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (!IsHex(s[i]))
            return false;
    return true;
}

std::string Hex(unsigned long v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lX", digits, v);
    return buf;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

Instrument::Instrument(InstrumentOptions options) : o_(std::move(options)), rng_(o_.seed) {}

double Instrument::Rate() const {
    const int div = divisor_[1] > 0 ? divisor_[1] : divisor_[2];
    return div > 0 ? QuartzHertz / (ClockDivisor * div) : 0;
}

void Instrument::PowerUp(double t) {
    mode_ = -1;
    cycleSeconds_ = 0;
    std::fill(std::begin(divisor_), std::end(divisor_), 0);
    std::fill(std::begin(gain_), std::end(gain_), 0);
    running_ = false;
    testArmed_ = false;
    testStartAt_ = -1;
    for (int c = 1; c <= 2; ++c) {
        y_[c] = 0;
        lagT_[c] = t;
    }
    nextTerm_ = t + o_.termInterval;
    Emit("POWERON");
}

void Instrument::Receive(const std::string& bytes, double t) {
    Advance(t);
    if (t < silentUntil_) {
        if (onCommand)
            onCommand(t, bytes, "lost (silent)");
        return;
    }
    in_ += bytes;
    size_t pos;
    while ((pos = in_.find("\r\n")) != std::string::npos) {
        std::string command = in_.substr(0, pos);
        in_.erase(0, pos + 2);
        // Frame: CR CR CR, the command, CR LF. Leading CRs are padding.
        command.erase(0, command.find_first_not_of('\r') == std::string::npos
                             ? command.size()
                             : command.find_first_not_of('\r'));
        Handle(command, t);
    }
    if (in_.size() > 4096)
        in_.clear(); // a line that never ends is noise
}

void Instrument::Handle(const std::string& c, double t) {
    const char* note = "ignored";
    if (c.empty()) {
        note = "empty";
    } else if (c == "STOP" || c == "STOP IT. NOW!") {
        running_ = false;
        testArmed_ = false;
        testStartAt_ = -1;
        note = "stopped";
    } else if (c == "START" || c == "Start") {
        if (running_) {
            note = "already running";
        } else if (cycleSeconds_ <= 0 || Rate() <= 0) {
            note = "not configured";
        } else {
            StartCycle(t);
            note = "cycle started";
        }
    } else if (c == "Ready") {
        note = "ready";
    } else if (c == "gettime") {
        note = "no answer";
    } else if (c == "RST") {
        PowerUp(t);
        note = "reset";
    } else if (StartsWith(c, "Trg") && c.size() >= 16 && c.size() <= 20 && c[3] >= '0' &&
               c[3] <= '3' && AllHex(c, 4, c.size() - 4)) {
        // The trigger time in the middle takes 4 to 8 digits (a negative one is sent as 8).
        note = "trigger set";
    } else if (StartsWith(c, "Cycle") && c.size() >= 7 && c[5] >= '0' && c[5] <= '2' &&
               AllHex(c, 6, c.size() - 6) && c.size() <= 14) {
        // 8 digits carry a 32-bit two's complement.
        const auto seconds =
            static_cast<int32_t>(static_cast<uint32_t>(std::stoul(c.substr(6), nullptr, 16)));
        if (seconds <= 0) {
            // A cycle of no length would end as it begins, for ever: the controller keeps
            // what it had.
            note = "refused: the cycle time is not positive";
        } else {
            mode_ = c[5] - '0';
            cycleSeconds_ = seconds;
            testArmed_ = mode_ == 2 && !running_;
            testChannels_ = 0;
            testStartAt_ = -1;
            note = "cycle set";
        }
    } else if (StartsWith(c, "Sadc") && c.size() >= 11 && c.size() <= 13 &&
               (c[4] == '1' || c[4] == '2') && c[5] == '0' && AllHex(c, 6, c.size() - 6)) {
        const int ch = c[4] - '0';
        divisor_[ch] = static_cast<int>(std::stoul(c.substr(6, 4), nullptr, 16));
        gain_[ch] = static_cast<int>(std::stoul(c.substr(10), nullptr, 16));
        note = "converter set";
        if (testArmed_) {
            testChannels_ |= 1 << ch;
            // However slowly the commands came, the own start waits for the whole set-up.
            if (testChannels_ == 6 && testStartAt_ < 0)
                testStartAt_ = t + o_.testStartDelay;
        }
    }
    if (onCommand)
        onCommand(t, c, note);
}

void Instrument::StartCycle(double t) {
    running_ = true;
    ++cycleNo_;
    cycleStart_ = t;
    cycleLen_ = cycleSeconds_;
    rate_ = Rate();
    samples_ = static_cast<long>(std::floor(cycleLen_ * rate_ + 1e-9));
    sampleCount_ = 0;
    midDone_ = false;
    testArmed_ = false;
    testStartAt_ = -1;
    for (int c = 1; c <= 2; ++c)
        lagT_[c] = std::max(lagT_[c], t);
    Emit("BEGIN");
}

void Instrument::EndCycle(double t) {
    const int from = o_.faults.garbledEndsFrom;
    Emit(from > 0 && cycleNo_ >= from ? "\x1b#END" : "END");
    running_ = false;
    if (mode_ == 1)
        StartCycle(t);
}

double Instrument::RetentionShift() const {
    const Faults& f = o_.faults;
    if (f.driftFrom < 1 || cycleNo_ < f.driftFrom)
        return 0;
    return f.driftStep * (cycleNo_ - f.driftFrom + 1);
}

double Instrument::Signal(int channel, double t) {
    // The detector sees the peaks through a first-order lag: dy/dt = k (x - y).
    const double step = 0.02;
    const double shift = RetentionShift();
    double from = lagT_[channel];
    while (from < t) {
        const double dt = std::min(step, t - from);
        const double tau = from + dt / 2 - cycleStart_;
        double x = 0;
        for (const Component& m : o_.mixture)
            if (m.channel == channel) {
                const double z = (tau - m.retention - shift) / m.width;
                if (std::fabs(z) < 8)
                    x += m.height * std::exp(-0.5 * z * z);
            }
        y_[channel] += (x - y_[channel]) * (1 - std::exp(-o_.lag * dt));
        from += dt;
    }
    lagT_[channel] = t;
    const double baseline = channel == 1 ? 20000 : 10000;
    return baseline + o_.drift * std::sin(2 * Pi * t / 600.0) + y_[channel];
}

void Instrument::Sample(double t) {
    ++sampleCount_;
    ++counter_;
    std::normal_distribution<double> noise(0, o_.noise);
    std::uniform_real_distribution<double> chance(0, 1);
    for (int ch = 1; ch <= 2; ++ch) {
        if (gain_[ch] <= 0)
            continue; // channel switched off
        const double gain = std::ldexp(1.0, std::min(gain_[ch], 16) - 1);
        double v = std::round(gain * Signal(ch, t) + noise(rng_));
        v = std::clamp(v, -8388608.0, 8388607.0);
        const auto code = static_cast<unsigned long>(static_cast<long>(v) + 8388608);
        std::string line = "ADC" + std::to_string(ch) + "0" + Hex(counter_ & 0xFFFF, 4) +
                           Hex(code, 6) + (o_.longSamples ? "00" : "");
        if (o_.faults.badSamples > 0 && chance(rng_) < o_.faults.badSamples) {
            switch (counter_ % 3) {
            case 0:
                line += "0"; // wrong length
                break;
            case 1:
                line[3] = '3'; // no such channel
                break;
            default:
                line[10] = 'G'; // not a hex digit
            }
        }
        Emit(line);
    }
}

void Instrument::Thermostat(double t) {
    const double temp = 37.5 + 0.1 * std::sin(t / 7.0);
    const int heater = 128 + static_cast<int>(40 * std::sin(t / 3.0));
    Emit("TERM" + Hex(static_cast<unsigned long>(std::lround(temp * 256)), 4) + "0000" +
         Hex(static_cast<unsigned long>(heater), 2) + (heater > 128 ? "01" : "00"));
}

void Instrument::MidCycleFaults(double t) {
    midDone_ = true;
    for (const auto& o : o_.faults.overlongs)
        if (o.cycle == cycleNo_)
            Emit("OVERLONG" + std::string(static_cast<size_t>(std::max(0, o.length - 8)), 'X'));
    for (int k : o_.faults.noCrLf)
        if (k == cycleNo_)
            Emit("NOCRLF", false);
    for (const auto& s : o_.faults.silences)
        if (s.cycle == cycleNo_)
            silentUntil_ = t + s.duration;
    for (int k : o_.faults.powerOns)
        if (k == cycleNo_) {
            silentUntil_ = -1;
            PowerUp(t);
            return;
        }
}

double Instrument::NextEventTime() const {
    double next = Never;
    if (running_) {
        next = std::min(next, sampleCount_ < samples_ ? cycleStart_ + (sampleCount_ + 1) / rate_
                                                      : cycleStart_ + cycleLen_);
        if (!midDone_)
            next = std::min(next, cycleStart_ + cycleLen_ / 2);
    }
    if (testStartAt_ >= 0)
        next = std::min(next, testStartAt_);
    if (o_.termInterval > 0)
        next = std::min(next, nextTerm_);
    return next;
}

void Instrument::Advance(double t) {
    for (;;) {
        const double next = NextEventTime();
        if (next > t)
            break;
        now_ = next;
        if (testStartAt_ >= 0 && next == testStartAt_) {
            testStartAt_ = -1;
            testArmed_ = false;
            if (cycleSeconds_ > 0 && Rate() > 0)
                StartCycle(next);
        } else if (o_.termInterval > 0 && next == nextTerm_) {
            Thermostat(next);
            nextTerm_ += o_.termInterval;
        } else if (running_ && !midDone_ && next == cycleStart_ + cycleLen_ / 2) {
            MidCycleFaults(next);
        } else if (running_ && sampleCount_ < samples_) {
            Sample(next);
        } else if (running_) {
            EndCycle(next);
        }
    }
    now_ = t;
}

void Instrument::Emit(const std::string& line, bool crlf) {
    if (now_ < silentUntil_)
        return;
    std::uniform_real_distribution<double> chance(0, 1);
    if (o_.faults.garbage > 0 && chance(rng_) < o_.faults.garbage) {
        std::uniform_int_distribution<int> len(1, 16), byte(1, 255);
        for (int i = len(rng_); i > 0; --i) {
            char b = static_cast<char>(byte(rng_));
            out_ += (b == '\r' || b == '\n') ? '?' : b;
        }
    }
    out_ += line;
    if (crlf)
        out_ += "\r\n";
}

std::string Instrument::TakeOutput() {
    std::string out;
    out.swap(out_);
    return out;
}
