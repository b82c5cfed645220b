// The run logic driven headless: scripted line batches through the real dispatcher, with a
// link, timers, receiver, store and window that record what the run asks of them.
#include <gtest/gtest.h>

#include "settings/Plural.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "link/Protocol.h"
#include "output/OutPut.h"
#include "run/RunControl.h"
#include "run/RunWindow.h"
#include "run/Texts.h"
#include "settings/AppError.h"
#include "settings/DateTime.h"
#include "settings/ProgramDir.h"
#include "storage/DataReceiver.h"
#include "support/Printers.h"

namespace {

struct FakeLink : IInstrumentLink {
    QStringList commands;
    TPimpka* handler = nullptr;
    int clears = 0;
    QStringList dtr;
    void SendCommand(const QString& text) override { commands << text; }
    void ClearInput() override { ++clears; }
    void SetHandler(TPimpka* h) override { handler = h; }
    void SetDTR() override { dtr << "set"; }
    void ClearDTR() override { dtr << "clear"; }
};

// The watchdog runs on a clock of its own that the test moves on (Advance).
struct FakeTimers : IRunTimers {
    TAction onTimeOut;
    int timeOut = 0;
    bool running = false;
    int kicks = 0;
    int64_t now = 0, deadline = 0;
    int scheduledMs = -1;
    TAction scheduled;
    TAction pulseSecond;
    void SetOnTimeOut(TAction a) override { onTimeOut = std::move(a); }
    void SetTimeOut(int ms) override {
        timeOut = ms;
        running = false;
    }
    void StartTimeOut() override {
        if (!running)
            deadline = now + timeOut;
        running = true;
    }
    void StopTimeOut() override { running = false; }
    void KickTimeOut() override {
        ++kicks;
        if (running)
            deadline = now + timeOut;
    }
    void Advance(int64_t ms) {
        now += ms;
        if (running && now >= deadline)
            FireTimeOut();
    }
    void ScheduleCall(int ms, TAction a) override {
        scheduledMs = ms;
        scheduled = std::move(a);
    }
    void CancelCall() override {
        scheduledMs = -1;
        scheduled = nullptr;
    }
    void PulseCall(TAction first, TAction second) override {
        first();
        pulseSecond = std::move(second);
    }
    // The watchdog ran out: it stops itself, then calls back.
    void FireTimeOut() {
        ASSERT_TRUE(running);
        running = false;
        onTimeOut();
    }
    void FireScheduled() {
        ASSERT_TRUE(scheduled);
        TAction a = std::move(scheduled);
        scheduled = nullptr;
        scheduledMs = -1;
        a();
    }
};

struct FakeReceiver : IDataReceiver {
    QStringList calls;
    bool sendResult = true;
    void Setup(const QString& d) override { calls << "Setup " + d; }
    void Start() override { calls << "Start"; }
    void Clear() override { calls << "Clear"; }
    void Prepare(int n, double c) override {
        calls << QStringLiteral("Prepare %1 %2").arg(n).arg(c, 0, 'g', 17);
    }
    bool Send() override {
        calls << "Send";
        told << "Send";
        return sendResult;
    }
    void Stop() override { calls << "Stop"; }
    bool Choice(QString&) override { return false; }
    // What the optional calls were told, in order, apart from the seven.
    QStringList told;
    void SetKind(int kind) override { told << QStringLiteral("SetKind %1").arg(kind); }
    void Describe(int n, const QString& name, const QString& unit) override {
        told << QStringLiteral("Describe %1 %2 %3").arg(n).arg(name, unit);
    }
    void SetState(int state) override { told << QStringLiteral("SetState %1").arg(state); }
    void SetCycleTime(int ms) override { told << QStringLiteral("SetCycleTime %1").arg(ms); }
    std::vector<std::pair<int, QByteArray>> records;
    bool recordResult = true;
    bool SendRecord(int kind, const QByteArray& json) override {
        records.emplace_back(kind, json);
        return recordResult;
    }
};

struct FakeStore : IResultStore {
    struct Row {
        TDateTime start;
        std::array<int, MaxComponents> found;
        std::array<double, MaxComponents> heights, conc;
    };
    std::vector<Row> rows;
    std::vector<TPeakDiagnostics> peaks;
    bool fail = false, failPeaks = false;
    void StorePeaks(TDateTime, const TPeakDiagnostics& d) override {
        if (failPeaks)
            throw std::runtime_error("database is locked");
        peaks.push_back(d);
    }
    void StoreResult(const THromoData& d, const std::array<int, MaxComponents>& found,
                     const std::array<double, MaxComponents>& heights,
                     const std::array<double, MaxComponents>& conc) override {
        if (fail)
            throw std::runtime_error("disk I/O error");
        rows.push_back({d.StartTime, found, heights, conc});
    }
    std::vector<std::pair<TDateTime, TCycleKind>> kinds;
    bool failAverages = false;
    std::vector<TAverage> closing; // what the next CloseAverages gives
    std::vector<TAverage> CloseAverages(TDateTime start, TCycleKind kind, int) override {
        if (failAverages)
            throw std::runtime_error("database is locked");
        kinds.emplace_back(start, kind);
        return std::exchange(closing, {});
    }
};

struct FakeView : IRunView {
    QStringList history, results, echoes;
    std::map<TRunLabel, bool> labels;
    bool okVisible = false, okEnabled = false;
    QString voltage = "unset";
    bool tracking = false;
    std::vector<std::pair<double, double>> tracked;
    int compositionSetups = 0;
    TRunControl* run = nullptr;
    std::vector<double> followed;
    int powerUps = 0, linkLost = 0;
    bool warningVisible = false;
    TCloseAnswer answer = TCloseAnswer::Yes;
    int asked = 0;
    int closedOk = 0;
    int beeps = 0;
    QString temperature, heater;

    void AppendHistory(const QString& line) override { history << line; }
    void ReplaceLastHistory(const QString& line) override { history.last() = line; }
    void SetResults(const QStringList& l) override { results = l; }
    void AppendResult(const QString& line) override { results << line; }
    void ShowLabel(TRunLabel l, bool v) override { labels[l] = v; }
    void SetOkButton(bool v, bool e) override {
        okVisible = v;
        okEnabled = e;
    }
    void SetVoltageText(const QString& t) override { voltage = t; }
    void EchoLine(const QString& l) override { echoes << l; }
    void ShowThermostat(const QString* t, const QString* h) override {
        if (t)
            temperature = *t;
        if (h)
            heater = *h;
    }
    void FillComponentList() override {}
    void PrepareRunAxes(const THromoData&) override {}
    bool TrackingOn() const override { return tracking; }
    void TrackSignal(double v, double t) override { tracked.emplace_back(v, t); }
    void SetupCompositionChart(const THromoData& d) override {
        ++compositionSetups;
        TChartTable& g = run->GasTable();
        if (!g.FindArray(TRunControl::GasTimeArray))
            g.AddArray(TRunControl::GasTimeArray);
        for (int i = 0; i < d.Count; ++i)
            if (!g.FindArray(static_cast<int16_t>(TRunControl::GasFirstArray + i)))
                g.AddArray(static_cast<int16_t>(TRunControl::GasFirstArray + i));
        g.SetAllCapacities(MaxHistoryPoints);
    }
    void FollowComposition(double t) override { followed.push_back(t); }
    void ShowPowerUp() override {
        ++powerUps;
        warningVisible = true;
    }
    void ShowLinkLost() override {
        ++linkLost;
        warningVisible = true;
    }
    QStringList drifts; // what the warning window was told
    void ShowDriftWarning(const QString& text) override {
        drifts << text;
        warningVisible = true;
    }
    bool WarningVisible() const override { return warningVisible; }
    TCloseAnswer AskWaitForCycle() override {
        ++asked;
        return answer;
    }
    void CloseWithOk() override { ++closedOk; }
    void Beep() override { ++beeps; }
    std::function<void()> onEvents;
    void ProcessEvents() override {
        if (onEvents)
            onEvents();
    }
    void Repaint() override {}

