// kestrola-sim: plays the two-channel chromatograph on a pseudo-terminal (or a given serial
// device) for demos and tests. Prints the device path it serves as the first line of its
// standard output. Run with --help for the options.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "DemoIni.h"
#include "Instrument.h"
#include "Terminal.h"

namespace {

// Printed unchanged to standard output by --help or -h, after which the process exits with status
// 0 before any terminal or link is made.
const char* const Usage = R"(usage: kestrola-sim [options]
Plays the instrument on a new pseudo-terminal and prints its device path as the first line.
What it sends while no program has the pseudo-terminal open is lost, as on a real line.
  --link PATH           also make a symbolic link PATH to the pseudo-terminal (replaces
                        only a symbolic link; removed at exit while it is still ours)
  --device PATH         serve this existing serial device instead (19200 8N1)
  --speed F             run F times faster than real time (default 1); the line's 1920
                        bytes/s (19200 baud) are sped up alike
  --no-pacing           send as fast as the terminal takes it, not at the line's rate
  --seed N              seed of the noise and of the fault dice (default 1)
  --log FILE            write every command received (and what it did), and output lost
                        because nobody had the link open, with times, to FILE
  --mixture FILE        the gas mixture (see below; default: a natural gas)
  --lag K               detector's first-order rate constant in 1/s (default 0.5)
  --noise S             converter noise, standard deviation in counts (default 10)
  --drift A             baseline drift amplitude in counts (default 2000)
  --term-interval S     seconds between thermostat lines, 0 for none (default 5)
  --test-start-delay S  seconds from a complete test-mode configuration (a "Cycle2" command,
                        then both converter channels) to the own start (default 3)
  --long-samples        17-character sample lines instead of 15
Faults (cycles are counted from 1 since the simulator started; "middle" is half the cycle):
  --silence K:D         go silent (send and take nothing) for D seconds from the middle of cycle K
  --poweron K           power up in the middle of cycle K: "POWERON", configuration lost
  --overlong K[:LEN]    send a line of LEN characters (default 300) in the middle of cycle K
  --no-crlf K           send a line without CR LF in the middle of cycle K
  --garbage P           with chance P per line, send 1-16 garbage bytes before it
  --bad-samples P       with chance P per sample line, malform it (length, channel or digit)
  --garbled-ends K      from cycle K on, send garbage before every "END" (so none arrives)
  --rt-drift K[:D]      retention drift: from cycle K on, every peak comes D seconds (default
                        1; negative: earlier) later than in the cycle before
Demo settings:
  --write-ini PATH      write a Lumeq.Ini matching the mixture (port: the --link path) and exit
  --mail-dir DIR        the data receiver's directory in that file (default: beside it, mail)
Mixture file: one component per line, '#' comments:
  channel(1|2) retention_s width_s height_counts percent name...
)";

// Settings gathered from the command line; an empty string means the option was not given, and
// `instrument` is handed on to the Instrument once Run has filled in its mixture.
struct Args {
    std::string link, device, log, mixture, writeIni, mailDir;
    double speed = 1;
    bool pacing = true;
    InstrumentOptions instrument;
};

// Parses "K" or "K:D": "3:2.5" gives {3, 2.5} and "4" gives {4, def}. std::stoi and std::stod
// throw on text that is not a number, and main reports that as exit status 2.
std::pair<int, double> CyclePair(const std::string& v, double def) {
    const auto colon = v.find(':');
    const int k = std::stoi(v.substr(0, colon));
    const double d = colon == std::string::npos ? def : std::stod(v.substr(colon + 1));
    if (k < 1)
        throw std::invalid_argument("cycle numbers start at 1");
    return {k, d};
}

