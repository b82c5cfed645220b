// The run's line dispatcher fed arbitrary batches of lines. A run is started first (its mode
// and a few settings from the first bytes), then the rest of the input is split into lines;
// control lines flush a batch through the handler, fire the watchdog or the scheduled call,
// make the store or the receiver fail, expand into many synthetic sample lines, close the
// window, or restart the run with other settings.
// What must hold: the handler drains every batch and is never left busy, no failure escapes
// a line, nothing is stored or delivered without an END, what is stored lies within the run's
// components, and each archived signal re-measures to the very heights that were stored.
#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "FuzzCheck.h"
#include "analysis/Remeasure.h"
#include "analysis/StoredSignal.h"
#include "link/Protocol.h"
#include "run/RunControl.h"
#include "settings/AppError.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"
#include "support/QuietRunView.h"

namespace {

struct TLink : IInstrumentLink {
    int commands = 0;
    void SendCommand(const QString&) override { ++commands; }
    void ClearInput() override {}
    void SetHandler(TPimpka*) override {}
    void SetDTR() override {}
    void ClearDTR() override {}
};

struct TTimers : IRunTimers {
    TAction onTimeOut;
    bool running = false;
    TAction scheduled;
    void SetOnTimeOut(TAction a) override { onTimeOut = std::move(a); }
    void SetTimeOut(int) override { running = false; }
    void StartTimeOut() override { running = true; }
    void StopTimeOut() override { running = false; }
    void KickTimeOut() override {}
    void ScheduleCall(int, TAction a) override { scheduled = std::move(a); }
    void CancelCall() override { scheduled = nullptr; }
    void PulseCall(TAction first, TAction second) override {
        first();
        second();
    }
};

struct TReceiver : IDataReceiver {
    bool fail = false;
    int count = 0; // components of the run
    int prepared = 0, sends = 0;
    void Setup(const QString&) override {}
    void Start() override {}
    void Clear() override { prepared = 0; }
    void Prepare(int n, double c) override {
        FUZZ_CHECK(n >= 1 && n <= count);
        FUZZ_CHECK(c >= 0);
        ++prepared;
    }
    bool Send() override {
        ++sends;
        return !fail;
    }
    void Stop() override {}
    bool Choice(QString&) override { return false; }
};

struct TStore : IResultStore {
    bool fail = false;
    int rows = 0;
    std::array<int, MaxComponents> found{};
    std::array<double, MaxComponents> heights{};
    void StoreResult(const THromoData& d, const std::array<int, MaxComponents>& f,
                     const std::array<double, MaxComponents>& h,
                     const std::array<double, MaxComponents>& c) override {
        if (fail)
            throw std::runtime_error("disk I/O error");
        for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i) {
            FUZZ_CHECK(f[size_t(i)] == 0 || f[size_t(i)] == 1);
            FUZZ_CHECK(f[size_t(i)] == 0 || c[size_t(i)] >= 0);
        }
        ++rows;
        found = f;
        heights = h;
    }
};

// Each kept signal decodes and measures again to the row just stored.
struct TArchive : ISignalArchive {
    const TStore* store = nullptr;
    int count = 0;
    int kept = 0;
    void StoreSignal(TDateTime, const QByteArray& bytes) override {
        TStoredSignal sig;
        QString error;
        if (!DecodeSignal(bytes, sig, error)) {
            std::fprintf(stderr, "archived signal refused: %s\n", error.toUtf8().constData());
            FUZZ_FAIL("the run archived a signal that does not decode");
        }
        const TRemeasured r = Remeasure(sig);
        for (int i = 0; i < std::min(r.Count, count); ++i) {
            FUZZ_CHECK(r.Found[size_t(i)] == store->found[size_t(i)]);
            if (r.Found[size_t(i)] == 1) {
                const double a = r.Heights[size_t(i)], b = store->heights[size_t(i)];
                FUZZ_CHECK(a == b || (std::isnan(a) && std::isnan(b)));
            }
        }
        ++kept;
    }
    void PruneStep() override {}
};