    // History texts without their time stamp.
    QStringList HistoryTexts() const {
        QStringList out;
        static const QRegularExpression stamp(QStringLiteral("^\\d{1,2}:\\d{2}(?: ?[AaPp][Mm])? "));
        for (const QString& h : history) {
            QString t = h;
            t.remove(stamp);
            out << t;
        }
        return out;
    }
};

// Two components on channel 1 (real signal, flat baseline), 100 ms samples, 10 s cycles.
THromoData TestSettings() {
    THromoData d;
    d.Sourse = "ttyTest";
    d.Count = 2;
    d.Steps = 100;
    d.GasOut = 10000;
    d.GasLoad = 1000;
    d.TimeOut = 5000;
    d.RelaxTime = 500;
    d.GasExChg = 0;
    d.RangeIn = 1;
    d.RangeOut = 1;
    d.Min = -100;
    d.Max = 100;
    d.Filter = 2000;
    d.Force = {0, 0, 0};
    d.CalibrCount = 1;
    const char* names[] = {"Метан", "Этан"};
    const int windows[][2] = {{2000, 4000}, {5000, 7000}};
    for (int i = 0; i < 2; ++i) {
        auto& w = d.TimeWindow[static_cast<size_t>(i)];
        w.WStart = windows[i][0];
        w.WStop = windows[i][1];
        w.Channel = 0; // channel I, real signal, flat baseline
        w.Name = QString::fromUtf8(names[i]);
        d.Calibr[static_cast<size_t>(i)][0] = TCalibrPart{0.001, 0, 1000000};
    }
    return d;
}

QString Sample(int channel, int32_t value) {
    return QStringLiteral("ADC%1%2%3")
        .arg(channel)
        .arg(QStringLiteral("00000"))
        .arg(value + 8388608, 6, 16, QLatin1Char('0'))
        .toUpper();
}

// A cycle's sample lines for channel 1: a flat baseline with one triangular peak per window,
// `height` codes tall; channel 2 stays flat. `samples` lines per channel.
QStringList CycleLines(int samples, int32_t height = 20000, int second = 6000) {
    QStringList lines{"BEGIN"};
    for (int k = 0; k < samples; ++k) {
        const int t = k * 100;
        int32_t v = 1000;
        for (const int centre : {3000, second}) {
            const int dist = std::abs(t - centre);
            if (dist < 500)
                v += height * (500 - dist) / 500;
        }
        lines << Sample(1, v) << Sample(2, -500);
    }
    lines << "END";
    return lines;
}

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramDirForTests(dir.path());
        run = std::make_unique<TRunControl>(
            TRunControl::TServices{
                &view, &timers, &receiver, &store,
                [this]() -> IInstrumentLink* { return haveLink ? &link : nullptr; }},
            TestSettings());
        view.run = run.get();
        view.SetupCompositionChart(run->CycleSettings);
        run->PauseFn = [] {};
        run->SleepFn = [](int) {};
    }
    void Start(TRunMode mode) {
        run->RunMode = mode;
        run->StartRun();
        link.commands.clear();
    }
    void Feed(const QStringList& lines) {
        for (const QString& l : lines)
            run->Handler().Add(l);
        run->Handler().ProcessLines();
    }
    // One line at a time, `ms` apart on the watchdog's clock, as a live link delivers them.
    void FeedTimed(const QStringList& lines, int ms) {
        for (const QString& l : lines) {
            timers.Advance(ms);
            Feed({l});
        }
    }

    // A fresh run with fresh fakes, for a table of cases in one test.
    void Renew() {
        run.reset();
        link = FakeLink{};
        timers = FakeTimers{};
        receiver = FakeReceiver{};
        store = FakeStore{};
        view = FakeView{};
        RunControlTest::SetUp();
    }

    QTemporaryDir dir;
    FakeLink link;
    FakeTimers timers;
    FakeReceiver receiver;
    FakeStore store;
    FakeView view;
    bool haveLink = true;
    std::unique_ptr<TRunControl> run;
};

TEST_F(RunControlTest, StartRun_WithoutLink_RefusesAndSendsNothing) {
    haveLink = false;
    run->RunMode = rmCyclic | rmStore | rmDeliver;
    try {
        run->StartRun();
        FAIL() << "a run without a link must not start";
    } catch (const TAppError& e) {
        EXPECT_TRUE(e.Message().startsWith("Невозможно запустить обработку  данных"));
    }
    EXPECT_TRUE(link.commands.isEmpty());
}

TEST_F(RunControlTest, StartRun_ConfiguresInstrumentAndArmsWatchdog) {
    run->RunMode = rmCyclic | rmStore | rmDeliver;
    run->StartRun();
    EXPECT_EQ(link.handler, &run->Handler());
    EXPECT_EQ(link.clears, 1);
    EXPECT_TRUE(timers.running);
    EXPECT_EQ(timers.timeOut, 5000);
    // The empty command, then the configuration sequence ending in START.
    ASSERT_GE(link.commands.size(), 10);
    EXPECT_EQ(link.commands.first(), "");
    EXPECT_TRUE(link.commands.contains("STOP"));
    EXPECT_TRUE(link.commands.contains(CycleCommand(TCycleMode::Cyclic, 10000)));
    EXPECT_EQ(link.commands.last(), "START");
    EXPECT_EQ(view.results, QStringList{"Состав..."});
    EXPECT_TRUE(view.HistoryTexts().contains("Циклический режим"));
}

TEST_F(RunControlTest, StartRun_AbsurdCycleTimeRefusedWithMessage) {
    for (const int gasOut : {-50000, 100000000}) {
        run->CycleSettings.GasOut = gasOut;
        run->RunMode = rmSingle | rmStore;
        EXPECT_THROW(run->StartRun(), TAppError) << gasOut;
    }
    EXPECT_TRUE(link.commands.isEmpty());
}

TEST_F(RunControlTest, OneBatchCycle_MeasuresPublishesStoresAndDraws) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed(CycleLines(100));
    EXPECT_FALSE(run->CycleActive);
    ASSERT_EQ(view.results.size(), 3);
    EXPECT_EQ(view.results[0], "Состав:");
    EXPECT_TRUE(view.results[1].startsWith("Метан : "));
    EXPECT_TRUE(view.results[2].startsWith("Этан : "));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run->Found[static_cast<size_t>(i)], 1);
        EXPECT_GT(run->Heights[static_cast<size_t>(i)], 15000);
        EXPECT_DOUBLE_EQ(run->Concentrations[static_cast<size_t>(i)],
                         0.001 * run->Heights[static_cast<size_t>(i)]);
        EXPECT_TRUE(view.results[i + 1].endsWith(
            FormatFixed(run->Concentrations[static_cast<size_t>(i)], 8, 5, QLocale()) + "%"));
    }
    ASSERT_EQ(receiver.calls.size(), 4);
    EXPECT_TRUE(receiver.calls[0].startsWith("Prepare 1 "));
    EXPECT_TRUE(receiver.calls[1].startsWith("Prepare 2 "));
    EXPECT_EQ(receiver.calls.mid(2), (QStringList{"Send", "Clear"}));
    ASSERT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(store.rows[0].start, run->CycleSettings.StartTime);
    EXPECT_EQ(store.rows[0].heights[0], run->Heights[0]);
    EXPECT_EQ(run->GasTable().FindArray(TRunControl::GasTimeArray)->Count(), 1);
    EXPECT_EQ(run->GasTable().FindArray(TRunControl::GasFirstArray)->Items(0).Value,
              run->Concentrations[0]);
    // Both curves of both channels are on the live chart, one point per sample.
    for (const int16_t a :
         {TRunControl::Integral1, TRunControl::Real1, TRunControl::Integral2, TRunControl::Real2})
        EXPECT_EQ(run->Data().FindArray(a)->Count(), 100) << a;
    EXPECT_EQ(view.echoes.last(), "END");
    // Waiting for the next cycle: one cycle time and the watchdog's own time at most.
    EXPECT_TRUE(timers.running);
    EXPECT_EQ(timers.timeOut, 10000 + 5000);
    EXPECT_EQ(view.closedOk, 0);
}