// Walks argv once, left to right. A repeated single-valued option keeps its last value, while
// --silence, --poweron, --overlong and --no-crlf add one more fault each time they appear.
Args Parse(int argc, char** argv) {
    Args a;
    auto& f = a.instrument.faults;
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        // Moves i past the value it returns, so the loop does not read that value again as an
        // option; an option given last with no value throws instead.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(o + " needs a value");
            return argv[++i];
        };
        if (o == "--help" || o == "-h") {
            std::cout << Usage;
            std::exit(0);
        } else if (o == "--link") {
            a.link = value();
        } else if (o == "--device") {
            a.device = value();
        } else if (o == "--speed") {
            a.speed = std::stod(value());
            // Written as a negation so NaN is also refused, since every comparison with NaN is
            // false.
            if (!(a.speed > 0))
                throw std::invalid_argument("--speed must be positive");
        } else if (o == "--no-pacing") {
            a.pacing = false;
        } else if (o == "--seed") {
            a.instrument.seed = static_cast<uint32_t>(std::stoul(value()));
        } else if (o == "--log") {
            a.log = value();
        } else if (o == "--mixture") {
            a.mixture = value();
        } else if (o == "--lag") {
            a.instrument.lag = std::stod(value());
        } else if (o == "--noise") {
            a.instrument.noise = std::stod(value());
        } else if (o == "--drift") {
            a.instrument.drift = std::stod(value());
        } else if (o == "--term-interval") {
            a.instrument.termInterval = std::stod(value());
        } else if (o == "--test-start-delay") {
            a.instrument.testStartDelay = std::stod(value());
        } else if (o == "--long-samples") {
            a.instrument.longSamples = true;
        } else if (o == "--silence") {
            // Without ":D" the silence lasts 10 seconds.
            const auto [k, d] = CyclePair(value(), 10);
            f.silences.push_back({k, d});
        } else if (o == "--poweron") {
            f.powerOns.push_back(CyclePair(value(), 0).first);
        } else if (o == "--overlong") {
            const auto [k, len] = CyclePair(value(), 300);
            // The length is parsed as a double and then truncated, so "2:300.7" gives a
            // 300-character line.
            f.overlongs.push_back({k, static_cast<int>(len)});
        } else if (o == "--no-crlf") {
            f.noCrLf.push_back(CyclePair(value(), 0).first);
        } else if (o == "--garbage") {
            f.garbage = std::stod(value());
        } else if (o == "--garbled-ends") {
            // Only K is used here; a ":D" part must still parse as a number, but it is then
            // ignored.
            f.garbledEndsFrom = CyclePair(value(), 0).first;
        } else if (o == "--bad-samples") {
            f.badSamples = std::stod(value());
        } else if (o == "--rt-drift") {
            const auto [k, d] = CyclePair(value(), 1);
            // K is already known to be at least 1; this also refuses "inf" and "nan", which
            // std::stod accepts.
            if (!std::isfinite(d))
                throw std::invalid_argument("--rt-drift needs a finite step");
            f.driftFrom = k;
            f.driftStep = d;
        } else if (o == "--write-ini") {
            a.writeIni = value();
        } else if (o == "--mail-dir") {
            a.mailDir = value();
        } else {
            throw std::invalid_argument("unknown option " + o);
        }
    }
    return a;
}

// Turns a received command into one printable log line: CR and LF appear as \r and \n, and other
// control bytes appear as '?'. The unsigned cast lets bytes from 0x80 up, including UTF-8, through
// unchanged even where char is signed.
std::string Escaped(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += '?';
        else
            out += c;
    }
    return out;
}

// Local time as HH:MM:SS.mmm; the milliseconds are the epoch count modulo 1000, so 1234567 ms
// gives 567.
std::string WallClock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char buf[32];
    std::tm tm{};
    localtime_r(&t, &tm);
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

