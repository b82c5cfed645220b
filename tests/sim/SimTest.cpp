// The simulator as the program meets it: started as a process, spoken to over its
// pseudo-terminal with the program's commands, its lines checked against the line protocol.
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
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
    if ((l.size() != 15 && l.size() != 17) || l.rfind("ADC", 0) != 0 ||
        (l[3] != '1' && l[3] != '2'))
        return false;
    for (size_t i = 9; i < 15; ++i)
        if (!IsHex(l[i]))
            return false;
    return true;
}

size_t CountPrefix(const Lines& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

size_t CountEqual(const Lines& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

class Sim : public ::testing::Test {
protected:
    // Starts the simulator fast (10-s cycles take 50 ms) and opens its device.
    void Start(QStringList extra = {}) {
        QStringList args = {"--speed", "200", "--seed", "7", "--term-interval", "0"};
        args << extra;
        proc.start(QStringLiteral(KESTROLA_SIM), args);
        ASSERT_TRUE(proc.waitForStarted(5000));
        ASSERT_TRUE(proc.waitForReadyRead(5000));
        const std::string path = proc.readLine().trimmed().toStdString();
        ASSERT_FALSE(path.empty());
        dev = std::make_unique<TPtyEnd>(QString::fromStdString(path));
    }
    void TearDown() override {
        proc.terminate();
        proc.waitForFinished(5000);
    }
    void Send(const std::string& command) { dev->Write("\r\r\r" + command + "\r\n"); }
    // The program's configuration sequence with a 10-s cycle.
    void Configure(char mode, int gain1 = 3, int gain2 = 2, bool start = true,
                   const std::string& seconds = "000A") {
        for (const char* c : {"", "STOP", "", "Trg0000000010020", "Trg2000000011010",
                              "Trg3000000012000", "Trg1000000000000"})
            Send(c);
        Send(std::string("Cycle") + mode + seconds);
        Send("Sadc1007D0" + std::to_string(gain1));
        Send("");
        Send("Sadc2007D0" + std::to_string(gain2));
        Send("");
        if (start)
            Send("START");
    }
    // Reads lines until done(lines) holds or timeoutMs passes.
    Lines ReadUntil(const std::function<bool(const Lines&)>& done, int timeoutMs = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(lines) && std::chrono::steady_clock::now() < deadline) {
            pending += dev->ReadSome(50).toStdString();
            size_t pos;
            while ((pos = pending.find("\r\n")) != std::string::npos) {
                lines.push_back(pending.substr(0, pos));
                pending.erase(0, pos + 2);
            }
        }
        return lines;
    }
    Lines ReadFor(int ms) {
        return ReadUntil([](const Lines&) { return false; }, ms);
    }
    static std::function<bool(const Lines&)> Ends(size_t n) {
        return [n](const Lines& l) { return CountEqual(l, "END") >= n; };
    }

    QProcess proc;
    std::unique_ptr<TPtyEnd> dev;
    Lines lines;
    std::string pending;
};

// Lines of cycle k (1-based): from its BEGIN up to and including its END or the next BEGIN.
Lines Cycle(const Lines& all, int k) {
    Lines out;
    int seen = 0;
    for (const auto& l : all) {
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
    const Lines all = ReadUntil(Ends(2));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "POWERON");
    for (int k : {1, 2}) {
        const Lines c = Cycle(all, k);
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c.front(), "BEGIN");
        EXPECT_EQ(c.back(), "END");
        // 10 s at 11059200 / (8 * 128 * 2000) = 5.4 samples per second.
        EXPECT_EQ(CountPrefix(c, "ADC1"), 54u) << "cycle " << k;
        EXPECT_EQ(CountPrefix(c, "ADC2"), 54u) << "cycle " << k;
        for (size_t i = 1; i + 1 < c.size(); ++i)
            EXPECT_TRUE(ValidSample(c[i])) << c[i];
    }
}

TEST_F(Sim, SingleMode_OneCycle_ChannelOffSendsNoSamples) {
    Start();
    Configure('0', 3, 0);
    Lines all = ReadUntil(Ends(1));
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
    Send("RST");
    const Lines after = ReadUntil([](const Lines& l) { return CountEqual(l, "POWERON") >= 2; });
    ASSERT_EQ(CountEqual(after, "POWERON"), 2u);
    lines.clear();
    Send("START"); // nothing to run without a configuration
    EXPECT_EQ(CountEqual(ReadFor(300), "BEGIN"), 0u);
}