TEST_F(RunControlTest, CompositionAfterMissingCycles_BreaksItsCurves) {
    Start(rmCyclic | rmStore | rmDeliver);
    TChartTable& g = run->GasTable();
    TPointArray* times = g.FindArray(TRunControl::GasTimeArray);
    TPointArray* first = g.FindArray(TRunControl::GasFirstArray);
    // A point from ten minutes ago: with 11 s cycles, many are missing since.
    const double before = Now() - 10.0 / 1440;
    times->Add(before);
    first->Add(1);
    g.FindArray(TRunControl::GasFirstArray + 1)->Add(1);
    Feed(CycleLines(100));
    ASSERT_EQ(times->Count(), 3);
    EXPECT_TRUE(std::isnan(first->ValueAt(1)));
    EXPECT_TRUE(std::isnan(g.FindArray(TRunControl::GasFirstArray + 1)->ValueAt(1)));
    EXPECT_GT(times->ValueAt(1), before);
    EXPECT_LT(times->ValueAt(1), times->ValueAt(2));
    EXPECT_DOUBLE_EQ(first->ValueAt(2), run->Concentrations[0]);
    // The next cycle follows straight on: no break.
    Feed(CycleLines(100));
    EXPECT_EQ(times->Count(), 4);
    EXPECT_FALSE(std::isnan(first->ValueAt(3)));
}

TEST(CyclesMissing, MoreThanTwoCycleTimesApart) {
    THromoData d;
    d.GasOut = 100000;
    d.GasLoad = 1000;
    const double day = 86400000.0; // ms
    EXPECT_FALSE(TRunControl::CyclesMissing(1, 1 + 202000 / day, d));
    EXPECT_TRUE(TRunControl::CyclesMissing(1, 1 + 203000 / day, d));
    d.GasOut = 0; // no cycle time known: never a break
    d.GasLoad = 0;
    EXPECT_FALSE(TRunControl::CyclesMissing(1, 2, d));
}

TEST_F(RunControlTest, CycleEndingBeforeSecondWindow_PublishesOnlyTheFirst) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed(CycleLines(50)); // 5 s: the second window ends at 7 s
    EXPECT_EQ(run->Found[0], 1);
    EXPECT_EQ(run->Found[1], 0);
    EXPECT_EQ(view.results.size(), 2);
    EXPECT_EQ(receiver.calls.filter("Prepare").size(), 1);
    ASSERT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(store.rows[0].found[1], 0);
    EXPECT_EQ(run->GasTable().FindArray(TRunControl::GasFirstArray + 1)->Items(0).Value, 0.0);
}

TEST_F(RunControlTest, EndOrSamplesWhileIdle_DoNothing) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({Sample(1, 5), Sample(2, 7), "END"});
    EXPECT_EQ(run->Data().FindArray(TRunControl::Real1)->Count(), 0);
    EXPECT_TRUE(store.rows.empty());
    EXPECT_TRUE(receiver.calls.isEmpty());
    EXPECT_EQ(view.results, QStringList{"Состав..."});
}

TEST_F(RunControlTest, PowerUpMidCycle_AbandonsCycleAndReconfiguresAfterCycleTime) {
    Start(rmCyclic | rmStore | rmDeliver);
    QStringList lines = CycleLines(60);
    lines.removeLast();
    lines << "POWERON";
    Feed(lines);
    EXPECT_EQ(view.results, QStringList{"Состав:"});
    EXPECT_TRUE(store.rows.empty());
    EXPECT_TRUE(receiver.calls.isEmpty());
    EXPECT_FALSE(run->CycleActive);
    EXPECT_FALSE(run->Recovering);
    EXPECT_TRUE(view.labels[TRunLabel::WaitRestart]);
    EXPECT_EQ(view.powerUps, 1);
    EXPECT_TRUE(view.HistoryTexts().contains("Перезапуск"));
    EXPECT_EQ(timers.scheduledMs, 10000);
    link.commands.clear();
    timers.FireScheduled();
    EXPECT_TRUE(link.commands.contains("STOP"));
    EXPECT_EQ(link.commands.last(), "START");
    EXPECT_TRUE(timers.running);
    // An END that follows the power-up belongs to no cycle.
    Feed({"END"});
    EXPECT_TRUE(store.rows.empty());
    // The next cycle is normal and hides the waiting label.
    Feed(CycleLines(100));
    EXPECT_FALSE(view.labels[TRunLabel::WaitRestart]);
    EXPECT_EQ(store.rows.size(), 1u);
}

TEST_F(RunControlTest, SilentLink_PollsThenDropsLinesUntilNextBegin) {
    Start(rmCyclic | rmStore | rmDeliver);
    QStringList lines = CycleLines(30);
    lines.removeLast();
    Feed(lines);
    timers.FireTimeOut();
    EXPECT_TRUE(run->Recovering);
    EXPECT_EQ(run->RestartStage, 2);
    EXPECT_EQ(link.commands, (QStringList{"gettime", "RST"}));
    EXPECT_EQ(timers.scheduledMs, 5000);
    EXPECT_TRUE(view.HistoryTexts().contains("Таймаут"));
    EXPECT_TRUE(view.warningVisible);
    // Closed by the operator: the next poll shows the warning again.
    view.warningVisible = false;
    const int shown = view.linkLost;
    timers.FireScheduled();
    EXPECT_EQ(link.commands.count("gettime"), 2);
    EXPECT_EQ(view.linkLost, shown + 1);

    // The link speaks: the sample is dropped, a restart after one cycle is armed.
    const int before = run->Data().FindArray(TRunControl::Real1)->Count();
    Feed({Sample(1, 123)});
    EXPECT_EQ(run->RestartStage, 3);
    EXPECT_TRUE(view.labels[TRunLabel::WaitRestart]);
    EXPECT_EQ(run->Data().FindArray(TRunControl::Real1)->Count(), before);
    EXPECT_EQ(timers.scheduledMs, 10000);
    // Dropped lines leave that restart armed.
    Feed({Sample(2, 5), "TERM0A000000C801"});
    EXPECT_EQ(timers.scheduledMs, 10000);

    Feed(CycleLines(100));
    EXPECT_FALSE(run->Recovering);
    EXPECT_EQ(run->RestartStage, 0);
    EXPECT_FALSE(view.labels[TRunLabel::WaitRestart]);
    EXPECT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(timers.scheduledMs, -1);
}

TEST_F(RunControlTest, StageThreeFallback_RestartsWhenNoBoundaryComes) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({"BEGIN"});
    timers.FireTimeOut();
    Feed({Sample(1, 1), Sample(1, 2)});
    link.commands.clear();
    timers.FireScheduled(); // EndCycleAndRestart
    EXPECT_FALSE(run->Recovering);
    EXPECT_FALSE(run->CycleActive);
    EXPECT_TRUE(store.rows.empty());
    EXPECT_EQ(link.commands.last(), "START");
}

TEST_F(RunControlTest, BeginAsLastLineInStageThree_StartsCycleAndReturns) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({"BEGIN"});
    timers.FireTimeOut();
    Feed({Sample(1, 1), "BEGIN"});
    EXPECT_TRUE(run->CycleActive);
    EXPECT_FALSE(run->Recovering);
    EXPECT_EQ(run->Handler().Count(), 0);
    EXPECT_TRUE(timers.running);
    EXPECT_TRUE(store.rows.empty());
}

TEST_F(RunControlTest, SingleRun_EndInStageThreeReconfigures) {
    Start(rmSingle | rmStore);
    Feed({"BEGIN"});
    timers.FireTimeOut();
    link.commands.clear();
    Feed({Sample(1, 1), "END"});
    EXPECT_FALSE(run->Recovering);
    EXPECT_TRUE(store.rows.empty());
    EXPECT_TRUE(link.commands.contains(CycleCommand(TCycleMode::Single, 10000)));
}