struct TView : TQuietRunView {
    TRunControl* run = nullptr;
    bool warning = false;
    int closed = 0;
    bool TrackingOn() const override { return true; }
    void SetupCompositionChart(const THromoData& d) override {
        TChartTable& g = run->GasTable();
        if (!g.FindArray(TRunControl::GasTimeArray))
            g.AddArray(TRunControl::GasTimeArray);
        for (int i = 0; i < d.Count; ++i)
            if (!g.FindArray(static_cast<int16_t>(TRunControl::GasFirstArray + i)))
                g.AddArray(static_cast<int16_t>(TRunControl::GasFirstArray + i));
        g.SetAllCapacities(MaxHistoryPoints);
    }
    void ShowPowerUp() override { warning = true; }
    void ShowLinkLost() override { warning = true; }
    bool WarningVisible() const override { return warning; }
    void CloseWithOk() override { ++closed; }
};

// Settings the run accepts, shaped by one byte: component count, smoothing, windows on both
// channels and kinds, short or long sample periods.
THromoData settingsFor(uint8_t shape) {
    THromoData d;
    d.Sourse = QStringLiteral("ttyFuzz");
    d.Count = 1 + shape % 4;
    d.Steps = (shape & 0x10) ? 50 : 100;
    d.GasOut = (shape & 0x20) ? 60000 : 8000;
    d.GasLoad = 1000;
    d.TimeOut = 5000;
    d.RelaxTime = 500;
    d.GasExChg = (shape & 0x40) ? 0.3f : 0;
    d.RangeIn = (shape >> 2) % 4;
    d.RangeOut = (shape >> 3) % 3;
    d.Min = -100;
    d.Max = 100;
    d.Filter = 2000;
    d.QuartzHertz = 11059200;
    d.Multiplaer = 8;
    d.Force = {0, 0, 0};
    d.CalibrCount = (shape & 0x80) ? 2 : 1;
    for (int i = 0; i < d.Count; ++i) {
        auto& w = d.TimeWindow[size_t(i)];
        w.WStart = 1000 + 1500 * i;
        w.WStop = w.WStart + 1200;
        w.Channel = (i * 3 + shape) % 8;
        w.Name = QStringLiteral("C%1").arg(i);
        d.Calibr[size_t(i)][0] = TCalibrPart{0.001, 0, 100000};
        d.Calibr[size_t(i)][1] = TCalibrPart{0.002, -100, 1000000};
    }
    return d;
}

// The settings with what the bytes say put in: any value the settings file can give, for one
// window, its calibration, the smoothing, the exchange rate and the sample period.
THromoData reshaped(THromoData d, const QByteArray& b) {
    const auto at = [&b](int i) { return i < b.size() ? static_cast<uint8_t>(b[i]) : uint8_t(0); };
    const auto word = [&at](int i) {
        return static_cast<int32_t>(uint32_t(at(i)) | uint32_t(at(i + 1)) << 8 |
                                    uint32_t(at(i + 2)) << 16 | uint32_t(at(i + 3)) << 24);
    };
    d.Count = at(0) % (MaxComponents + 1);
    const size_t w = at(1) % MaxComponents;
    d.TimeWindow[w].WStart = static_cast<int16_t>(at(2) | at(3) << 8) * 10;
    d.TimeWindow[w].WStop = d.TimeWindow[w].WStart + static_cast<int8_t>(at(4)) * 50;
    d.TimeWindow[w].Channel = static_cast<int8_t>(at(5));
    d.CalibrCount = at(6) % (MaxCalibrParts + 1);
    d.Calibr[w][at(7) % MaxCalibrParts] = {SingleBits(word(8)), SingleBits(word(12)),
                                           static_cast<int32_t>(word(16))};
    d.GasExChg = SingleBits(word(20));
    d.RangeIn = static_cast<int8_t>(at(24));
    d.RangeOut = static_cast<int8_t>(at(25));
    if (at(26) & 1)
        d.Steps = static_cast<int16_t>(at(27) | at(28) << 8);
    return d;
}

constexpr TRunMode modes[] = {
    rmCyclic | rmStore | rmDeliver,
    rmSingle | rmStore,
    rmTestRun | rmCloseAfterCycle | rmStore | rmDeliver,
    rmSingle | rmCalibration,
    rmSingle | rmCalibration | rmRepeatUntilStable | rmStore,
    rmCyclic | rmStore,
};

