// The simulator as the program meets it: started as a process, spoken to over its
// pseudo-terminal with the program's commands, its lines checked against the line protocol.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/PtyEnd.h"

namespace {

using Lines = std::vector<std::string>;

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The sample-line layout, checked independently of the program's decoder.
bool ValidSample(const std::string& l) {
    // Lengths 15 and 17 both pass; only the ADC prefix, the channel digit 1 or 2 at index 3 and
    // six hex digits at indices 9 to 14 are checked, while characters 4 to 8 and any past 15 are
    // not.
    if ((l.size() != 15 && l.size() != 17) || l.rfind("ADC", 0) != 0 ||
        (l[3] != '1' && l[3] != '2'))
        return false;
    for (size_t i = 9; i < 15; ++i)
        if (!IsHex(l[i]))
            return false;
    return true;
}

// rfind from position 0 acts as a starts-with test, adding 1 for each line that begins with
// prefix.
size_t CountPrefix(const Lines& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

size_t CountEqual(const Lines& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

std::string FileText(const QString& path) {
    // A file that does not exist yet reads as an empty string, which WaitForText relies on while
    // it polls.
    std::ifstream f(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

// Waits until the file holds the text; returns what it holds.
std::string WaitForText(const QString& path, const std::string& text, int timeoutMs = 5000) {
    // Re-reads every 10 ms; on timeout it returns the last contents, so callers still search for
    // the text themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string s = FileText(path);
    while (s.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(10);
        s = FileText(path);
    }
    return s;
}

// One simulator process, its device and the lines read so far; lines and pending persist across
// ReadUntil calls, so a test clears lines to look only at what follows.
class Sim : public ::testing::Test {
protected:
    // Starts the simulator fast (10-s cycles take 50 ms) and, unless told not to, opens its
    // device. Whatever the simulator sent before the device was opened is lost.
    void Start(QStringList extra = {}, bool open = true) {
        QStringList args = {"--speed", "200", "--seed", "7", "--term-interval", "0"};
        args << extra;
        proc.start(QStringLiteral(KESTROLA_SIM), args);
        ASSERT_TRUE(proc.waitForStarted(5000));
        ASSERT_TRUE(proc.waitForReadyRead(5000));
        // The simulator's first line on standard output is the path of its device; the link tests
        // read it the same way.
        path = QString::fromUtf8(proc.readLine().trimmed());
        ASSERT_FALSE(path.isEmpty());
        if (open)
            Open();
    }
    // Replacing dev destroys any earlier end, which matters when a test restarts the simulator.
    void Open() { dev = std::make_unique<TPtyEnd>(path); }
    // Runs after each test and is also called directly by a test that restarts the simulator
    // within one test.
    void TearDown() override {
        proc.terminate();
        proc.waitForFinished(5000);
    }
    // Each command goes out as three carriage returns, the command and CR LF; an empty command
    // sends only this framing.
    void Send(const std::string& command) { dev->Write("\r\r\r" + command + "\r\n"); }
    // The program's configuration sequence with a 10-s cycle.
    void Configure(char mode, int gain1 = 3, int gain2 = 2, bool start = true,
                   const std::string& seconds = "000A") {
        for (const char* c : {"", "STOP", "", "Trg0000000010020", "Trg2000000011010",
                              "Trg3000000012000", "Trg1000000000000"})
            Send(c);
        // The cycle command is the mode character followed by the seconds as hex text, so the
        // default 000A gives the 10-s cycle and Cycle10000 elsewhere a zero one.
        Send(std::string("Cycle") + mode + seconds);
        // The gain is the last character; a gain of 0 switches the channel off, as SingleMode
        // checks.
        Send("Sadc1007D0" + std::to_string(gain1));
        Send("");
        Send("Sadc2007D0" + std::to_string(gain2));
        Send("");
        // With start false no START is sent, so any cycle has to come from the simulator itself.
        if (start)
            Send("START");
    }
    // Reads lines until done(lines) holds or timeoutMs passes.
    Lines ReadUntil(const std::function<bool(const Lines&)>& done, int timeoutMs = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // done is checked before each read, so a condition already met by earlier lines returns at
        // once; each pass waits up to 50 ms, then moves every complete CR LF line from pending
        // into lines, keeping a partial tail for the next pass.
        while (!done(lines) && std::chrono::steady_clock::now() < deadline) {
            pending += dev->ReadSome(50).toStdString();
            size_t pos;
            while ((pos = pending.find("\r\n")) != std::string::npos) {
                lines.push_back(pending.substr(0, pos));
                pending.erase(0, pos + 2);
            }
        }
        // Returns every line since the last clear, not just the new ones.
        return lines;
    }
    Lines ReadFor(int ms) {
        // A condition that never holds makes it read for the full ms.
        return ReadUntil([](const Lines&) { return false; }, ms);
    }
    static std::function<bool(const Lines&)> Ends(size_t n) {
        // Holds once at least n END lines have been collected since the last clear.
        return [n](const Lines& l) { return CountEqual(l, "END") >= n; };
    }

    QProcess proc;
    QString path;
    std::unique_ptr<TPtyEnd> dev;
    Lines lines;
    // An incomplete line carried between reads; it has to be cleared with lines when the simulator
    // is restarted.
    std::string pending;
};

// Lines of cycle k (1-based): from its BEGIN up to and including its END or the next BEGIN.
Lines Cycle(const Lines& all, int k) {
    // Example: for BEGIN a END BEGIN b END and k 2, the first BEGIN sets seen to 1 and is skipped,
    // the second sets it to 2, and BEGIN b END are kept before the END breaks; a k above the
    // number of BEGINs yields an empty list.
    Lines out;
    int seen = 0;
    for (const auto& l : all) {
        // A cycle with no END, as after a power-up, ends just before the next BEGIN.
        if (l == "BEGIN" && ++seen > k)
            break;
        if (seen == k)
            out.push_back(l);
        if (seen == k && l == "END")
            break;
    }
    return out;
}

} // namespace

TEST_F(Sim, CyclicRun_BeginSamplesAtConfiguredRateEnd_AndRepeats) {
    Start();
    Configure('1');
    // Ends(2) waits for two complete cycles, so both k values find a BEGIN and an END.
    const Lines all = ReadUntil(Ends(2));
    ASSERT_FALSE(all.empty());
    for (int k : {1, 2}) {
        const Lines c = Cycle(all, k);
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c.front(), "BEGIN");
        EXPECT_EQ(c.back(), "END");
        // 10 s at 11059200 / (8 * 128 * 2000) = 5.4 samples per second.
        EXPECT_EQ(CountPrefix(c, "ADC1"), 54u) << "cycle " << k;
        EXPECT_EQ(CountPrefix(c, "ADC2"), 54u) << "cycle " << k;
        // Index 0 and the last index are BEGIN and END; every line between must be a valid sample,
        // so nothing else may appear inside a cycle.
        for (size_t i = 1; i + 1 < c.size(); ++i)
            EXPECT_TRUE(ValidSample(c[i])) << c[i];
    }
}

TEST_F(Sim, SingleMode_OneCycle_ChannelOffSendsNoSamples) {
    Start();
    Configure('0', 3, 0);
    Lines all = ReadUntil(Ends(1));
    // ReadFor keeps adding to the same lines, so all covers the first cycle plus the following 300
    // ms.
    all = ReadFor(300); // another six cycle lengths
    EXPECT_EQ(CountEqual(all, "BEGIN"), 1u);
    EXPECT_EQ(CountEqual(all, "END"), 1u);
    EXPECT_EQ(CountPrefix(all, "ADC1"), 54u);
    EXPECT_EQ(CountPrefix(all, "ADC2"), 0u);
}

TEST_F(Sim, Reset_PowersUpAndLosesConfiguration) {
    Start();
    Configure('1');
    ReadUntil(Ends(1));
    // Clearing here makes the POWERON count and the later BEGIN count cover only what followed the
    // reset.
    lines.clear();
    Send("RST");
    const Lines after = ReadUntil([](const Lines& l) { return CountEqual(l, "POWERON") >= 1; });
    ASSERT_EQ(CountEqual(after, "POWERON"), 1u);
    lines.clear();
    Send("START"); // nothing to run without a configuration
    EXPECT_EQ(CountEqual(ReadFor(300), "BEGIN"), 0u);
}

TEST_F(Sim, TestMode_InstrumentStartsTheCycleItself) {
    Start({"--test-start-delay", "2"});
    // No START goes out, so the BEGIN must come from the simulator on its own after
    // --test-start-delay.
    Configure('2', 3, 2, false);
    const Lines all = ReadUntil(Ends(1));
    EXPECT_EQ(CountEqual(all, "BEGIN"), 1u);
    EXPECT_EQ(CountPrefix(all, "ADC1"), 54u);
    // ReadFor appends to the lines already read, so one BEGIN over both means no second cycle
    // began.
    EXPECT_EQ(CountEqual(ReadFor(300), "BEGIN"), 1u); // one cycle only
}

TEST_F(Sim, TestMode_StartsOnceTheConfigurationIsComplete_HoweverSlowlyItCame) {
    Start({"--test-start-delay", "2"});
    // Only the trigger and cycle commands go out at first; the converter settings follow one by
    // one with pauses.
    for (const char* c : {"", "STOP", "", "Trg0000000010020", "Cycle2000A"})
        Send(c);
    // A slow link: the converter commands come long after the delay (100 ms are 20 s here).
    EXPECT_EQ(CountEqual(ReadFor(100), "BEGIN"), 0u);
    Send("Sadc1007D03");
    EXPECT_EQ(CountEqual(ReadFor(100), "BEGIN"), 0u);
    Send("Sadc2007D02");
    Lines all = ReadUntil(Ends(1));
    ASSERT_EQ(CountEqual(all, "BEGIN"), 1u);
    EXPECT_EQ(CountPrefix(Cycle(all, 1), "ADC1"), 54u);

    // The next test run of the same instrument waits for its own converter settings too.
    lines.clear();
    // Lines are cleared so the counts below concern only the second test run.
    Send("Cycle2000A");
    EXPECT_EQ(CountEqual(ReadFor(100), "BEGIN"), 0u);
    Send("Sadc1007D03");
    // Channel II's gain is now 0, unlike the 2 of the first run.
    Send("Sadc2007D00");
    all = ReadUntil(Ends(1));
    ASSERT_EQ(CountEqual(all, "BEGIN"), 1u);
    EXPECT_EQ(CountPrefix(Cycle(all, 1), "ADC2"), 0u); // channel II as newly set: off
}

TEST_F(Sim, CycleTimeNotPositive_IsRefusedAndTheRunGoesOn) {
    Start();
    Configure('1');
    // Waiting only for the first BEGIN makes the refused commands arrive while a cycle runs.
    ReadUntil([](const Lines& l) { return CountEqual(l, "BEGIN") >= 1; });
    Send("Cycle1FFFFFFFF"); // -1 s
    // Zero seconds: mode character 1, time field 0000.
    Send("Cycle10000");
    // After this clear, the running cycle's END counts toward Ends(2), and Cycle(all, 1) picks the
    // first cycle that begins after the refused commands.
    lines.clear();
    const Lines all = ReadUntil(Ends(2));
    // The cycle after the refused commands still has the configured 10 s.
    const Lines c = Cycle(all, 1);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.back(), "END");
    EXPECT_EQ(CountPrefix(c, "ADC1"), 54u);
}

TEST_F(Sim, Log_NotesWhatWasDoneWithEachCommand) {
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    Start({"--log", log});
    const struct {
        const char* command;
        const char* note;
    } cases[] = {
        {"Trg1000000000000", "trigger set"},
        {"Trg000000111700020", "trigger set"},   // a load time of 70000 s takes 5 digits
        {"Trg20000FFFFFF9C1010", "trigger set"}, // a negative one takes 8
        {"Trg300000123456789A2000", "ignored"},  // more than 8 is no trigger
        {"Cycle10000", "refused"},
        {"Cycle0FFFFFFF6", "refused"},
        {"Cycle1000A", "cycle set"},
    };
    for (const auto& c : cases)
        Send(c.command);
    // Commands go out in order, so the last one's quoted form appearing in the log is taken as all
    // of them being logged.
    const std::string text = WaitForText(log, "\"Cycle1000A\"");
    std::istringstream in(text);
    std::map<std::string, std::string> notes;
    // Each log line is split at its first and last double quote: the text between is the command,
    // what follows the last quote is the note, and a later line for the same command overwrites.
    for (std::string line; std::getline(in, line);) {
        const auto open = line.find('"'), close = line.rfind('"');
        if (open != std::string::npos && close > open)
            notes[line.substr(open + 1, close - open - 1)] = line.substr(close + 1);
    }
    for (const auto& c : cases)
        EXPECT_NE(notes[c.command].find(c.note), std::string::npos)
            << c.command << " got:" << notes[c.command];
}

TEST_F(Sim, Pacing_ALongLineTakesAtLeastItsTimeOnTheLine) {
    // At speed 10 the line carries 19200 bytes/s: 20000 bytes take over a second.
    Start({"--speed", "10", "--overlong", "1:20000"});
    Configure('1');
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string got;
    Clock::time_point first{}, last{};
    size_t start = std::string::npos;
    while (Clock::now() < deadline) {
        // ReadSome is used directly so the raw stream, CR LF included, is timed rather than whole
        // lines.
        got += dev->ReadSome(50).toStdString();
        // start is set only once; the CR LF search then begins at OVERLONG, so the ends of earlier
        // lines do not count.
        if (start == std::string::npos && (start = got.find("OVERLONG")) != std::string::npos)
            first = Clock::now();
        if (start != std::string::npos && got.find("\r\n", start) != std::string::npos) {
            last = Clock::now();
            break;
        }
    }
    ASSERT_NE(start, std::string::npos);
    // last still holding its initial value means no CR LF arrived before the 20-s deadline.
    ASSERT_NE(last, Clock::time_point{});
    // Less what may go at once (20 ms of the line) and what came with the first piece.
    EXPECT_GE(std::chrono::duration<double>(last - first).count(), 0.9);
}

TEST_F(Sim, WhatNobodyReads_IsLostNotReplayed) {
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    // The device is not opened, so the simulator writes with nobody reading.
    Start({"--log", log, "--term-interval", "1"}, false);
    // The power-up line went out while nobody had the link open.
    EXPECT_NE(WaitForText(log, "nobody has the link open").find("nobody has the link open"),
              std::string::npos);
    Open();
    const Lines all = ReadUntil([](const Lines& l) { return CountPrefix(l, "TERM") >= 3; });
    EXPECT_GE(CountPrefix(all, "TERM"), 3u);
    // No POWERON after Open shows that the line sent while nobody read was not delivered later.
    EXPECT_EQ(CountEqual(all, "POWERON"), 0u);
    EXPECT_NE(WaitForText(log, "bytes were lost").find("bytes were lost"), std::string::npos);
}

TEST_F(Sim, Thermostat_LinesOnTheProtocolLayout) {
    Start({"--term-interval", "1"});
    const Lines all = ReadUntil([](const Lines& l) { return CountPrefix(l, "TERM") >= 3; });
    ASSERT_GE(CountPrefix(all, "TERM"), 3u);
    for (const auto& l : all)
        if (l.rfind("TERM", 0) == 0) {
            // Each TERM line is the prefix plus twelve hex digits, 16 characters with CR LF
            // already removed.
            ASSERT_EQ(l.size(), 16u) << l;
            for (size_t i = 4; i < 16; ++i)
                EXPECT_TRUE(IsHex(l[i])) << l;
        }
}

TEST_F(Sim, Fault_SilenceDropsLinesThenResumes) {
    Start({"--silence", "1:3"});
    Configure('1');
    const Lines all = ReadUntil(Ends(2));
    // Silent from 5 s to 8 s of the first cycle: about 16 of its 54 samples are lost.
    const size_t first = CountPrefix(Cycle(all, 1), "ADC1");
    // 54 less about 16 gives 38, and 36 to 40 allows two samples either way.
    EXPECT_GE(first, 36u);
    EXPECT_LE(first, 40u);
    // The second cycle, after the silence, is complete again.
    EXPECT_EQ(CountPrefix(Cycle(all, 2), "ADC1"), 54u);
}

TEST_F(Sim, Fault_PowerOnInMidCycle_AbandonsTheCycle) {
    Start({"--poweron", "1"});
    Configure('1');
    const Lines all = ReadUntil([](const Lines& l) {
        // POWERON is searched for only after the first BEGIN; with no BEGIN yet, begin is end and
        // the search fails.
        const auto begin = std::find(l.begin(), l.end(), "BEGIN");
        return std::find(begin, l.end(), "POWERON") != l.end();
    });
    const Lines c = Cycle(all, 1);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(CountEqual(c, "END"), 0u);
    EXPECT_EQ(c.back(), "POWERON");
    EXPECT_NEAR(static_cast<double>(CountPrefix(c, "ADC1")), 27, 1); // half of 54
    // ReadFor appends, so the single BEGIN is the abandoned cycle's own.
    EXPECT_EQ(CountEqual(ReadFor(300), "BEGIN"), 1u); // configuration lost: no more cycles
}

TEST_F(Sim, Fault_OverlongAndUnterminatedLines) {
    Start({"--overlong", "1:300", "--no-crlf", "2"});
    Configure('1');
    const Lines all = ReadUntil(Ends(2));
    bool overlong = false, merged = false;
    for (const auto& l : all) {
        // The overlong line must arrive whole as one 300-character line; the line sent without CR
        // LF runs into the next one, seen as NOCRLF followed directly by ADC.
        overlong |= l.rfind("OVERLONG", 0) == 0 && l.size() == 300;
        merged |= l.rfind("NOCRLFADC", 0) == 0;
    }
    EXPECT_TRUE(overlong);
    EXPECT_TRUE(merged);
}

TEST_F(Sim, Fault_GarbageAndBadSamples) {
    Start({"--bad-samples", "1"});
    Configure('1');
    Lines all = ReadUntil(Ends(1));
    size_t samples = 0, valid = 0;
    for (const auto& l : all)
        if (l.rfind("ADC", 0) == 0) {
            ++samples;
            // With --bad-samples 1 no ADC line may pass ValidSample.
            valid += ValidSample(l);
        }
    EXPECT_GT(samples, 0u);
    EXPECT_EQ(valid, 0u);

    // Stopping the first process by hand lets proc start again; lines and pending are emptied so
    // nothing from the first run is counted.
    TearDown();
    lines.clear();
    pending.clear();
    Start({"--garbage", "1"});
    Configure('1');
    all = ReadFor(300);
    // Lines still arrive, over 50 in 300 ms, yet none equals BEGIN or END or starts with ADC.
    ASSERT_GT(all.size(), 50u);
    // Every line comes with a burst of garbage before it: no line is clean.
    EXPECT_EQ(CountEqual(all, "BEGIN") + CountEqual(all, "END") + CountPrefix(all, "ADC"), 0u);
}

// The sample index of channel I's highest code in a cycle's lines.
long ApexIndex(const Lines& cycle) {
    long index = 0, best = -1, at = -1;
    for (const auto& l : cycle)
        if (l.rfind("ADC1", 0) == 0 && ValidSample(l)) {
            // Characters 9 to 14 are the six hex digits ValidSample has already checked.
            const long code = std::stol(l.substr(9, 6), nullptr, 16);
            if (code > best) {
                best = code;
                at = index;
            }
            ++index;
        }
    return at;
}

TEST_F(Sim, Fault_RetentionDriftMovesEveryPeakStepByStep) {
    QTemporaryDir dir;
    const QString mix = dir.filePath("one.txt");
    std::ofstream(mix.toStdString()) << "1 3.0 0.3 100000 100 Один\n";
    // From cycle 2 on, one second later per cycle: 5.4 samples at the 10-s cycle's rate.
    Start({"--mixture", mix, "--noise", "0", "--drift", "0", "--rt-drift", "2:1"});
    Configure('1');
    const Lines all = ReadUntil(Ends(4), 10000);
    std::vector<long> apex;
    for (int k = 1; k <= 4; ++k)
        apex.push_back(ApexIndex(Cycle(all, k)));
    // Cycle 1 must have a peak; each later one is compared with it.
    ASSERT_GE(apex[0], 0);
    for (size_t k = 1; k < apex.size(); ++k)
        EXPECT_NEAR(static_cast<double>(apex[k] - apex[0]), 5.4 * static_cast<double>(k), 1.0)
            << "cycle " << k + 1;
}

TEST(SimOptions, RetentionDriftNeedsAFiniteStep) {
    QProcess p;
    // nan is not a finite step, so the simulator must exit with status 2 and name the option on
    // standard error.
    p.start(QStringLiteral(KESTROLA_SIM), {"--rt-drift", "2:nan"});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("--rt-drift"));
}

TEST_F(Sim, Log_RecordsEveryCommand) {
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    Start({"--log", log});
    Configure('0');
    ReadUntil(Ends(1));
    const std::string s = FileText(log);
    // The empty command is logged as two double quotes, so this also checks that empties are
    // recorded.
    for (const char* c : {"\"STOP\"", "\"Cycle0000A\"", "\"Sadc1007D03\"", "\"START\"", "\"\""})
        EXPECT_NE(s.find(c), std::string::npos) << c;
}

TEST(SimIni, WritesDemoSettingsInCodePage1251) {
    QTemporaryDir dir;
    const std::string ini = dir.filePath("Lumeq.Ini").toStdString();
    const std::string mix = dir.filePath("mix.txt").toStdString();
    // A comment line and two components whose names hold non-ASCII text, for the code-page
    // conversion.
    std::ofstream(mix)
        << "# two components\n1 10 1 50000 60 Метан\n2 30 2 20000 40 Пропан №2 — н\n";
    QProcess p;
    p.start(QStringLiteral(KESTROLA_SIM),
            {"--write-ini", QString::fromStdString(ini), "--link", "/tmp/ttyKestrolaSim",
             "--mixture", QString::fromStdString(mix)});
    ASSERT_TRUE(p.waitForFinished(5000));
    ASSERT_EQ(p.exitCode(), 0);
    std::ifstream f(ini, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = text.str();
    // Keys are matched with CR LF line ends; the two Name values are the expected bytes in code
    // page 1251.
    for (const char* key :
         {"Count=2\r\n", "Sourse=/tmp/ttyKestrolaSim\r\n", "Filter=2000\r\n", "Multiplaer=8\r\n",
          "QuartzHertz=11059200\r\n", "Steps=0\r\n", "[TimeWindow 1]\r\n", "Channel=4\r\n",
          "GasExChg=1056964608\r\n", "Force1=3\r\n", "Force2=4\r\n", "WStart=7500\r\n",
          "WStop=12500\r\n", "Name=\xCC\xE5\xF2\xE0\xED\r\n",
          "Name=\xCF\xF0\xEE\xEF\xE0\xED \xB9"
          "2 \x97 \xED\r\n"})
        EXPECT_NE(s.find(key), std::string::npos) << key;
    // A0 of the first component: 60 % at a height of 50000 x gain 4.
    const float a = 60.0f / (50000 * 4);
    int32_t bits;
    // A0 is stored as the decimal value of the float's bit pattern; memcpy gives those bits
    // without breaking strict aliasing.
    std::memcpy(&bits, &a, sizeof bits);
    EXPECT_NE(s.find("A0=" + std::to_string(bits) + "\r\n"), std::string::npos);
}

TEST(SimOptions, BadMixtureFile_FailsWithMessage) {
    QTemporaryDir dir;
    const std::string mix = dir.filePath("bad.txt").toStdString();
    std::ofstream(mix) << "3 10 1 5 5 Nothing\n";
    QProcess p;
    p.start(QStringLiteral(KESTROLA_SIM), {"--mixture", QString::fromStdString(mix)});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 2);
    // The error must name the file and its line as bad.txt:1.
    EXPECT_TRUE(p.readAllStandardError().contains("bad.txt:1"));
}

TEST(SimLink, AnythingButASymbolicLinkAtThePath_IsLeftAloneAndRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyKestrolaSim");
    // A regular file sits at the link path; its content must survive the refused start.
    std::ofstream(path.toStdString()) << "precious";
    QProcess p;
    p.start(QStringLiteral(KESTROLA_SIM), {"--link", path});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("not a symbolic link"));
    EXPECT_EQ(FileText(path), "precious");
}

TEST(SimLink, ReplacesAStaleLink_AndAtExitRemovesOnlyItsOwn) {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyKestrolaSim");
    // A dangling link to a missing file is what the simulator must replace.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), link));
    const auto start = [&](QProcess& p) {
        p.start(QStringLiteral(KESTROLA_SIM), {"--link", link, "--term-interval", "0"});
        EXPECT_TRUE(p.waitForStarted(5000));
        EXPECT_TRUE(p.waitForReadyRead(5000));
        return QString::fromUtf8(p.readLine().trimmed());
    };
    {
        QProcess p;
        const QString device = start(p);
        // The link now points to the device path the simulator printed.
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), device);
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(5000));
        // After a normal exit the link is gone and nothing is left at the path.
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(link));
    }
    {
        // Someone put a file of their own there while the simulator ran: it stays.
        QProcess p;
        start(p);
        // The simulator's link is swapped for a regular file before it exits; on exit it must
        // leave that file alone.
        ASSERT_TRUE(QFile::remove(link));
        std::ofstream(link.toStdString()) << "theirs";
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(FileText(link), "theirs");
    }
}