TEST_F(RunControlTest, ReadyAfterEvery64thChannelOneLine) {
    Start(rmCyclic | rmStore | rmDeliver);
    QStringList lines{"BEGIN"};
    for (int k = 1; k <= 130; ++k)
        lines << Sample(1, k) << Sample(2, k);
    Feed(lines);
    EXPECT_EQ(link.commands, (QStringList{"Ready", "Ready"}));
    EXPECT_EQ(run->Channel1Count(), 130);
}

TEST_F(RunControlTest, FailingSend_WarnsAndBeepsThenClears) {
    receiver.sendResult = false;
    Start(rmCyclic | rmStore | rmDeliver);
    Feed(CycleLines(100));
    EXPECT_TRUE(view.labels[TRunLabel::Warning]);
    EXPECT_EQ(view.beeps, 1);
    EXPECT_TRUE(view.HistoryTexts().contains("Ошибка передачи данных"));
    EXPECT_EQ(receiver.calls.last(), "Clear");
    EXPECT_EQ(store.rows.size(), 1u);
    receiver.sendResult = true;
    Feed(CycleLines(100));
    EXPECT_FALSE(view.labels[TRunLabel::Warning]);
}

// What a control system learns through the optional calls: the components' names (again after
// a rename during the run), the cycle time of a cyclic run, the kind of each delivery, a failed
// delivery as a warning, and a silent link.
TEST_F(RunControlTest, ReceiverHearsNamesCycleTimeKindAndTheAnalysersState) {
    Start(rmCyclic | rmStore | rmDeliver);
    EXPECT_EQ(receiver.told, (QStringList{"Describe 1 Метан %", "Describe 2 Этан %",
                                          "SetCycleTime 10000", "SetState 0"}));
    receiver.told.clear();
    receiver.sendResult = false;
    Feed(CycleLines(100));
    EXPECT_EQ(receiver.told,
              (QStringList{QStringLiteral("SetKind %1").arg(OUTPUT_KIND_PROCESS), "Send",
                           QStringLiteral("SetState %1").arg(OUTPUT_STATE_WARNING)}));
    receiver.told.clear();
    run->RenameComponent(1, QStringLiteral("Этан-2"), run->CycleSettings.TimeWindow[1].Color);
    EXPECT_EQ(receiver.told, QStringList{"Describe 2 Этан-2 %"});
    receiver.told.clear();
    Feed({"BEGIN"});
    timers.FireTimeOut();
    ASSERT_FALSE(receiver.told.isEmpty());
    EXPECT_TRUE(receiver.told.last().startsWith("SetState "))
        << receiver.told.join(", ").toStdString();
    EXPECT_TRUE(receiver.told.last().section(' ', 1).toInt() & OUTPUT_STATE_LINK_LOST);
}

// Этан's top (window 5000..7000 ms) creeps to the last 10 % of its window (the smoother's one
// sample of delay puts 6800 at 6900): the third such cycle running warns, before that cycle is
// delivered; back in the middle clears.
TEST_F(RunControlTest, RetentionDrift_WarnsAfterThreeCyclesNearTheEdgeAndTellsThePlant) {
    Start(rmCyclic | rmStore | rmDeliver);
    const QString drift =
        QStringLiteral("SetState %1").arg(OUTPUT_STATE_DRIFT | OUTPUT_STATE_WARNING);
    for (const int centre : {6000, 6800, 6800}) {
        Feed(CycleLines(100, 20000, centre));
        EXPECT_TRUE(view.drifts.isEmpty());
    }
    receiver.told.clear();
    Feed(CycleLines(100, 20000, 6800));
    const QString text = QStringLiteral("Пик «Этан» смещается к концу окна");
    EXPECT_EQ(view.drifts, QStringList{text});
    EXPECT_EQ(view.HistoryTexts().filter(text).size(), 1);
    // The cycle that raised it is delivered with it.
    ASSERT_GE(receiver.told.size(), 2);
    EXPECT_EQ(receiver.told.indexOf(drift), 0) << receiver.told.join(", ").toStdString();
    EXPECT_LT(receiver.told.indexOf(drift), receiver.told.indexOf("Send"));
    ASSERT_EQ(store.peaks.size(), 4u);
    EXPECT_TRUE(store.peaks.back().Peaks[1].Found);
    EXPECT_GT(store.peaks.back().Peaks[1].Position, 0.9);
    EXPECT_TRUE(run->Drift().Any());

    // Standing: not told again.
    Feed(CycleLines(100, 20000, 6800));
    EXPECT_EQ(view.drifts.size(), 1);

    view.warningVisible = false; // the operator closed the window
    receiver.told.clear();
    Feed(CycleLines(100));
    EXPECT_EQ(view.HistoryTexts().filter(QStringLiteral("Пик «Этан» снова в середине окна")).size(),
              1);
    EXPECT_EQ(receiver.told.first(), QStringLiteral("SetState 0"));
    EXPECT_FALSE(run->Drift().Any());
}

TEST_F(RunControlTest, PeakDiagnosticsRefused_IsReportedAndTheRowStays) {
    store.failPeaks = true;
    Start(rmCyclic | rmStore | rmDeliver);
    Feed(CycleLines(100));
    EXPECT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(
        view.HistoryTexts().filter("Диагностика пиков не сохранена: database is locked").size(), 1);
    // The diagnostics of the last cycle are still the run's.
    EXPECT_TRUE(run->Peaks().Peaks[0].Found);
    EXPECT_NEAR(run->Peaks().Peaks[0].ApexTime, 3000, 100);
}

TEST_F(RunControlTest, ReferenceTestRun_DeliversMarkedAsSuchWithoutACycleTime) {
    Start(rmTestRun | rmCloseAfterCycle | rmStore | rmDeliver);
    EXPECT_TRUE(receiver.told.contains("SetCycleTime 0")) << receiver.told.join(", ").toStdString();
    receiver.told.clear();
    Feed(CycleLines(100));
    EXPECT_TRUE(receiver.told.contains(QStringLiteral("SetKind %1").arg(OUTPUT_KIND_REFERENCE)))
        << receiver.told.join(", ").toStdString();
}

TEST_F(RunControlTest, FailingStore_IsReportedAndRunGoesOn) {
    store.fail = true;
    Start(rmTestRun | rmCloseAfterCycle | rmStore | rmDeliver);
    Feed(CycleLines(100));
    EXPECT_TRUE(view.HistoryTexts().filter("disk I/O error").size() == 1);
    EXPECT_EQ(receiver.calls.filter("Send").size(), 1);
    EXPECT_EQ(run->GasTable().FindArray(TRunControl::GasTimeArray)->Count(), 1);
    EXPECT_EQ(view.closedOk, 1); // the test run still closes after its cycle
    store.fail = false;
}

// Each stored cycle tells the averages what it was: only a cyclic run's cycles are process
// cycles. Averages that cannot be kept are told and cost nothing else.
TEST_F(RunControlTest, StoredCycles_TellTheAveragesTheirKind) {
    const std::pair<TRunMode, TCycleKind> cases[] = {
        {rmCyclic | rmStore | rmDeliver, TCycleKind::Process},
        {rmTestRun | rmCloseAfterCycle | rmStore | rmDeliver, TCycleKind::Reference},
        {rmSingle | rmStore, TCycleKind::Single},
        {rmSingle | rmStore | rmCalibration, TCycleKind::Calibration},
    };
    for (const auto& [mode, kind] : cases) {
        SCOPED_TRACE(mode);
        store.kinds.clear();
        Start(mode);
        Feed(CycleLines(100));
        ASSERT_EQ(store.kinds.size(), 1u);
        EXPECT_EQ(store.kinds[0].first, run->CycleSettings.StartTime);
        EXPECT_EQ(store.kinds[0].second, kind);
    }
    store.failAverages = true;
    Start(rmCyclic | rmStore | rmDeliver);
    Feed(CycleLines(100));
    EXPECT_EQ(view.HistoryTexts().filter("Средние значения не сохранены: database is locked").size(),
              1);
    EXPECT_EQ(store.rows.size(), 5u);
}

