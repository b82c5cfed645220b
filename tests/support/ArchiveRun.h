// A headless run wired to the real storage: the run logic with the storage service's Gass
// table and the signal archive in a temporary program directory, and synthetic chromatogram
// lines to feed it. For tests and benchmarks of the signal archive.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include "analysis/StoredSignal.h"
#include "run/RunControl.h"
#include "settings/DateTime.h"
#include "storage/DbTime.h"
#include "storage/Service.h"
#include "storage/SignalArchive.h"
#include "support/ProgramDir.h"
#include "support/QuietRunView.h"

namespace archive_test {

// Instrument link that drops every command and keeps no handler, so lines reach the run only
// through TArchiveRun::Feed.
struct TNoLink : IInstrumentLink {
    void SendCommand(const QString&) override {}
    void ClearInput() override {}
    void SetHandler(TPimpka*) override {}
    void SetDTR() override {}
    void ClearDTR() override {}
};

// Run timers that store no action and start nothing, so no watchdog or scheduled call ever fires
// and the run moves only as lines are fed.
struct TNoTimers : IRunTimers {
    void SetOnTimeOut(TAction) override {}
    void SetTimeOut(int) override {}
    void StartTimeOut() override {}
    void StopTimeOut() override {}
    void KickTimeOut() override {}
    void ScheduleCall(int, TAction) override {}
    void CancelCall() override {}
    void PulseCall(TAction, TAction) override {}
};

// The window as far as the archive cares: the history lines.
struct THistoryView : TQuietRunView {
    QStringList history;
    void AppendHistory(const QString& line) override { history << line; }
    // Counts history lines that contain `part` at least once, not the occurrences: lines "a b a"
    // and "c" with part "a" give 1.
    int Count(const QString& part) const {
        int n = 0;
        for (const QString& h : history)
            n += h.contains(part) ? 1 : 0;
        return n;
    }
};

struct TStoreOnService : IResultStore {
    explicit TStoreOnService(TService& s) : s_(s) {}
    void StoreResult(const THromoData& d, const std::array<int, MaxComponents>& found,
                     const std::array<double, MaxComponents>& heights,
                     const std::array<double, MaxComponents>& conc) override {
        s_.StoreResult(d, found, heights, conc);
    }
    TService& s_;
};

struct TArchiveOnService : ISignalArchive {
    // Opens the archive on the service's own connection name and file. It relies on `service`
    // being declared before `archive` in TArchiveRun, since members are constructed in declaration
    // order.
    explicit TArchiveOnService(TService& s) : archive(s.ConnectionName(), s.FileName()) {}
    void StoreSignal(TDateTime start, const QByteArray& signal) override {
        archive.StoreSignal(start, signal);
    }
    // Each step prunes against the current time from Now().
    void PruneStep() override { archive.PruneStep(Now()); }
    TSignalArchive archive;
};

// The demo instrument's converter: 5.4 samples per second (a period of 185.185... ms).
inline THromoData DemoSettings() {
    THromoData d;
    d.Sourse = "ttyArchive";
    d.Steps = 0;
    d.Filter = 2000;
    d.QuartzHertz = 11059200;
    d.Multiplaer = 8;
    d.GasOut = 60000;
    d.GasLoad = 1000;
    d.TimeOut = 5000;
    d.RelaxTime = 1000;
    d.GasExChg = 0.35f;
    d.RangeIn = 3;
    d.RangeOut = 5;
    d.Min = -100;
    d.Max = 100;
    d.Force = {0, 0, 0};
    d.CalibrCount = 3;
    // Every channel kind: both channels, both signals, both baselines.
    d.Count = 8;
    // Slot is i % 4, so channels i and i + 4 share a window: i = 5 gives slot 1, a window of 18000
    // to 26000. Calibration coefficients grow with i + 1.
    for (int i = 0; i < 8; ++i) {
        auto& w = d.TimeWindow[static_cast<size_t>(i)];
        w.Channel = i;
        const int slot = i % 4;
        w.WStart = 6000 + slot * 12000;
        w.WStop = w.WStart + 8000;
        w.Name = QStringLiteral("Компонент %1").arg(i + 1);
        d.Calibr[static_cast<size_t>(i)][0] = TCalibrPart{0.00013 * (i + 1), 0.01, 2000};
        d.Calibr[static_cast<size_t>(i)][1] = TCalibrPart{0.00011 * (i + 1), 0.4, 20000};
        d.Calibr[static_cast<size_t>(i)][2] = TCalibrPart{0.0001 * (i + 1), -0.3, 200000};
    }
    return d;
}

// The value is offset by 8388608 and written as six zero-padded hex digits, so -8388608 to 8388607
// fit exactly. Channel 1, value 0 gives "ADC100000800000".
inline QString SampleLine(int channel, int32_t value) {
    return QStringLiteral("ADC%1%2%3")
        .arg(channel)
        .arg(QStringLiteral("00000"))
        .arg(value + 8388608, 6, 16, QLatin1Char('0'))
        .toUpper();
}

// One cycle of `samples` samples per channel: a drifting, noisy baseline with a peak in the
// middle of each window slot, heights varying from cycle to cycle.
inline QStringList CycleLines(std::mt19937& rng, int samples, double period) {
    std::normal_distribution<double> noise(0, 25);
    std::uniform_real_distribution<double> height(3000, 60000);
    std::uniform_real_distribution<double> shift(-800, 800);
    std::array<std::array<double, 4>, 2> h{}, c{};
    for (auto& ch : h)
        for (double& x : ch)
            x = height(rng);
    // Peak centres fall at 10000 + 12000 k, shifted by up to 800, which keeps them inside window
    // slot k (6000 + 12000 k, 8000 wide).
    for (auto& ch : c)
        for (size_t k = 0; k < ch.size(); ++k)
            ch[k] = 10000 + 12000.0 * static_cast<double>(k) + shift(rng);
    QStringList lines{QStringLiteral("BEGIN")};
    for (int k = 0; k < samples; ++k) {
        const double t = k * period;
        for (int ch = 0; ch < 2; ++ch) {
            // The baseline is 20000, plus 400 on the second channel, drifting by 0.01 per unit of
            // t, with noise of deviation 25. Each sample emits channel 1's line, then channel 2's.
            double v = 20000 + 400 * ch + t * 0.01 + noise(rng);
            for (size_t p = 0; p < 4; ++p) {
                const double x = (t - c[ch][p]) / 900.0;
                v += h[ch][p] * std::exp(-x * x / 2);
            }
            lines << SampleLine(ch + 1, static_cast<int32_t>(std::lround(v)));
        }
    }
    lines << QStringLiteral("END");
    return lines;
}

class TArchiveRun {
public:
    // `store` and `archive` bind to `service`, which is constructed before them. `run` gets
    // pointers to members that exist for the object's whole life.
    explicit TArchiveRun(const THromoData& settings)
        : service(nullptr), store(service), archive(service),
          run(TRunControl::TServices{&view, &timers, nullptr, &store,
                                     [this]() -> IInstrumentLink* { return &link; }, &archive},
              settings) {
        // Pause and sleep return at once, so a feed runs without waiting.
        run.PauseFn = [] {};
        run.SleepFn = [](int) {};
    }
    // Sets cyclic, storing mode with these settings before starting. Lines fed before this call
    // are not part of the run.
    void Start(const THromoData& settings) {
        run.CycleSettings = settings;
        run.RunMode = rmCyclic | rmStore;
        run.StartRun();
    }
    // Queues every line first, then processes them in one pass.
    void Feed(const QStringList& lines) {
        for (const QString& l : lines)
            run.Handler().Add(l);
        run.Handler().ProcessLines();
    }
    // Looks up the service's connection without opening it.
    QSqlDatabase Db() const { return QSqlDatabase::database(service.ConnectionName(), false); }
    // Throws if the count query fails or yields no row. The table name is appended as given.
    int Rows(const QString& table) const {
        QSqlQuery q(Db());
        if (!q.exec(QStringLiteral("SELECT count(*) FROM ") + table) || !q.next())
            throw std::runtime_error("cannot count rows");
        return q.value(0).toInt();
    }

    // Declared first, so it is constructed before and destroyed after every other member.
    TTempProgramDir dir;
    TService service;
    TStoreOnService store;
    TArchiveOnService archive;
    THistoryView view;
    TNoTimers timers;
    TNoLink link;
    TRunControl run;
};

} // namespace archive_test