QString sampleLine(int channel, int32_t value) {
    return QStringLiteral("ADC%1%2%3")
        .arg(channel)
        .arg(QStringLiteral("00000"))
        .arg(int64_t(value) + 8388608, 6, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    static QTemporaryDir dir;
    SetProgramDirForTests(dir.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const TRunMode mode = modes[data[0] % std::size(modes)];
    const THromoData settings = settingsFor(data[1]);

    TLink link;
    TTimers timers;
    TReceiver receiver;
    receiver.count = settings.Count;
    TStore store;
    TArchive archive;
    archive.store = &store;
    archive.count = settings.Count;
    TView view;
    auto run =
        std::make_unique<TRunControl>(TRunControl::TServices{&view, &timers, &receiver, &store,
                                                             [&link] { return &link; }, &archive},
                                      settings);
    view.run = run.get();
    view.SetupCompositionChart(run->CycleSettings);
    run->PauseFn = [] {};
    run->SleepFn = [](int) {};
    int stable = 0;
    run->OnCalibrationCycle = [&stable](double) { return ++stable % 3 == 0; };
    run->RunMode = mode;
    try {
        run->StartRun();
    } catch (const TAppError&) {
        FUZZ_FAIL("settings made to be accepted were refused");
    }

    int ends = 0;
    const auto flush = [&] {
        THandling& h = run->Handler();
        try {
            h.ProcessLines();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "escaped: %s\n", e.what());
            FUZZ_FAIL("a line's failure escaped the dispatcher");
        }
        FUZZ_CHECK(!h.Busy());
        FUZZ_CHECK(h.Count() == 0);
        FUZZ_CHECK(store.rows <= ends);
        FUZZ_CHECK(archive.kept <= store.rows);
        for (const int16_t a : {TRunControl::TimeArray, TRunControl::Integral1, TRunControl::Real1,
                                TRunControl::Integral2, TRunControl::Real2}) {
            const TPointArray* p = run->Data().FindArray(a);
            FUZZ_CHECK(p && p->Count() <= p->Capacity() &&
                       p->Capacity() <= TRunControl::MaxChartPoints);
        }
        FUZZ_CHECK(run->Channel1Count() >= 0);
    };

    const QByteArray rest(reinterpret_cast<const char*>(data) + 2,
                          static_cast<qsizetype>(size - 2));
    for (const QByteArray& raw : rest.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (raw.size() >= 1 && static_cast<uint8_t>(raw[0]) < 0x10) {
            switch (raw[0]) {
            case 1:
                flush();
                break;
            case 2: // the watchdog runs out
                flush();
                if (timers.running) {
                    timers.running = false;
                    timers.onTimeOut();
                }
                break;
            case 3: // the delayed call comes due
                flush();
                if (timers.scheduled) {
                    IRunTimers::TAction a = std::move(timers.scheduled);
                    timers.scheduled = nullptr;
                    a();
                }
                break;
            case 4:
                store.fail = !store.fail;
                break;
            case 5:
                receiver.fail = !receiver.fail;
                break;
            case 6: { // count, height: that many sample pairs with one peak in the middle
                const int count = raw.size() > 1 ? 4 * static_cast<uint8_t>(raw[1]) : 100;
                const int height = raw.size() > 2 ? 400 * static_cast<uint8_t>(raw[2]) : 20000;
                for (int k = 0; k < count; ++k) {
                    const int dist = std::abs(k - count / 2);
                    const int32_t v = 1000 + (dist < 10 ? height * (10 - dist) / 10 : 0);
                    run->Handler().Add(sampleLine(1, v));
                    run->Handler().Add(sampleLine(2, -v / 2));
                }
                break;
            }
            case 7: // the operator closes the window
                flush();
                if (run->CloseQuery())
                    run->FormClose();
                break;
            case 8: // the run closes and starts again with settings a file could hold
                flush();
                run->FormClose();
                run->CycleSettings = reshaped(run->CycleSettings, raw.mid(1));
                receiver.count = archive.count =
                    std::clamp(run->CycleSettings.Count, 0, MaxComponents);
                try {
                    run->StartRun();
                } catch (const TAppError&) {
                    return 0; // refused with a message: the window shows it and runs nothing
                }
                break;
            default:
                run->Handler().Add(line);
                break;
            }
            continue;
        }
        if (LineKindOf(line) == TLineKind::End)
            ++ends;
        run->Handler().Add(line);
    }
    flush();
    return 0;
}