// The periods a cycle closed go to the receiver as records, in order; a run that does not
// deliver its cycles does not deliver them either.
TEST_F(RunControlTest, ClosedPeriods_AreDeliveredAsRecords) {
    auto period = [](TPeriodKind kind, const char* start) {
        TAverage a;
        a.Period.Kind = kind;
        a.Period.Start = QDateTime::fromString(QString::fromLatin1(start), Qt::ISODate);
        a.Period.End = a.Period.Start.addSecs(3600);
        return a;
    };
    store.closing = {period(TPeriodKind::Hour, "2026-12-16T09:00:00+01:00"),
                     period(TPeriodKind::Day, "2026-12-15T10:00:00+01:00")};
    Start(rmCyclic | rmStore | rmDeliver);
    receiver.recordResult = false; // refused: each is told in the history
    receiver.records.clear();
    Feed(CycleLines(100));
    ASSERT_EQ(receiver.records.size(), 2u);
    EXPECT_EQ(receiver.records[0].first, OUTPUT_RECORD_AVERAGE);
    EXPECT_EQ(receiver.records[0].second,
              period(TPeriodKind::Hour, "2026-12-16T09:00:00+01:00").Json());
    EXPECT_EQ(receiver.records[1].second,
              period(TPeriodKind::Day, "2026-12-15T10:00:00+01:00").Json());
    EXPECT_EQ(view.HistoryTexts()
                  .filter("Средние значения (day, 2026-12-15T10:00:00+01:00) не переданы внешнему "
                          "приемнику")
                  .size(),
              1);

    store.closing = {period(TPeriodKind::Hour, "2026-12-16T10:00:00+01:00")};
    Start(rmSingle | rmStore);
    receiver.records.clear();
    Feed(CycleLines(100));
    EXPECT_TRUE(receiver.records.empty());
}

TEST_F(RunControlTest, RetroView_StoresAndDeliversButDoesNotDraw) {
    Start(rmCyclic | rmStore | rmDeliver);
    run->RetroView = true;
    Feed(CycleLines(100));
    EXPECT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(receiver.calls.filter("Send").size(), 1);
    EXPECT_EQ(run->GasTable().FindArray(TRunControl::GasTimeArray)->Count(), 0);
}

TEST_F(RunControlTest, CloseQueryAnswers) {
    struct Case {
        TCloseAnswer answer;
        bool closes;
        QStringList commands;
        bool exitAfter;
    };
    const Case cases[] = {
        {TCloseAnswer::Cancel, false, {}, false},
        {TCloseAnswer::Yes, false, {CycleCommand(TCycleMode::Single, 10000)}, true},
        {TCloseAnswer::No, true, {"Cycle00100", "STOP IT. NOW!"}, false},
    };
    for (const Case& c : cases) {
        Start(rmCyclic | rmStore | rmDeliver);
        Feed({"BEGIN"});
        view.answer = c.answer;
        EXPECT_EQ(run->CloseQuery(), c.closes);
        EXPECT_EQ(link.commands, c.commands);
        EXPECT_EQ(run->ExitAfterCycle, c.exitAfter);
        EXPECT_EQ(view.labels[TRunLabel::ExitIndicator], c.exitAfter);
    }
}

TEST_F(RunControlTest, CloseAfterYes_FinishesTheCycleThenClosesWithOk) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({"BEGIN"});
    view.answer = TCloseAnswer::Yes;
    EXPECT_FALSE(run->CloseQuery());
    QStringList rest = CycleLines(100);
    rest.removeFirst();
    Feed(rest);
    EXPECT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(view.closedOk, 1);
}

// A cycle whose END is lost on the way (garbage before it) while the instrument goes on
// sending its thermostat lines: those lines keep the link alive but not the cycle. The
// watchdog ends the cycle without a result instead of waiting for ever, the link is not
// taken for lost, and a close asked for at the cycle's end is answered.
TEST_F(RunControlTest, LostEndWhileThermostatLinesCome_EndsTheCycleWithoutAResult) {
    struct Case {
        const char* what;
        TRunMode mode;
        TCloseAnswer close; // asked mid-cycle; Cancel: not asked
        int closes;
        bool awaitsBegin;
    };
    const Case cases[] = {
        {"cyclic, exit asked at the cycle's end", rmCyclic | rmStore | rmDeliver,
         TCloseAnswer::Yes, 1, false},
        {"cyclic, no exit asked", rmCyclic | rmStore | rmDeliver, TCloseAnswer::Cancel, 0, true},
        {"single", rmSingle | rmStore, TCloseAnswer::Cancel, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.closedOk = 0;
        view.history.clear();
        store.rows.clear();
        Start(c.mode);
        QStringList lines = CycleLines(100);
        lines.last() = QStringLiteral("\x07#END"); // the garbage makes it an unknown line
        Feed(lines.mid(0, 50));
        view.answer = c.close;
        run->CloseQuery();
        FeedTimed(lines.mid(50), 10);
        // The thermostat goes on reporting, a line every few seconds, for longer than the
        // watchdog's interval (5 s) and less than a cycle and its slack (10 s + 5 s).
        FeedTimed(QStringList(3, QStringLiteral("TERM25800000A001")), 3000);
        EXPECT_FALSE(run->CycleActive);
        EXPECT_FALSE(run->Recovering);
        EXPECT_TRUE(store.rows.empty());
        EXPECT_TRUE(view.HistoryTexts().contains(RunTexts::EndLost));
        EXPECT_FALSE(view.HistoryTexts().contains(RunTexts::TimeOut));
        EXPECT_EQ(view.closedOk, c.closes);
        EXPECT_EQ(timers.running, c.awaitsBegin);
        if (c.awaitsBegin) {
            // The next cycle comes and is measured as usual.
            Feed(CycleLines(100));
            EXPECT_EQ(store.rows.size(), 1u);
        }
    }
}

// The instrument took no START (the configuration was lost on the way) and only its thermostat
// speaks: the run does not wait for ever for a first cycle; it finds the link lost and polls.
TEST_F(RunControlTest, NoBeginAfterTheConfiguration_ThermostatLinesDoNotHideIt) {
    Start(rmCyclic | rmStore | rmDeliver);
    ASSERT_TRUE(timers.running);
    // The watchdog's interval (5 s) passes with thermostat lines only.
    FeedTimed(QStringList(2, QStringLiteral("TERM25800000A001")), 3000);
    EXPECT_TRUE(run->Recovering);
    EXPECT_TRUE(view.HistoryTexts().contains(RunTexts::TimeOut));
    EXPECT_EQ(link.commands, (QStringList{"gettime", "RST"}));
}

// A link that says nothing at all mid-cycle is still a silent link.
TEST_F(RunControlTest, NothingAtAllMidCycle_IsATimeOut) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed(CycleLines(100).mid(0, 50));
    timers.Advance(timers.timeOut);
    EXPECT_TRUE(run->Recovering);
    EXPECT_TRUE(view.HistoryTexts().contains(RunTexts::TimeOut));
    EXPECT_FALSE(view.HistoryTexts().contains(RunTexts::EndLost));
}

TEST_F(RunControlTest, FastExitAndPlainExitHistory) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({"BEGIN"});
    view.answer = TCloseAnswer::No;
    ASSERT_TRUE(run->CloseQuery());
    link.commands.clear();
    run->FormClose();
    EXPECT_EQ(view.HistoryTexts().last(), "Быстрый выход");
    EXPECT_EQ(link.commands, (QStringList{"Cycle00100", "STOP IT. NOW!"}));
    EXPECT_EQ(link.handler, nullptr);
    EXPECT_FALSE(timers.running);

    Start(rmSingle | rmStore);
    ASSERT_TRUE(run->CloseQuery());
    run->FormClose();
    EXPECT_EQ(view.HistoryTexts().last(), "Выход");
}

TEST_F(RunControlTest, ClosedWhileTheRunStarts_SendsNoConfiguration) {
    bool closed = false;
    view.onEvents = [&] {
        if (!closed && run->CloseQuery()) {
            closed = true;
            run->FormClose();
        }
    };
    run->RunMode = rmCyclic | rmStore | rmDeliver;
    run->StartRun();
    EXPECT_TRUE(closed);
    EXPECT_EQ(link.handler, nullptr);
    EXPECT_FALSE(link.commands.contains("START"));
    EXPECT_FALSE(timers.running);
}