// "demo/Lumeq.Ini" gives "demo" and "Lumeq.Ini" gives ".". "/Lumeq.Ini" gives "", which makes the
// default mail directory "/mail".
std::string DirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Either writes the demo settings file and returns, or serves the terminal until a stop signal. It
// returns 0 either way; failures arrive as exceptions.
int Run(const Args& a) {
    InstrumentOptions io = a.instrument;
    if (!a.mixture.empty())
        io.mixture = LoadMixture(a.mixture);

    // Runs before any terminal exists, so the port written is the --link or --device text as
    // given, and may be empty.
    if (!a.writeIni.empty()) {
        DemoIniOptions d;
        d.port = a.link.empty() ? a.device : a.link;
        d.mailDir = a.mailDir.empty() ? DirOf(a.writeIni) + "/mail" : a.mailDir;
        d.lag = io.lag;
        WriteDemoIni(a.writeIni, io.mixture, d);
        return 0;
    }

    // Before the device path is out: whoever reads it may ask us to stop at once, and the
    // link must still be cleaned up then.
    InstallStopSignals();
    Terminal term = a.device.empty() ? Terminal::CreatePty() : Terminal::OpenDevice(a.device);
    // A link is made only for a pseudo-terminal; with --device, --link matters only to
    // --write-ini.
    const bool ownLink = !a.link.empty() && a.device.empty();
    if (ownLink)
        MakeSymlink(term.DevicePath(), a.link);
    // std::endl flushes, so a parent reading through a pipe gets the path at once rather than when
    // the buffer fills.
    std::cout << term.DevicePath() << std::endl;

    std::ofstream log;
    if (!a.log.empty()) {
        // Appends, so the log of several runs accumulates in one file.
        log.open(a.log, std::ios::app);
        if (!log)
            throw std::runtime_error("cannot write the log " + a.log);
    }
    // Does nothing when no log was asked for, so the callers need not check.
    const auto note = [&](double t, const std::string& text) {
        if (log.is_open())
            log << WallClock() << "  t=" << t << "  " << text << std::endl;
    };
    Instrument inst(io);
    inst.onCommand = [&](double t, const std::string& c, const char* what) {
        // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string&& for an
        // overlapping copy and stops a Release build (-Werror=restrict).
        std::string line = "\"";
        line += Escaped(c);
        line += "\"  ";
        line += what;
        note(t, line);
    };

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    // Simulated seconds are real seconds times the speed factor: at --speed 4, 2.5 s of real time
    // is 10 s simulated.
    const auto simTime = [&] {
        return std::chrono::duration<double>(Clock::now() - t0).count() * a.speed;
    };
    // The line carries 1920 bytes/s (19200 baud, ten bits a character), sped up with the
    // clock, so a fast test never gets lines sooner than a real line would bring them at that
    // factor. Credit for idle time is capped, so nothing bursts out after a quiet spell.
    const double bytesPerSecond = 1920 * a.speed;
    // At speed 1 the cap is 38.4 bytes, which is 20 ms of line time. At speed 0.1 it would be
    // 3.84, so the floor of 16 keeps the next few bytes sendable in one go.
    const double maxCredit = std::max(16.0, bytesPerSecond * 0.02);
    double credit = 0;
    auto lastCredit = t0;
    // A program that holds the link open but does not read still gets what was sent, up to
    // here; past it the instrument's output is dropped, as its own buffer would overflow.
    constexpr size_t MaxBacklog = 1u << 20;
    // `out` holds bytes taken from the instrument but not yet written; `sent` is the offset of the
    // first unwritten byte.
    std::string out;
    size_t sent = 0;
    // Remembers the previous pass's PeerPresent result, so the discard and the two log notes
    // happen once per change rather than on every pass.
    bool listened = true;
    uint64_t lost = 0;
    // The instrument's clock starts at simulated time 0, the same moment as t0.
    inst.PowerUp(0);
    while (!StopRequested()) {
        const double t = simTime();
        inst.Advance(t);
        std::string fresh = inst.TakeOutput();
        if (!term.PeerPresent()) {
            // Nobody has the link open: what goes out now is lost, as on a real line, and so
            // is whatever the last program left unread.
            if (listened) {
                term.DiscardUnread();
                note(t, "nobody has the link open: what the instrument sends is lost");
                listened = false;
            }
            // Both the new output and the unsent backlog count as lost, and both are then
            // forgotten.
            lost += fresh.size() + (out.size() - sent);
            out.clear();
            sent = 0;
        } else {
            if (!listened) {
                note(t, "the link is open: " + std::to_string(lost) +
                            " bytes were lost while it was not");
                listened = true;
                lost = 0;
            }
            // A fresh chunk is kept whole or dropped whole, never cut, so the 1 MiB limit cannot
            // split a line.
            if (out.size() - sent + fresh.size() <= MaxBacklog) {
                out += fresh;
            } else if (!fresh.empty()) {
                note(t, "the program does not read: " + std::to_string(fresh.size()) +
                            " bytes dropped");
            }
        }

        const auto now = Clock::now();
        // Credit grows with the real time between passes times the sped-up line rate, and stops at
        // maxCredit.
        credit =
            std::min(maxCredit, credit + std::chrono::duration<double>(now - lastCredit).count() *
                                             bytesPerSecond);
        lastCredit = now;
        const size_t waiting = out.size() - sent;
        if (waiting > 0) {
            // The credit is truncated, so 5.9 allows 5 bytes and the fraction carries over to the
            // next pass.
            const size_t allowed =
                a.pacing ? std::min(waiting, static_cast<size_t>(credit)) : waiting;
            // May take fewer bytes than allowed when the terminal has no room; only what was taken
            // is charged against the credit.
            const size_t n = term.Write(out, sent, allowed);
            sent += n;
            credit -= static_cast<double>(n);
        }
        // Sent bytes are erased only once more than 64 KiB of them pile up, so the buffer does not
        // shift on every small write.
        if (sent == out.size()) {
            out.clear();
            sent = 0;
        } else if (sent > (1u << 16)) {
            out.erase(0, sent);
            sent = 0;
        }

        // A value of the largest double means no event is pending, and the wait stays at the 100
        // ms default.
        const double next = inst.NextEventTime();
        long long waitNs = 100'000'000;
        if (next < std::numeric_limits<double>::max())
            waitNs = std::clamp<long long>(static_cast<long long>((next - t) / a.speed * 1e9), 0,
                                           waitNs);
        bool wantWrite = sent < out.size();
        if (wantWrite && a.pacing) {
            // Wait for the line to have room for the next few bytes, not for the terminal.
            const double want = std::min<double>(static_cast<double>(out.size() - sent), 16);
            // With 16 bytes wanted, 4 credited and speed 1, the wait is 12/1920 s, that is
            // 6,250,000 ns plus one. Dropping wantWrite keeps poll from waking at once on POLLOUT
            // while the credit is short.
            if (credit < want) {
                waitNs = std::min(
                    waitNs, static_cast<long long>((want - credit) / bytesPerSecond * 1e9) + 1);
                wantWrite = false;
            }
        }
        if (term.Wait(waitNs, wantWrite)) {
            // The simulated time is taken again, because Wait may have slept since t was computed.
            const std::string in = term.Read();
            if (!in.empty())
                inst.Receive(in, simTime());
        }
    }
    // Reached once a stop signal ends the loop; the link is removed only while it still points to
    // this terminal.
    if (ownLink)
        RemoveOwnSymlink(term.DevicePath(), a.link);
    return 0;
}

} // namespace

// Any std::exception from parsing or running is printed with the program's name, and the process
// exits with status 2.
int main(int argc, char** argv) {
    try {
        return Run(Parse(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "kestrola-sim: " << e.what() << "\n";
        return 2;
    }
}