TEST_F(Sim, TestMode_InstrumentStartsTheCycleItself) {
    Start({"--test-start-delay", "2"});
    Configure('2', 3, 2, false);
    const Lines all = ReadUntil(Ends(1));
    EXPECT_EQ(CountEqual(all, "BEGIN"), 1u);
    EXPECT_EQ(CountPrefix(all, "ADC1"), 54u);
    EXPECT_EQ(CountEqual(ReadFor(300), "BEGIN"), 1u); // one cycle only
}

TEST_F(Sim, Thermostat_LinesOnTheProtocolLayout) {
    Start({"--term-interval", "1"});
    const Lines all = ReadUntil([](const Lines& l) { return CountPrefix(l, "TERM") >= 3; });
    ASSERT_GE(CountPrefix(all, "TERM"), 3u);
    for (const auto& l : all)
        if (l.rfind("TERM", 0) == 0) {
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
    EXPECT_GE(first, 36u);
    EXPECT_LE(first, 40u);
    EXPECT_EQ(CountPrefix(Cycle(all, 2), "ADC1"), 54u);
}

TEST_F(Sim, Fault_PowerOnInMidCycle_AbandonsTheCycle) {
    Start({"--poweron", "1"});
    Configure('1');
    const Lines all = ReadUntil([](const Lines& l) { return CountEqual(l, "POWERON") >= 2; });
    const Lines c = Cycle(all, 1);
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(CountEqual(c, "END"), 0u);
    EXPECT_EQ(c.back(), "POWERON");
    EXPECT_NEAR(static_cast<double>(CountPrefix(c, "ADC1")), 27, 1); // half of 54
    EXPECT_EQ(CountEqual(ReadFor(300), "BEGIN"), 1u); // configuration lost: no more cycles
}

TEST_F(Sim, Fault_OverlongAndUnterminatedLines) {
    Start({"--overlong", "1:300", "--no-crlf", "2"});
    Configure('1');
    const Lines all = ReadUntil(Ends(2));
    bool overlong = false, merged = false;
    for (const auto& l : all) {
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
            valid += ValidSample(l);
        }
    EXPECT_GT(samples, 0u);
    EXPECT_EQ(valid, 0u);

    TearDown();
    lines.clear();
    pending.clear();
    Start({"--garbage", "1"});
    Configure('1');
    all = ReadFor(300);
    ASSERT_GT(all.size(), 50u);
    // Every line comes with a burst of garbage before it: no line is clean.
    EXPECT_EQ(CountEqual(all, "BEGIN") + CountEqual(all, "END") + CountPrefix(all, "ADC"), 0u);
}

TEST_F(Sim, Log_RecordsEveryCommand) {
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    Start({"--log", log});
    Configure('0');
    ReadUntil(Ends(1));
    std::ifstream f(log.toStdString());
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = text.str();
    for (const char* c : {"\"STOP\"", "\"Cycle0000A\"", "\"Sadc1007D03\"", "\"START\"", "\"\""})
        EXPECT_NE(s.find(c), std::string::npos) << c;
}

TEST(SimIni, WritesDemoSettingsInCodePage1251) {
    QTemporaryDir dir;
    const std::string ini = dir.filePath("Lumeq.Ini").toStdString();
    const std::string mix = dir.filePath("mix.txt").toStdString();
    std::ofstream(mix) << "# two components\n1 10 1 50000 60 Метан\n2 30 2 20000 40 Пропан\n";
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
    for (const char* key :
         {"Count=2\r\n", "Sourse=/tmp/ttyKestrolaSim\r\n", "Filter=2000\r\n", "Multiplaer=8\r\n",
          "QuartzHertz=11059200\r\n", "Steps=0\r\n", "[TimeWindow 1]\r\n", "Channel=4\r\n",
          "GasExChg=1056964608\r\n", "Force1=3\r\n", "Force2=4\r\n", "WStart=7500\r\n",
          "WStop=12500\r\n", "Name=\xCC\xE5\xF2\xE0\xED\r\n"})
        EXPECT_NE(s.find(key), std::string::npos) << key;
    // A0 of the first component: 60 % at a height of 50000 x gain 4.
    const float a = 60.0f / (50000 * 4);
    int32_t bits;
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
    EXPECT_TRUE(p.readAllStandardError().contains("bad.txt:1"));
}