TEST_F(RunControlTest, ClosedWhileALineIsHandled_TheLinesLeftInTheBatchAreDropped) {
    // "Выход" pressed while the events after the END line are served; the instrument's next
    // BEGIN and samples already wait in the same batch.
    Start(rmCyclic | rmStore | rmDeliver);
    bool closed = false;
    view.onEvents = [&] {
        if (!closed && store.rows.size() == 1 && run->CloseQuery()) {
            closed = true;
            run->FormClose();
        }
    };
    QStringList lines = CycleLines(100);
    lines << "BEGIN" << Sample(1, 1000) << Sample(2, -500);
    Feed(lines);
    ASSERT_TRUE(closed);
    EXPECT_FALSE(run->CycleActive);
    EXPECT_FALSE(timers.running);
    EXPECT_EQ(run->Handler().Count(), 0);
    // The closed run's last cycle stays on the chart for the operator to look at and copy.
    EXPECT_EQ(run->Data().FindArray(TRunControl::Integral1)->Count(), 100);
    EXPECT_EQ(view.HistoryTexts().last(), "Выход");
}

TEST_F(RunControlTest, ViewOnlyClose_NoHistoryButClosingCommands) {
    link.handler = reinterpret_cast<TPimpka*>(&link); // some earlier handler
    run->RunMode = rmViewOnly;
    run->StartRun();
    EXPECT_EQ(link.handler, nullptr);
    EXPECT_TRUE(link.commands.isEmpty());
    const int lines = static_cast<int>(view.history.size());
    EXPECT_TRUE(run->CloseQuery());
    run->FormClose();
    EXPECT_EQ(view.history.size(), lines);
    EXPECT_EQ(link.commands,
              (QStringList{"Cycle00100", "STOP IT. NOW!", "Cycle00100", "STOP IT. NOW!"}));
    // Nor can the terminal send in this mode.
    link.commands.clear();
    run->SendTerminal("start");
    EXPECT_TRUE(link.commands.isEmpty());
}

TEST_F(RunControlTest, BadSampleLines_LogTheirTextAndKeepTheLastGoodValue) {
    struct Case {
        QString line;
        QString logged;
        int channel;
    };
    const Case cases[] = {
        {"ADC10000080000", "ADC10000080000", 1},   // 14 characters
        {"ADCX00000800010", "ADCX00000800010", 1}, // no channel digit
        {"ADC300000800010", "800010", 1},          // channel 3
        {"ADC200000GG0010", "GG0010", 2},          // not hexadecimal
        {"ADC20000080001012", "80001012", 2},      // 17 characters, good
    };
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({"BEGIN", Sample(1, 77), Sample(2, 55)});
    const int start = static_cast<int>(view.history.size());
    int bad = 0;
    for (const Case& c : cases) {
        const int before = static_cast<int>(view.history.size());
        Feed({c.line});
        const bool good = c.line.size() == 17;
        EXPECT_EQ(view.labels[TRunLabel::ErrorWarn], !good) << c.line.toStdString();
        if (good) {
            EXPECT_EQ(view.history.size(), before);
            EXPECT_EQ(run->CurrentValue(2), 16);
        } else {
            // Faults in a row stand as one line: the newest, with their count.
            ++bad;
            ASSERT_EQ(view.history.size(), start + 1) << c.line.toStdString();
            const QString expected = "Фиксация протокола(" + c.logged + ")";
            if (bad == 1)
                EXPECT_EQ(view.HistoryTexts().last(), expected);
            else
                EXPECT_TRUE(view.HistoryTexts().last().startsWith(
                    expected + QStringLiteral(" (%1 %2 подряд, с ")
                                   .arg(bad)
                                   .arg(bad % 10 >= 2 && bad % 10 <= 4 && bad / 10 != 1
                                            ? QStringLiteral("раза")
                                            : QStringLiteral("раз"))))
                    << view.history.last().toStdString();
            EXPECT_EQ(run->CurrentValue(c.channel), c.channel == 1 ? 77 : 55);
        }
    }
    // Three lines counted against channel 1 besides its good one.
    EXPECT_EQ(run->Channel1Count(), 4);
}

TEST(RussianPluralTest, FormFollowsTheLastTwoDigits) {
    const QString one = "раз", few = "раза", many = "раз_";
    const struct {
        int64_t n;
        const QString& form;
    } cases[] = {{0, many},        {1, one},   {2, few},   {4, few},    {5, many},
                 {11, many},       {12, many}, {14, many}, {19, many},  {21, one},
                 {22, few},        {25, many}, {101, one}, {111, many}, {112, many},
                 {122, few},       {-1, one},  {-3, few},  {-12, many}, {INT64_MAX, many},
                 {INT64_MIN, many}};
    for (const auto& c : cases)
        EXPECT_EQ(RussianPlural(c.n, one, few, many), c.form) << c.n;
}

// The history's count of a repeated line and the refusals' counts read as Russian does.
TEST_F(RunControlTest, CountsInTexts_TakeTheirNounsPluralForm) {
    receiver.sendResult = false;
    Start(rmCyclic | rmStore | rmDeliver);
    const struct {
        int repeats;
        const char* text;
    } cases[] = {{2, "(2 раза подряд"}, {5, "(5 раз подряд"}};
    int fed = 0;
    for (const auto& c : cases) {
        while (fed < c.repeats) {
            Feed(CycleLines(100));
            ++fed;
        }
        EXPECT_TRUE(view.HistoryTexts().last().contains(QString::fromUtf8(c.text)))
            << view.HistoryTexts().last().toStdString();
    }
}

TEST_F(RunControlTest, RepeatedMessage_StandsAsOneLineWithItsCount) {
    receiver.sendResult = false;
    Start(rmCyclic | rmStore | rmDeliver);
    for (int k = 0; k < 3; ++k)
        Feed(CycleLines(100));
    QStringList texts = view.HistoryTexts();
    EXPECT_EQ(texts.filter("Ошибка передачи данных").size(), 1);
    EXPECT_TRUE(texts.last().startsWith("Ошибка передачи данных (3 раза подряд, с "))
        << texts.last().toStdString();
    // Another message in between starts the count afresh.
    run->AddHistory("Коррекция времени");
    Feed(CycleLines(100));
    texts = view.HistoryTexts();
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{"Коррекция времени", "Ошибка передачи данных"}));
}

TEST_F(RunControlTest, VoltageDisplay) {
    struct Case {
        int gain;
        int32_t value;
        QString text;
    };
    const Case cases[] = {{0, 8388608, "2500"},   {3, 8388608, "312"}, {0, 8388609, ""},
                          {0, -8388608, "-2500"}, {1, -1000, "0"},     {0, 3355, "0"},
                          {0, 3356, "1"}};
    for (const Case& c : cases) {
        run->WorkSettings.Force[1] = static_cast<uint8_t>(c.gain);
        EXPECT_EQ(run->ShowVoltage(c.value), c.text) << c.gain << " " << c.value;
    }
}

TEST_F(RunControlTest, DisplayWorkOncePerBatch) {
    Start(rmCyclic | rmStore | rmDeliver);
    view.tracking = true;
    QStringList lines{"BEGIN"};
    for (int k = 0; k < 10; ++k)
        lines << Sample(1, 4000 + k);
    Feed(lines);
    ASSERT_EQ(view.tracked.size(), 1u);
    EXPECT_EQ(view.tracked[0].first, 4009);
    EXPECT_DOUBLE_EQ(view.tracked[0].second, 0.9); // the tenth sample, 100 ms apart
    EXPECT_EQ(view.voltage, "1");
}

TEST_F(RunControlTest, Thermostat_ShowsWhatDecodes) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({"TERM0A000000"
          "8001"});
    EXPECT_EQ(view.temperature, FormatFixed(10, 4, 2, QLocale()));
    EXPECT_EQ(view.heater, "50% On");
    view.heater = "kept";
    Feed({"TERM0B000000ZZ01"});
    EXPECT_EQ(view.temperature, FormatFixed(11, 4, 2, QLocale()));
    EXPECT_EQ(view.heater, "kept");
}

