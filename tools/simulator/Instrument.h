// The simulated chromatograph: takes the program's commands, runs its cycles on a simulated
// clock (seconds), and produces the lines the real instrument sends.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Mixture.h"

struct Faults {
    struct Silence {
        int cycle;       // goes silent in the middle of this cycle (1 = first since start)
        double duration; // s
    };
    std::vector<Silence> silences;
    std::vector<int> powerOns; // power up in the middle of these cycles
    struct Overlong {
        int cycle;
        int length;
    };
    std::vector<Overlong> overlongs;
    std::vector<int> noCrLf; // a line without CR LF in the middle of these cycles
    double garbage = 0;      // chance per line of a burst of garbage bytes before it
    double badSamples = 0;   // chance per sample line of being malformed
    int garbledEndsFrom = 0; // from this cycle on, garbage before every "END" (0: none)
    // Retention drift: from cycle driftFrom on, every peak comes driftStep seconds later than
    // in the cycle before (earlier when negative), as when the carrier pressure or the oven
    // wanders. driftFrom 0: no drift.
    int driftFrom = 0;
    double driftStep = 0;
};

struct InstrumentOptions {
    std::vector<Component> mixture = DefaultMixture();
    double lag = 0.5;          // detector's first-order rate constant, 1/s
    double noise = 10;         // standard deviation of the converter noise, counts
    double drift = 2000;       // amplitude of the baseline drift, counts at gain 1
    double termInterval = 5;   // s between thermostat lines; 0: none
    double testStartDelay = 3; // s from a complete test-mode configuration to the own start
    bool longSamples = false;  // 17-character sample lines instead of 15
    uint32_t seed = 1;
    Faults faults;
};

class Instrument {
public:
    static constexpr double QuartzHertz = 11059200;
    static constexpr double ClockDivisor = 8 * 128;

    explicit Instrument(InstrumentOptions options);

    // Called with every command received (t, text, what was done with it).
    std::function<void(double, const std::string&, const char*)> onCommand;

    void PowerUp(double t);
    void Receive(const std::string& bytes, double t);
    // Produces every line due up to simulated time t.
    void Advance(double t);
    // Simulated time of the next line to produce; a large value when nothing is scheduled.
    double NextEventTime() const;
    std::string TakeOutput();

private:
    void Handle(const std::string& command, double t);
    void StartCycle(double t);
    void EndCycle(double t);
    void Sample(double t);
    void Thermostat(double t);
    void MidCycleFaults(double t);
    void Emit(const std::string& line, bool crlf = true);
    double Rate() const;
    double Signal(int channel, double t); // lagged detector signal, counts at gain 1
    double RetentionShift() const;        // s, of the cycle under way

    InstrumentOptions o_;
    std::mt19937 rng_;
    std::string in_, out_;

    // Configuration (lost at power-up).
    int mode_ = -1; // 0 single, 1 cyclic, 2 test
    int cycleSeconds_ = 0;
    int divisor_[3] = {0, 0, 0};
    int gain_[3] = {0, 0, 0};

    // Cycle.
    bool running_ = false;
    int cycleNo_ = 0;
    double cycleStart_ = 0, cycleLen_ = 0, rate_ = 0;
    long samples_ = 0, sampleCount_ = 0;
    bool midDone_ = false;
    // Test mode: armed by "Cycle2...", complete once both converter channels have been set
    // after it; the instrument then starts its own cycle testStartDelay later.
    bool testArmed_ = false;
    int testChannels_ = 0; // bit per converter channel set since arming
    double testStartAt_ = -1;
    double nextTerm_ = 0;
    double silentUntil_ = -1;
    double now_ = 0;

    // Detector lag state per channel.
    double y_[3] = {0, 0, 0};
    double lagT_[3] = {0, 0, 0};
    unsigned counter_ = 0;
};