TEST_F(RunControlTest, CalibrationSeries_StartsAnotherCycleUntilAccepted) {
    int calls = 0;
    run->OnCalibrationCycle = [&](double h) {
        EXPECT_GT(h, 0);
        return ++calls == 2;
    };
    Start(rmCalibration | rmSingle | rmRepeatUntilStable);
    EXPECT_TRUE(view.okVisible);
    EXPECT_FALSE(view.okEnabled);
    Feed(CycleLines(100));
    EXPECT_EQ(link.commands.filter(QRegularExpression("^Start$")).size(), 1);
    EXPECT_FALSE(view.okEnabled);
    Feed(CycleLines(100));
    EXPECT_TRUE(view.okEnabled);
    EXPECT_FALSE(run->RunMode & rmRepeatUntilStable);
    Feed(CycleLines(100));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(store.rows.empty());
}

TEST_F(RunControlTest, CalibrationCloseRequested_SkipsTheSeriesStep) {
    int calls = 0;
    run->OnCalibrationCycle = [&](double) {
        ++calls;
        return false;
    };
    Start(rmCalibration | rmSingle | rmRepeatUntilStable);
    Feed({"BEGIN"});
    view.answer = TCloseAnswer::Yes;
    run->CloseQuery();
    QStringList rest = CycleLines(100);
    rest.removeFirst();
    Feed(rest);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(view.okEnabled);
    EXPECT_EQ(view.closedOk, 1);
}

TEST_F(RunControlTest, Recount_RestoresChannelOneFromItsIntegralCurve) {
    Start(rmCyclic | rmStore | rmDeliver);
    Feed({"BEGIN", Sample(1, 100), Sample(1, 300), Sample(1, 600), Sample(1, 1000)});
    TPointArray* integral = run->Data().FindArray(TRunControl::Integral1);
    TPointArray* real = run->Data().FindArray(TRunControl::Real1);
    const double last = real->Items(3).Value;
    run->Recount(2);
    const double c = 0.1 * 2, a = 1 + c / 2, b = 1 - c / 2;
    EXPECT_DOUBLE_EQ(real->Items(0).Value, integral->Items(0).Value * a / c);
    EXPECT_DOUBLE_EQ(real->Items(1).Value,
                     (integral->Items(1).Value * a - integral->Items(0).Value * b) / c);
    EXPECT_EQ(real->Items(3).Value, last); // the last two points stay

    // Two points: nothing to do.
    Feed({"BEGIN", Sample(1, 100), Sample(1, 300)});
    const double r0 = real->Items(0).Value;
    run->Recount(2);
    EXPECT_EQ(real->Items(0).Value, r0);
}

TEST_F(RunControlTest, MoreComponentsThanTheChartWasBuiltFor_RebuildsIt) {
    run->CycleSettings.Count = 3;
    run->CycleSettings.TimeWindow[2] = run->CycleSettings.TimeWindow[1];
    Start(rmCyclic | rmStore | rmDeliver);
    EXPECT_EQ(view.compositionSetups, 2);
    Feed(CycleLines(100));
    EXPECT_EQ(run->GasTable().FindArray(TRunControl::GasFirstArray + 2)->Count(), 1);
}

TEST_F(RunControlTest, TerminalSendsUpperCaseAndResetPulsesDtr) {
    Start(rmCyclic | rmStore | rmDeliver);
    run->SendTerminal("stop it");
    run->SendTerminal("");
    EXPECT_EQ(link.commands, (QStringList{"STOP IT", ""}));
    run->ResetInstrument();
    EXPECT_EQ(link.dtr, QStringList{"clear"});
    timers.pulseSecond();
    EXPECT_EQ(link.dtr, (QStringList{"clear", "set"}));
}

TEST_F(RunControlTest, ListLimits_OneLinePerWindowWithoutStamp) {
    Start(rmCyclic | rmStore | rmDeliver);
    const int before = static_cast<int>(view.history.size());
    run->ListLimits();
    ASSERT_EQ(view.history.size(), before + 2);
    EXPECT_TRUE(view.history[before].startsWith("0: "));
    EXPECT_TRUE(view.history[before + 1].startsWith("1: "));
    EXPECT_TRUE(view.history[before].contains(" - "));
}

TEST_F(RunControlTest, CycleLongerThanBuffer_SaysSoOnceAndStopsTheCurve) {
    run->CycleSettings.GasOut = MaxSamples * 100; // fits; the instrument sends more
    Start(rmCyclic | rmStore | rmDeliver);
    QStringList lines{"BEGIN"};
    for (int k = 0; k < MaxSamples + 10; ++k)
        lines << Sample(1, k % 1000);
    Feed(lines);
    EXPECT_EQ(view.HistoryTexts().filter("буфера").size(), 1);
    EXPECT_EQ(run->Data().FindArray(TRunControl::Real1)->Count(), MaxSamples);
    EXPECT_EQ(run->Detector(1).Dropped, 10);
}

TEST_F(RunControlTest, CycleLongerThanTheWatchdog_EveryLineKeepsItQuiet) {
    run->CycleSettings.TimeOut = 1000; // a tenth of the 10 s cycle
    Start(rmCyclic | rmStore | rmDeliver);
    FeedTimed(CycleLines(100), 50);
    FeedTimed(CycleLines(100), 50);
    EXPECT_FALSE(view.HistoryTexts().contains("Таймаут")) << view.history.join('\n').toStdString();
    EXPECT_FALSE(run->Recovering);
    EXPECT_EQ(store.rows.size(), 2u);
}

TEST_F(RunControlTest, SilenceAfterEnd_RecoveredWhereTheInstrumentIsExpectedToSpeak) {
    const struct {
        const char* what;
        TRunMode mode;
        bool seriesGoesOn;
        bool expectTimeOut;
    } cases[] = {
        {"cyclic", rmCyclic | rmStore | rmDeliver, false, true},
        {"single, waiting for the operator", rmSingle | rmStore, false, false},
        {"calibration series, next start sent", rmCalibration | rmSingle | rmRepeatUntilStable,
         true, true},
        {"calibration series accepted", rmCalibration | rmSingle | rmRepeatUntilStable, false,
         false},
    };
    for (const auto& c : cases) {
        view = FakeView{};
        timers = FakeTimers{};
        link = FakeLink{};
        SetUp();
        const bool goesOn = c.seriesGoesOn;
        run->OnCalibrationCycle = [goesOn](double) { return !goesOn; };
        Start(c.mode);
        FeedTimed(CycleLines(100), 50);
        ASSERT_FALSE(run->CycleActive) << c.what;
        link.commands.clear();
        // The next cycle may take one cycle time plus the watchdog's time to begin; thermostat
        // lines meanwhile do not hold the watchdog off.
        for (int k = 0; k < 14; ++k) {
            timers.Advance(1000);
            Feed({"TERM0A0000008001"});
        }
        timers.Advance(999);
        EXPECT_FALSE(view.HistoryTexts().contains("Таймаут")) << c.what;
        timers.Advance(1);
        timers.Advance(60000);
        EXPECT_EQ(view.HistoryTexts().contains("Таймаут"), c.expectTimeOut) << c.what;
        EXPECT_EQ(run->Recovering, c.expectTimeOut) << c.what;
        EXPECT_EQ(link.commands.contains(Cmd::GetTime), c.expectTimeOut) << c.what;
        EXPECT_EQ(view.linkLost > 0, c.expectTimeOut) << c.what;
    }
}

TEST_F(RunControlTest, StartRun_CycleLongerThanTheChannelBufferRefused) {
    // 100 ms samples: 16384 samples fill the buffer exactly.
    const struct {
        int gasOut;
        bool starts;
        const char* count; // the samples with their noun in its form
    } cases[] = {{MaxSamples * 100, true, ""},
                 {MaxSamples * 100 + 100, false, "16385 отсчётов на канал"},
                 {MaxSamples * 100 + 1700, false, "16401 отсчёт на канал"},
                 {MaxSamples * 100 + 1800, false, "16402 отсчёта на канал"},
                 {MaxSamples * 100 + 2700, false, "16411 отсчётов на канал"}};
    for (const auto& c : cases) {
        run->CycleSettings.GasOut = c.gasOut;
        run->RunMode = rmCyclic | rmStore;
        link.commands.clear();
        try {
            run->StartRun();
            EXPECT_TRUE(c.starts) << c.gasOut;
        } catch (const TAppError& e) {
            EXPECT_FALSE(c.starts) << c.gasOut;
            EXPECT_TRUE(e.Message().contains("16384")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.count)))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith("Невозможно запустить обработку данных"));
            EXPECT_TRUE(link.commands.isEmpty());
        }
    }
}

TEST_F(RunControlTest, CompositionChart_FollowsTheComponentsAndKeepsCurvesWithTheirTimes) {
    const auto points = [&](int16_t array) {
        const TPointArray* a = run->GasTable().FindArray(array);
        return a ? a->Count() : -1;
    };
    const int16_t times = TRunControl::GasTimeArray, first = TRunControl::GasFirstArray;
    const int16_t second = TRunControl::GasFirstArray + 1;
    Start(rmCyclic | rmStore);
    Feed(CycleLines(100));
    Start(rmCyclic | rmStore);
    Feed(CycleLines(100));
    EXPECT_EQ(view.compositionSetups, 1); // the same components: the same chart, its history kept
    EXPECT_EQ(points(times), 2);

    run->CycleSettings.TimeWindow[1].Color = 0x0000FF;
    Start(rmCyclic | rmStore);
    EXPECT_EQ(view.compositionSetups, 2) << "a new colour";
    run->CycleSettings.TimeWindow[1].Name = "Этилен";
    Start(rmCyclic | rmStore);
    EXPECT_EQ(view.compositionSetups, 3) << "a new name";
    EXPECT_EQ(points(times), 2);

    run->CycleSettings.Count = 1;
    Start(rmCyclic | rmStore);
    EXPECT_EQ(view.compositionSetups, 4) << "fewer components";
    Feed(CycleLines(100));
    EXPECT_EQ(points(times), 3);
    EXPECT_EQ(points(first), 3);

    // The second component back: its curve would start at the oldest time; the history
    // starts afresh with the run instead, every curve with its own times.
    run->CycleSettings.Count = 2;
    Start(rmCyclic | rmStore);
    EXPECT_EQ(view.compositionSetups, 5) << "more components";
    Feed(CycleLines(100));
    EXPECT_EQ(points(times), 1);
    EXPECT_EQ(points(first), 1);
    EXPECT_EQ(points(second), 1);
}

} // namespace

// The wall clock the run reads for its times of day, stepped by the test; the watchdog keeps
// the fake timers' own clock, as the real one keeps the monotonic clock.
class RunClockTest : public RunControlTest {
protected:
    void SetUp() override {
        RunControlTest::SetUp();
        SetClockForTests([this] { return wall; });
    }
    void TearDown() override { SetClockForTests({}); }
    static qint64 Ms(TDateTime t) { return std::llround(t * 86400000.0); }
    QDateTime wall = QDateTime(QDate(2026, 10, 25), QTime(2, 30));
};

// Steps of the wall clock between two cycles: NTP correcting by minutes either way, the
// autumn hour, and a step back onto the very millisecond the previous cycle began. Each
// cycle gives its own row under its own start; the watchdog is neither fired nor starved by
// the step; the history tells the step once.
TEST_F(RunClockTest, WallClockStepsBetweenCycles_EachCycleKeepsItsOwnStartAndTheWatchdogItsTime) {
    struct Case {
        const char* name;
        qint64 stepMs;
        const char* told; // the history line's start, or null where nothing is told
    };
    const Case cases[] = {
        {"forward 7 minutes", 7 * 60000, "Часы компьютера переведены вперёд на 420 с"},
        {"back 7 minutes", -7 * 60000, "Часы компьютера переведены назад на 420 с"},
        {"back one hour", -3600000, "Часы компьютера переведены назад на 3600 с"},
        {"back onto the previous start", 0, nullptr},
        {"a second on, as a clock runs", 1000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        wall = QDateTime(QDate(2026, 10, 25), QTime(2, 30));
        Start(rmCyclic | rmStore | rmDeliver);
        Feed(CycleLines(100));
        ASSERT_EQ(store.rows.size(), 1u);
        // The previous cycle's start read again: two cycles begun in the same millisecond.
        if (std::string(c.name) != "back onto the previous start")
            wall = wall.addMSecs(c.stepMs);
        const int64_t deadline = timers.deadline;
        timers.Advance(1000);
        Feed(CycleLines(100));
        ASSERT_EQ(store.rows.size(), 2u);
        EXPECT_NE(Ms(store.rows[0].start), Ms(store.rows[1].start));
        // The second row is where the clock put it (within the millisecond a repeat moves it).
        EXPECT_NEAR(double(Ms(store.rows[1].start)), double(Ms(ToDateTime(wall))), 1.0);
        EXPECT_TRUE(timers.running);
        EXPECT_GT(timers.deadline, deadline); // every line restarted it on its own clock
        EXPECT_FALSE(view.HistoryTexts().contains("Таймаут"));
        const QStringList told = view.HistoryTexts().filter("Часы компьютера");
        if (c.told) {
            ASSERT_EQ(told.size(), 1) << view.history.join('\n').toStdString();
            EXPECT_EQ(told[0], QString::fromUtf8(c.told));
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        }
        // Silence after the step still runs the watchdog out, exactly on its own clock.
        timers.Advance(timers.deadline - timers.now - 1);
        EXPECT_FALSE(view.HistoryTexts().contains("Таймаут"));
        timers.Advance(1);
        EXPECT_TRUE(view.HistoryTexts().contains("Таймаут"));
    }
}

// Repeated steps back onto the same moment never give two cycles one start.
TEST_F(RunClockTest, ClockHeldStill_StartsStayDistinct) {
    Start(rmCyclic | rmStore | rmDeliver);
    for (int i = 0; i < 5; ++i)
        Feed(CycleLines(100));
    ASSERT_EQ(store.rows.size(), 5u);
    std::set<qint64> starts;
    for (const auto& r : store.rows)
        starts.insert(Ms(r.start));
    EXPECT_EQ(starts.size(), 5u);
}

// The port came back after it had vanished (the watchdog had run out and the run was polling
// a dead line): the half cycle is dropped, the polling stops, the instrument is configured
// again at once and the next cycle is stored. The same when the port blinked between two
// lines, before the watchdog noticed anything.
TEST_F(RunControlTest, PortReopened_ConfiguresAgainAndTheNextCycleIsStored) {
    for (const bool silentFirst : {true, false}) {
        SCOPED_TRACE(silentFirst ? "after the watchdog" : "before the watchdog");
        Renew();
        Start(rmCyclic | rmStore | rmDeliver);
        QStringList half = CycleLines(40);
        half.erase(half.begin() + 30, half.end());
        Feed(half);
        if (silentFirst)
            timers.FireTimeOut();
        link.commands.clear();
        run->Handler().LinkReopened(QStringLiteral("/dev/ttyUSB0"));
        EXPECT_TRUE(view.HistoryTexts().contains(
            "Порт /dev/ttyUSB0 снова открыт, прибор настраивается заново"))
            << view.history.join('\n').toStdString();
        EXPECT_TRUE(link.commands.contains("STOP"));
        EXPECT_EQ(link.commands.value(link.commands.size() - 1), "START");
        EXPECT_EQ(timers.scheduledMs, -1); // no more polling
        EXPECT_TRUE(timers.running);
        EXPECT_FALSE(run->CycleActive);
        Feed({"END"}); // the end of the dropped cycle, if it comes
        EXPECT_TRUE(store.rows.empty());
        Feed(CycleLines(100));
        EXPECT_EQ(store.rows.size(), 1u);
        EXPECT_FALSE(run->Recovering);
    }
}
