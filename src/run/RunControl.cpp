// The measurement run's state machine. Everything here runs on the GUI thread: lines arrive
// inside the link's synchronous call, timers and operator actions between lines.
#include "RunControl.h"

#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTime>
#include <cmath>
#include <limits>

#include "analysis/TimeWindowEditor.h"
#include "gas/GasReport.h"
#include "link/Configuration.h"
#include "link/Protocol.h"
#include "output/OutPut.h"
#include "run/Texts.h"
#include "storage/Journal.h"
#include "settings/AppError.h"
#include "settings/DateTime.h"
#include "settings/Plural.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"

// Info on by default: the history lines are the run's log (the memo keeps only the newest).
Q_LOGGING_CATEGORY(lcRun, "kestrola.run", QtInfoMsg)

namespace {
std::vector<std::pair<QString, TColor>> chartComponents(const THromoData& d) {
    std::vector<std::pair<QString, TColor>> c;
    for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i)
        c.emplace_back(d.TimeWindow[static_cast<size_t>(i)].Name,
                       d.TimeWindow[static_cast<size_t>(i)].Color);
    return c;
}

// The time of day for history lines: the locale's long time format without its seconds (and
// without the time zone that Qt's long format adds).
QString historyStamp() {
    static const QString format = [] {
        QString f = QLocale().timeFormat(QLocale::LongFormat);
        f.remove(QRegularExpression(QStringLiteral("[:.]ss?(\\.z+)?")));
        f.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        return f.trimmed();
    }();
    return QLocale().toString(FromDateTime(Now()).time(), format);
}
} // namespace

TRunControl::TRunControl(TServices services, const THromoData& mainSettings)
    : s_(std::move(services)), handling_(*this) {
    PauseFn = Pause;
    SleepFn = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    for (const int16_t n : {TimeArray, Integral1, Real1, Integral2, Real2})
        data_.AddArray(n);
    data_.ArgumentArray = data_.FindArray(TimeArray);
    detector1_.IntegralArrayId = Integral1;
    detector1_.RealArrayId = Real1;
    detector2_.IntegralArrayId = Integral2;
    detector2_.RealArrayId = Real2;
    Found.fill(-1);
    CycleSettings = mainSettings;
    WorkSettings = mainSettings;
    // The window builds the chart for the settings it is made with.
    chartFor_ = chartComponents(mainSettings);
}

// The link is not touched here: it may be gone already. Closing detaches the handler, and the
// program ends the link before it frees its windows.
TRunControl::~TRunControl() = default;

// Points per live curve for a cycle: the cycle's samples and 200 to spare; not a number when
// the sample period is not positive.
static long double chartPoints(int32_t gasOut, double period) {
    if (!(period > 0))
        return std::numeric_limits<long double>::quiet_NaN();
    return std::trunc(static_cast<long double>(gasOut) / period) + 200;
}

double TRunControl::period() const {
    return SamplePeriod(WorkSettings);
}

void TRunControl::AddHistory(const QString& text, const QString& kind) {
    qCInfo(lcRun).noquote() << "history:" << text;
    const QString key = kind.isEmpty() ? text : kind;
    const QString stamp = historyStamp();
    const QString line = stamp + QLatin1Char(' ') + text;
    // A fault that comes with every cycle for months would otherwise fill the memo with one
    // line each time and push everything else out.
    if (!lastKind_.isEmpty() && key == lastKind_) {
        ++repeats_;
        s_.View->ReplaceLastHistory(
            line + RunTexts::Repeated.arg(repeats_)
                       .arg(RussianPlural(repeats_, RunTexts::TimesForms[0],
                                          RunTexts::TimesForms[1], RunTexts::TimesForms[2]))
                       .arg(firstStamp_));
        return;
    }
    lastKind_ = key;
    repeats_ = 1;
    firstStamp_ = stamp;
    s_.View->AppendHistory(line);
}

void TRunControl::send(const QString& command) {
    if (!link_)
        return;
    qCDebug(lcRun) << "command" << command;
    link_->SendCommand(command);
}

void TRunControl::sendQuietly(const QString& command) {
    try {
        send(command);
    } catch (...) {
        // Closing goes on whatever the link says.
    }
}

QString TRunControl::ShowVoltage(int32_t value) {
    QString text;
    if (std::abs(static_cast<int64_t>(value)) <= 8388608) {
        // value × 2.5 V / (2^g × 8388.608): exact in integers, so 8388608 at gain 0 is 2500.
        const int g = WorkSettings.Force[1];
        if (g < 40) {
            const int64_t num = static_cast<int64_t>(value) * 2500;
            const int64_t den = int64_t{8388608} << g;
            text = QString::number(num / den);
        } else {
            text = QStringLiteral("0");
        }
    }
    s_.View->SetVoltageText(text);
    return text;
}

namespace {
// The noun's form after a whole count of any size: only its last two digits decide.
const QString& CountForm(long double n, const QString (&forms)[3]) {
    const long double last2 = std::isfinite(n) ? std::fmod(std::fabs(std::trunc(n)), 100.0L) : 0;
    return RussianPlural(static_cast<int64_t>(last2), forms[0], forms[1], forms[2]);
}
} // namespace

void TRunControl::StartRun() {
    LastReference = {};
    WorkSettings = CycleSettings;
    const double p = SamplePeriod(WorkSettings);
    // The live chart must be able to hold the cycle; refuse settings that make no sense
    // before anything is sent.
    if (!(RunMode & rmViewOnly)) {
        const long double n = chartPoints(WorkSettings.GasOut, p);
        if (!(n >= 1 && n <= MaxChartPoints))
            throw TAppError(
                RunTexts::BadCapacity.arg(WorkSettings.GasOut)
                    .arg(p)
                    .arg(p > 0 ? QString::number(static_cast<double>(n), 'f', 0)
                               : QStringLiteral("—"))
                    .arg(p > 0 ? CountForm(n, RunTexts::PointsForms) : RunTexts::PointsForms[2]));
        // Each channel keeps the cycle's samples in a buffer of MaxSamples; a longer cycle
        // would lose the tail of every cycle, peaks included.
        const long double samples = std::trunc(static_cast<long double>(WorkSettings.GasOut) / p);
        if (samples > MaxSamples)
            throw TAppError(RunTexts::BadBuffer.arg(WorkSettings.GasOut)
                                .arg(p)
                                .arg(QString::number(static_cast<double>(samples), 'f', 0))
                                .arg(CountForm(samples, RunTexts::SamplesForms))
                                .arg(MaxSamples));
    }
    for (TDetector* d : {&detector1_, &detector2_}) {
        d->Reset();
        d->Period = p;
    }
    // N cycles running are counted within one run: its windows and settings may be new.
    drift_ = TDriftWatch(TDriftSettings::Read());
    peaks_ = {};
    windows_.Clear();
    windows_.RelaxLimit = WorkSettings.RelaxTime;
    windows_.CycleLimit = WorkSettings.GasOut;
    for (int i = 0; i < std::clamp(WorkSettings.Count, 0, MaxComponents); ++i)
        windows_.Add(std::make_unique<TTimeWind>(WorkSettings.TimeWindow[static_cast<size_t>(i)]));
    detector1_.Smoother.SetRange(CycleSettings.RangeIn);
    detector2_.Smoother.SetRange(CycleSettings.RangeOut);
    detector1_.ExchangeRate = CycleSettings.GasExChg;
    detector2_.ExchangeRate = CycleSettings.GasExChg;

    if ((RunMode & rmDeliver) && s_.Receiver) {
        for (int i = 0; i < std::clamp(WorkSettings.Count, 0, MaxComponents); ++i)
            describeComponent(i);
        // Only a cyclic run promises the next cycle; a reference-gas test does not.
        s_.Receiver->SetCycleTime((RunMode & rmCyclic) ? std::max(0, WorkSettings.GasOut) : 0);
        s_.Receiver->SetState(0);
    }
    s_.Timers->SetOnTimeOut([this] { WatchdogRanOut(); });
    s_.Timers->SetTimeOut(CycleSettings.TimeOut);
    ExitAfterCycle = false;
    Recovering = false;
    CycleActive = false;
    RestartStage = 0;

    prepareCompositionChart();

    s_.View->SetOkButton((RunMode & rmCalibration) != 0, false);
    for (const TRunLabel l : {TRunLabel::Warning, TRunLabel::ErrorWarn, TRunLabel::WaitRestart,
                              TRunLabel::ExitIndicator})
        s_.View->ShowLabel(l, false);
    s_.View->ShowGasAlarm(false);
    s_.View->FillComponentList();
    ShowVoltage(NoVoltage);
    if (!(RunMode & rmViewOnly))
        s_.View->SetResults({RunTexts::ResultsPending});
    if (RunMode & rmSingle) {
        AddHistory(RunTexts::SingleMode);
        Journal().Event(RunTexts::SingleMode);
    }
    if (RunMode & rmCyclic) {
        AddHistory(RunTexts::CyclicMode);
        Journal().Event(RunTexts::CyclicMode);
    }
    if (!(RunMode & rmViewOnly))
        s_.View->PrepareRunAxes(WorkSettings);

    link_ = s_.Link ? s_.Link() : nullptr;
    qCDebug(lcRun) << "run start, mode" << Qt::hex << RunMode << "link" << (link_ != nullptr);
    if (RunMode & rmViewOnly) {
        if (link_) {
            try {
                link_->SetHandler(nullptr);
            } catch (...) {
            }
        }
        return;
    }
    if (!link_)
        throw TAppError(RunTexts::NoLink);
    send(Cmd::Empty);
    s_.View->ProcessEvents();
    if (SleepFn)
        SleepFn(100); // what the instrument says to the empty command is not wanted
    s_.View->ProcessEvents();
    // The window may have been closed while events were served: the run is over then.
    if (!link_)
        return;
    link_->ClearInput();
    handling_.Clear();
    link_->SetHandler(&handling_);
    ConfigureInstrument();
}

// The composition chart is rebuilt for a run whose components differ from those it shows
// (more, fewer, another name or colour). Each curve pairs its n-th value with the n-th time:
// a curve that would start later than the times (a component added, or one left out of
// earlier runs) would draw its first value at the oldest time, so the history then starts
// afresh with this run.
void TRunControl::prepareCompositionChart() {
    const int count = std::clamp(CycleSettings.Count, 0, MaxComponents);
    TPointArray* times = gasTable_.FindArray(GasTimeArray);
    const int points = times ? times->Count() : 0;
    bool aligned = true;
    for (int i = 0; i < count; ++i) {
        const TPointArray* a = gasTable_.FindArray(static_cast<int16_t>(GasFirstArray + i));
        if ((a ? a->Count() : 0) != points)
            aligned = false;
    }
    for (int i = 0;; ++i) {
        TPointArray* a = gasTable_.FindArray(static_cast<int16_t>(GasFirstArray + i));
        if (!a)
            break;
        // A curve left out of this run would fall behind the times.
        if (i >= count || !aligned)
            a->Clear();
    }
    for (const int16_t n : {GasHeatArray, GasWobbeArray})
        if (const TPointArray* a = gasTable_.FindArray(n); a && a->Count() != points)
            aligned = false;
    for (const int16_t n : {GasHeatArray, GasWobbeArray})
        if (TPointArray* a = gasTable_.FindArray(n); a && !aligned)
            a->Clear();
    if (!aligned && times)
        times->Clear();
    auto components = chartComponents(CycleSettings);
    if (components != chartFor_) {
        s_.View->SetupCompositionChart(CycleSettings);
        chartFor_ = std::move(components);
    }
}

void TRunControl::ConfigureInstrument() {
    if (!link_)
        return;
    qCDebug(lcRun) << "configuring the instrument";
    armWatchdog(CycleSettings.TimeOut);
    SendConfiguration(
        CycleSettings, CycleModeOf(RunMode), [this](const QString& c) { send(c); },
        [this] {
            if (PauseFn)
                PauseFn();
        });
    // START begins a cycle at once: until its BEGIN (within the watchdog's interval, as after a
    // restart) only a BEGIN restarts the watchdog, so an instrument that did not take the
    // configuration is not hidden by its thermostat lines. (A BEGIN may already have come
    // during the pauses; a test run starts when it will.)
    if (link_ && !CycleActive && CycleModeOf(RunMode) != TCycleMode::TestRun)
        awaitBegin_ = true;
}

void TRunControl::prepareCycleChart() {
    const double p = period();
    // StartRun refused what does not fit; a period that is not positive leaves a short chart.
    const long double points = chartPoints(WorkSettings.GasOut, p);
    const int n = std::isnan(points)
                      ? 200
                      : static_cast<int>(std::clamp<long double>(points, 1, MaxChartPoints));
    for (const int16_t a : {TimeArray, Integral1, Real1, Integral2, Real2})
        data_.FindArray(a)->Clear();
    data_.SetAllCapacities(n);
    TPointArray* t = data_.FindArray(TimeArray);
    for (int k = 0; k < n; ++k)
        t->Add(k * p / 1000);
    data_.RefreshCharts();
}

// What the receiver tells a control system of the analyser's state (libraries that do not
// take it ignore it).
void TRunControl::tellReceiver(bool warning, bool linkLost) {
    if (s_.Receiver && (RunMode & rmDeliver))
        s_.Receiver->SetState((warning ? OUTPUT_STATE_WARNING : 0) |
                              (linkLost ? OUTPUT_STATE_LINK_LOST : 0) |
                              (drift_.Any() ? OUTPUT_STATE_DRIFT : 0));
}

void TRunControl::BeginCycle() {
    qCDebug(lcRun) << "BEGIN";
    if (Recovering)
        tellReceiver(s_.View->WarningVisible(), false);
    if (std::exchange(linkAlarm_, false))
        Journal().AlarmEnd(RunTexts::LinkBack);
    detector1_.Reset();
    detector2_.Reset();
    cycleStart_ = {CaptureSmoother(detector1_.Smoother), CaptureSmoother(detector2_.Smoother)};
    armWatchdog(WorkSettings.TimeOut);
    CycleSettings = WorkSettings;
    correctionPending_ = false;
    CycleSettings.StartTime = cycleStartTime();
    CycleActive = true;
    // A close asked for with "wait for the cycle" stands until a cycle ends: the cycle it was
    // asked in may have been lost (a power-up, a silent link), and the label still says so.
    Recovering = false;
    ShowVoltage(NoVoltage);
    prepareCycleChart();
    channel1Count_ = 0;
    overflowReported_ = {false, false};
    for (int i = 0; i < std::clamp(CycleSettings.Count, 0, MaxComponents); ++i) {
        Heights[static_cast<size_t>(i)] = 0;
        Found[static_cast<size_t>(i)] = -1;
    }
    s_.View->ShowLabel(TRunLabel::WaitRestart, false);
}

void TRunControl::EndCycle() {
    qCDebug(lcRun) << "END" << (Recovering ? "(abandoned)" : "");
    s_.Timers->StopTimeOut();
    s_.View->SetResults({RunTexts::ResultsHeader});
    CycleActive = false;
    ShowVoltage(NoVoltage);
    data_.RefreshCharts();
    if (Recovering) {
        adoptCorrection();
        s_.Timers->CancelCall();
        Recovering = false;
        RestartStage = 0;
        if (RunMode & rmCyclic)
            awaitNextCycle();
        return;
    }
    nextCycleAsked_ = false;
    publishCycle();
    adoptCorrection();
    if ((RunMode & rmCloseAfterCycle) || ExitAfterCycle) {
        s_.View->Repaint();
        s_.View->CloseWithOk();
        return;
    }
    // Where the instrument is to start the next cycle by itself (or was told to), its silence
    // must not go unnoticed between cycles either: a dead link, a lost "BEGIN" or a lost
    // start command. One cycle time is the longest a healthy instrument may keep quiet here.
    // A single run waits for the operator and stays quiet.
    if ((RunMode & rmCyclic) || nextCycleAsked_)
        awaitNextCycle();
}

void TRunControl::awaitNextCycle() {
    armWatchdog(static_cast<int64_t>(CycleSettings.GasOut) + CycleSettings.TimeOut);
    awaitBegin_ = true;
}

// Restarts the watchdog with a new interval; every handled line restarts it again.
void TRunControl::armWatchdog(int64_t ms) {
    awaitBegin_ = false;
    spokeOutsideCycle_ = false;
    s_.Timers->SetTimeOut(
        static_cast<int>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int>::max())));
    s_.Timers->StartTimeOut();
}

void TRunControl::addResultLine(int i, double concentration) {
    s_.View->AppendResult(
        RunTexts::ResultLine.arg(CycleSettings.TimeWindow[static_cast<size_t>(i)].Name,
                                 FormatFixed(concentration, 8, 5, QLocale())));
}

void TRunControl::publishCycle() {
    const int n = std::min(windows_.Count(), MaxComponents);
    for (int i = 0; i < n; ++i) {
        const TTimeWind* w = windows_[i];
        const TDetector& d = w->Group == 1 ? detector1_ : detector2_;
        if (w->IsPassed(d)) {
            Heights[static_cast<size_t>(i)] = w->Measure(d);
            Found[static_cast<size_t>(i)] = 1;
        } else {
            Found[static_cast<size_t>(i)] = 0;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (Found[static_cast<size_t>(i)] != 1)
            continue;
        double c =
            ::Concentration(CycleSettings.CalibrCount, CycleSettings.Calibr[static_cast<size_t>(i)],
                            Heights[static_cast<size_t>(i)]);
        if (!(c >= 0))
            c = 0;
        Concentrations[static_cast<size_t>(i)] = c;
        addResultLine(i, c);
    }
    const int count = std::clamp(CycleSettings.Count, 0, MaxComponents);
    peaks_ = DiagnosePeaks(windows_, detector1_, detector2_);
    // Before the delivery, so that the cycle that raises a warning carries it.
    watchDrift();
    const gas::TCycleGas gasCycle =
        gas::EvaluateCycle(gas::CurrentGasSettings(), count, Found, Concentrations);
    showGasProperties(gasCycle);
    if ((RunMode & rmDeliver) && s_.Receiver) {
        s_.Receiver->SetKind(ReceiverKind(RunMode));
        for (int i = 0; i < count; ++i)
            if (Found[static_cast<size_t>(i)] == 1)
                s_.Receiver->Prepare(i + 1, Concentrations[static_cast<size_t>(i)]);
        for (const auto& [key, value] : gasCycle.Values)
            s_.Receiver->PrepareProperty(key, value);
        // The gas-quality flags go to the receiver bit for bit.
        static_assert(gas::FlagTotal == OUTPUT_FLAG_TOTAL_OUT && gas::FlagZ == OUTPUT_FLAG_Z_LOW &&
                      gas::FlagUnlisted == OUTPUT_FLAG_UNKNOWN_SHARE &&
                      gas::FlagZInvalid == OUTPUT_FLAG_Z_INVALID);
        if (gasCycle.On)
            s_.Receiver->PrepareFlags(static_cast<int>(gasCycle.P.Flags));
        const bool sent = s_.Receiver->Send();
        tellReceiver(!sent, false);
        if (sent) {
            s_.View->ShowLabel(TRunLabel::Warning, false);
            if (std::exchange(deliveryAlarm_, false))
                Journal().AlarmEnd(RunTexts::DeliveredAgain);
        } else {
            AddHistory(RunTexts::DeliveryFailed);
            if (!std::exchange(deliveryAlarm_, true))
                Journal().Alarm(RunTexts::DeliveryFailed);
            s_.View->ShowLabel(TRunLabel::Warning, true);
            s_.View->Beep();
        }
        s_.Receiver->Clear();
    }
    if ((RunMode & rmStore) && s_.Store) {
        // A refused row is reported and the run goes on: the result was shown and delivered,
        // and the next cycle may well be stored again.
        bool stored = true;
        try {
            s_.Store->StoreResult(CycleSettings, Found, Heights, Concentrations);
        } catch (const std::exception& e) {
            stored = false;
            AddHistory(RunTexts::StoreFailed.arg(ErrorText(e)));
            if (!std::exchange(storeAlarm_, true))
                Journal().Alarm(RunTexts::StoreFailed.arg(ErrorText(e)));
        }
        if (stored && std::exchange(storeAlarm_, false))
            Journal().AlarmEnd(RunTexts::StoredAgain);
        if (stored) {
            storeGasProperties(gasCycle);
            storePeaks();
            archiveCycle();
            closeAverages();
        }
    }
    if (RunMode & rmTestRun)
        reportReference();
    if (!RetroView) {
        constexpr double none = std::numeric_limits<double>::quiet_NaN();
        const bool shown = gasCycle.On && gasCycle.P.Valid;
        viewGases(Now(), shown ? gasCycle.P.HvG : none, shown ? gasCycle.P.WG : none);
    }
    if (RunMode & rmCalibration) {
        // A series asks after each cycle; not yet stable means one more cycle.
        const bool series =
            (RunMode & rmRepeatUntilStable) && !ExitAfterCycle && OnCalibrationCycle;
        if (series && !OnCalibrationCycle(Heights[0])) {
            send(Cmd::StartOne);
            nextCycleAsked_ = true;
        } else {
            if (series)
                RunMode &= static_cast<TRunMode>(~rmRepeatUntilStable);
            s_.View->SetOkButton(true, true);
        }
    }
}

// The gas properties follow the composition lines; each flag raised is a history line, and
// the total out of its limits also raises the window's warning.
void TRunControl::showGasProperties(const gas::TCycleGas& g) {
    for (const QString& line : g.Memo)
        s_.View->AppendResult(line);
    for (const QString& line : g.Alarms) {
        AddHistory(line);
        Journal().Alarm(line);
    }
    if (g.On)
        s_.View->ShowGasAlarm((g.P.Flags & gas::FlagTotal) != 0);
}

// Like the signal, the properties never cost the composition row: a failure is told and the
// run goes on.
void TRunControl::storeGasProperties(const gas::TCycleGas& g) {
    if (!g.On || g.Values.empty())
        return;
    TStoredGasProperties p;
    p.Combustion = gas::Celsius(g.Conditions.Combustion);
    p.Metering = gas::Celsius(g.Conditions.Metering);
    p.Flags = static_cast<int>(g.P.Flags);
    p.Values = g.Values;
    try {
        s_.Store->StoreGasProperties(CycleSettings.StartTime, p);
    } catch (const std::exception& e) {
        AddHistory(RunTexts::GasStoreFailed.arg(ErrorText(e)));
    }
}

// Like the properties, the diagnostics never cost the composition row.
void TRunControl::storePeaks() {
    try {
        s_.Store->StorePeaks(CycleSettings.StartTime, peaks_);
    } catch (const std::exception& e) {
        AddHistory(RunTexts::PeakStoreFailed.arg(ErrorText(e)));
    }
}

void TRunControl::watchDrift() {
    const int count = std::clamp(CycleSettings.Count, 0, MaxComponents);
    const TDriftWatch::TChange change = drift_.Take(peaks_, count);
    for (const TDriftWarning& w : change.Raised)
        reportDrift(w, true);
    for (const int slot : change.Cleared)
        reportDrift(TDriftWarning{slot, TDriftEdge::Stop, false}, false);
    if (!change.Raised.empty() || !change.Cleared.empty())
        tellReceiver(s_.View->WarningVisible(), false);
}

void TRunControl::reportDrift(const TDriftWarning& w, bool raised) {
    const QString name = CycleSettings.TimeWindow[static_cast<size_t>(w.Slot)].Name;
    QString text;
    if (!raised)
        text = RunTexts::DriftCleared.arg(name);
    else if (w.Lost)
        text = RunTexts::DriftLost.arg(name, w.Edge == TDriftEdge::Start ? RunTexts::DriftPastStart
                                                                         : RunTexts::DriftPastStop);
    else
        text = RunTexts::DriftNearEdge.arg(
            name, w.Edge == TDriftEdge::Start ? RunTexts::DriftToStart : RunTexts::DriftToStop);
    qCWarning(lcRun).noquote() << text;
    AddHistory(text);
    if (raised) {
        Journal().Alarm(text);
        s_.View->ShowDriftWarning(text);
    } else {
        Journal().AlarmEnd(text);
    }
}

// What the cycle was decides whether the averages count it; the periods that have ended since
// the last cycle (or that this cycle reached late) are stored. Like the signal, they never cost
// the composition row.
void TRunControl::closeAverages() {
    const TCycleKind kind = (RunMode & rmCalibration) ? TCycleKind::Calibration
                            : (RunMode & rmTestRun)   ? TCycleKind::Reference
                            : (RunMode & rmCyclic)    ? TCycleKind::Process
                                                      : TCycleKind::Single;
    std::vector<TAverage> closed;
    try {
        closed = s_.Store->CloseAverages(CycleSettings.StartTime, kind, CycleSettings.GasOut);
    } catch (const std::exception& e) {
        AddHistory(RunTexts::AveragesFailed.arg(ErrorText(e)));
    }
    // A run that delivers its cycles delivers the periods they closed, each once.
    if (!(RunMode & rmDeliver) || !s_.Receiver)
        return;
    for (const TAverage& a : closed)
        if (!s_.Receiver->SendRecord(OUTPUT_RECORD_AVERAGE, a.Json()))
            AddHistory(RunTexts::AverageNotDelivered.arg(TAverage::KindName(a.Period.Kind),
                                                         a.Period.Start.toString(Qt::ISODate)));
}

// The signal goes after its composition row, never at its expense: a failure is told once
// (until a signal is kept again) and the run goes on.
void TRunControl::archiveCycle() {
    if (!s_.Archive)
        return;
    TStoredSignal sig;
    sig.Period = detector1_.Period;
    sig.ExchangeRate = detector1_.ExchangeRate;
    for (int ch = 0; ch < 2; ++ch) {
        const TDetector& d = ch == 0 ? detector1_ : detector2_;
        TStoredChannel& out = sig.Channels[static_cast<size_t>(ch)];
        out.Start = cycleStart_[static_cast<size_t>(ch)];
        out.Codes.resize(static_cast<size_t>(std::max(d.Len, 0)));
        for (size_t i = 0; i < out.Codes.size(); ++i)
            out.Codes[i] = static_cast<int32_t>(d.Points[i].Raw);
    }
    sig.RelaxLimit = windows_.RelaxLimit;
    sig.CycleLimit = windows_.CycleLimit;
    sig.Count = std::clamp(CycleSettings.Count, 0, MaxComponents);
    sig.CalibrCount = CycleSettings.CalibrCount;
    const int n = std::min(windows_.Count(), MaxComponents);
    for (int i = 0; i < n; ++i) {
        const TTimeWind* w = windows_[i];
        sig.Windows.push_back({w->Group, w->IsReal, w->WithOffset, w->WStart, w->WStop});
        sig.Calibr.push_back(CycleSettings.Calibr[static_cast<size_t>(i)]);
    }
    try {
        s_.Archive->StoreSignal(CycleSettings.StartTime, EncodeSignal(sig));
        archiveFailReported_ = false;
        s_.Archive->PruneStep();
    } catch (const std::exception& e) {
        if (!archiveFailReported_)
            AddHistory(RunTexts::ArchiveFailed.arg(ErrorText(e)));
        archiveFailReported_ = true;
    }
}

bool TRunControl::CyclesMissing(double before, double after, const THromoData& d) {
    const double cycleMs = static_cast<double>(d.GasOut) + d.GasLoad;
    return cycleMs > 0 && (after - before) * 86400000.0 > 2 * cycleMs;
}

void TRunControl::viewGases(double time, double heat, double wobbe) {
    TPointArray* t = gasTable_.FindArray(GasTimeArray);
    if (!t)
        return;
    const int count = std::clamp(CycleSettings.Count, 0, MaxComponents);
    const auto values = [&](const auto& add) {
        for (int i = 0; i < count; ++i)
            if (TPointArray* a = gasTable_.FindArray(static_cast<int16_t>(GasFirstArray + i)))
                add(a, Found[static_cast<size_t>(i)] > 0 ? Concentrations[static_cast<size_t>(i)]
                                                         : 0.0);
        if (TPointArray* a = gasTable_.FindArray(GasHeatArray))
            add(a, heat);
        if (TPointArray* a = gasTable_.FindArray(GasWobbeArray))
            add(a, wobbe);
    };
    if (t->Count() > 0 && CyclesMissing(t->ValueAt(t->Count() - 1), time, CycleSettings)) {
        t->Add((t->ValueAt(t->Count() - 1) + time) / 2);
        values([](TPointArray* a, double) { a->Add(std::numeric_limits<double>::quiet_NaN()); });
    }
    t->Add(time);
    values([](TPointArray* a, double v) { a->Add(v); });
    // After the values, so that the window can fit the value scales to the newest point too.
    s_.View->FollowComposition(time);
    gasTable_.RefreshCharts();
}

void TRunControl::EndCycleAndRestart() {
    EndCycle();
    ConfigureInstrument();
}

void TRunControl::PowerOnRestart() {
    qCDebug(lcRun) << "power-up: restart stage 1";
    s_.Timers->CancelCall();
    s_.Timers->StopTimeOut();
    Recovering = true;
    RestartStage = 1;
    tellReceiver(s_.View->WarningVisible(), true);
    EndCycle();
    s_.View->ShowLabel(TRunLabel::WaitRestart, true);
    s_.Timers->ScheduleCall(CycleSettings.GasOut, [this] { ConfigureInstrument(); });
    AddHistory(RunTexts::Restart);
    Journal().Alarm(RunTexts::Restart);
    s_.View->Repaint();
    s_.View->ShowPowerUp();
}

void TRunControl::WatchdogRanOut() {
    if (CycleActive && !Recovering && spokeOutsideCycle_)
        CycleEndLost();
    else
        LinkTimeOut();
}

void TRunControl::CycleEndLost() {
    qCDebug(lcRun) << "the cycle's lines stopped while the instrument spoke: END lost";
    AddHistory(RunTexts::EndLost);
    Journal().Alarm(RunTexts::EndLost);
    // Ended as an abandoned cycle is: no result, and a cyclic run waits for the next BEGIN.
    Recovering = true;
    EndCycle();
    if (ExitAfterCycle) {
        // The instrument was told to stop after this cycle: no other cycle will come.
        s_.Timers->StopTimeOut();
        s_.View->Repaint();
        s_.View->CloseWithOk();
    }
}

void TRunControl::LinkTimeOut() {
    qCDebug(lcRun) << "link silent: restart stage 2";
    s_.Timers->CancelCall();
    s_.Timers->StopTimeOut();
    Recovering = true;
    RestartStage = 2;
    tellReceiver(s_.View->WarningVisible(), true);
    PollLostLink();
    AddHistory(RunTexts::TimeOut);
    if (!std::exchange(linkAlarm_, true))
        Journal().Alarm(RunTexts::TimeOut);
    s_.View->ShowLinkLost();
}

void TRunControl::PollLostLink() {
    if (Recovering && RestartStage == 2) {
        qCDebug(lcRun) << "polling the silent link";
        send(Cmd::GetTime);
        send(Cmd::Reset);
        s_.Timers->ScheduleCall(CycleSettings.TimeOut, [this] { PollLostLink(); });
    }
    if (!s_.View->WarningVisible())
        s_.View->ShowLinkLost();
}

void TRunControl::LinkReopened(const QString& device) {
    qCDebug(lcRun) << "port reopened: configuring again";
    AddHistory(RunTexts::PortReopened.arg(device));
    s_.Timers->CancelCall();
    s_.Timers->StopTimeOut();
    // Abandoned as a power-up abandons it: lines were lost while the port was away.
    Recovering = true;
    RestartStage = 1;
    EndCycle();
    ConfigureInstrument();
}

// A step is what the wall clock moved beyond what the monotonic clock ran since the last
// start; anything within StepToleranceMs is a clock running a little fast or slow, or the
// time taken to get here.
TDateTime TRunControl::cycleStartTime() {
    constexpr qint64 MsPerDay = 86400000;
    constexpr qint64 StepToleranceMs = 2000;
    // Some days of cycles at the shortest cycle times in use: enough to cover any step back.
    constexpr size_t Remembered = 4096;
    qint64 ms = std::llround(Now() * MsPerDay);
    if (sinceLastStart_.isValid()) {
        const qint64 step = ms - (lastStartMs_ + sinceLastStart_.elapsed());
        if (step > StepToleranceMs || step < -StepToleranceMs) {
            const qint64 seconds = (std::abs(step) + 500) / 1000;
            const QString text =
                (step > 0 ? RunTexts::ClockForward : RunTexts::ClockBack).arg(seconds);
            AddHistory(text);
            Journal().Event(text);
        }
    }
    while (usedStarts_.count(ms) > 0)
        ++ms;
    usedStarts_.insert(ms);
    startOrder_.push_back(ms);
    if (startOrder_.size() > Remembered) {
        usedStarts_.erase(startOrder_.front());
        startOrder_.pop_front();
    }
    lastStartMs_ = ms;
    sinceLastStart_.start();
    return static_cast<double>(ms) / MsPerDay;
}

void TRunControl::TakeSample(const QString& line) {
    const TSampleLine s = DecodeSample(line);
    const int ch = s.Channel == 2 ? 2 : 1;
    const size_t k = static_cast<size_t>(ch - 1);
    if (s.Ok) {
        current_[k] = s.Value;
        lastGood_[k] = s.Value;
    } else {
        current_[k] = lastGood_[k];
        QString text;
        const bool lengthOk = line.size() == 15 || line.size() == 17;
        if (!lengthOk || !line.at(3).isDigit())
            text = line;
        else if (line.at(3) != QLatin1Char('1') && line.at(3) != QLatin1Char('2'))
            text = line.mid(9);
        else
            text = line.mid(9, 6);
        AddHistory(RunTexts::ProtocolFault.arg(text), RunTexts::ProtocolFault);
    }
    s_.View->ShowLabel(TRunLabel::ErrorWarn, !s.Ok);
    if (ch == 1)
        ++channel1Count_;

    TDetector& d = ch == 2 ? detector2_ : detector1_;
    const int32_t droppedBefore = d.Dropped;
    d.AddSample(current_[k]);
    if (d.Dropped == droppedBefore) {
        if (TPointArray* a = data_.FindArray(static_cast<int16_t>(d.IntegralArrayId)))
            a->Add(LastValue(d, 1));
        if (TPointArray* a = data_.FindArray(static_cast<int16_t>(d.RealArrayId)))
            a->Add(LastValue(d, 0));
    } else if (!overflowReported_[k]) {
        // The buffer is full: the curve ends here rather than running on flat.
        overflowReported_[k] = true;
        AddHistory(RunTexts::BufferFull.arg(ch).arg(d.Len));
        Journal().Alarm(RunTexts::BufferFull.arg(ch).arg(d.Len));
    }
    if (handling_.LinesLeft() == 0)
        endOfBatch();
    if (ch == 1 && channel1Count_ % 64 == 0)
        send(Cmd::Ready);
}

void TRunControl::endOfBatch() {
    ShowVoltage(current_[0]);
    if (s_.View->TrackingOn() && channel1Count_ > 0)
        s_.View->TrackSignal(current_[0], (channel1Count_ - 1) * period() / 1000);
    if (channel1Count_ % 2 == 0)
        data_.RefreshCharts();
}

void TRunControl::ShowThermostat(const QString& line) {
    const TThermostat t = DecodeThermostat(line);
    s_.View->ShowThermostat(t.HasTemperature ? &t.TemperatureText : nullptr,
                            t.HasHeater ? &t.HeaterText : nullptr);
}

bool TRunControl::CloseQuery() {
    if ((RunMode & rmDrivesInstrument) && CycleActive && !Recovering) {
        switch (s_.View->AskWaitForCycle()) {
        case TCloseAnswer::Cancel:
            return false;
        case TCloseAnswer::Yes:
            Journal().Event(RunTexts::ExitChoice);
            ExitAfterCycle = true;
            s_.View->ShowLabel(TRunLabel::ExitIndicator, true);
            sendQuietly(CycleCommand(TCycleMode::Single, CycleSettings.GasOut));
            return false;
        case TCloseAnswer::No:
            break;
        }
    }
    sendQuietly(Cmd::CycleHalt);
    sendQuietly(Cmd::StopNow);
    return true;
}

void TRunControl::FormClose() {
    adoptCorrection();
    s_.Timers->CancelCall();
    s_.Timers->StopTimeOut();
    if ((RunMode & rmCyclic) && CycleActive && !Recovering) {
        AddHistory(RunTexts::QuickExit);
        Journal().Event(RunTexts::QuickExit);
    } else if (!(RunMode & rmViewOnly)) {
        AddHistory(RunTexts::Exit);
        Journal().Event(RunTexts::Exit);
    }
    if (link_) {
        sendQuietly(Cmd::CycleHalt);
        sendQuietly(Cmd::StopNow);
        try {
            link_->SetHandler(nullptr);
        } catch (...) {
        }
    }
    // The run is over: the next run takes the main window's link afresh (it may have been
    // replaced by then).
    link_ = nullptr;
    if ((RunMode & rmDeliver) && s_.Receiver)
        s_.Receiver->SetCycleTime(0);
    qCDebug(lcRun) << "run closed";
}

void TRunControl::SendTerminal(const QString& text) {
    if (RunMode & rmViewOnly)
        return;
    send(text.toUpper());
}

void TRunControl::ResetInstrument() {
    IInstrumentLink* link = link_ ? link_ : (s_.Link ? s_.Link() : nullptr);
    if (!link)
        return;
    s_.Timers->PulseCall(
        [link] {
            try {
                link->ClearDTR();
            } catch (...) {
            }
        },
        [this] {
            IInstrumentLink* l = link_ ? link_ : (s_.Link ? s_.Link() : nullptr);
            if (!l)
                return;
            try {
                l->SetDTR();
            } catch (...) {
            }
        });
}

// The editor starts from the windows in force: a second correction in the same cycle builds
// on the first instead of reverting it.
void TRunControl::EditTimeWindows(ITimeWindowEditor& editor) {
    auto records = WorkSettings.TimeWindow;
    if (!editor.Edit(records, CycleSettings.Count))
        return;
    AddHistory(RunTexts::TimeCorrection);
    const TJournalReason reason(RunTexts::WindowsReason);
    WorkSettings.TimeWindow = records;
    for (int i = 0; i < windows_.Count() && i < MaxComponents; ++i)
        windows_[i]->Assign(WorkSettings.TimeWindow[static_cast<size_t>(i)]);
    if (!CycleActive)
        CycleSettings.TimeWindow = records;
    else
        correctionPending_ = true;
    saveInForce();
}

// The cycle that was running measured with its own windows; what comes after it (the next run
// of this window, a calibration that saves CycleSettings) takes the correction.
void TRunControl::adoptCorrection() {
    if (!std::exchange(correctionPending_, false))
        return;
    CycleSettings.TimeWindow = WorkSettings.TimeWindow;
}

void TRunControl::RenameComponent(int i, const QString& name, TColor colour) {
    if (i < 0 || i >= MaxComponents)
        return;
    const TJournalReason reason(RunTexts::RenameReason);
    for (THromoData* d : {&CycleSettings, &WorkSettings}) {
        d->TimeWindow[static_cast<size_t>(i)].Name = name;
        d->TimeWindow[static_cast<size_t>(i)].Color = colour;
    }
    // A control system and a historian hear the new name with the next delivery.
    if ((RunMode & rmDeliver) && s_.Receiver &&
        i < std::clamp(WorkSettings.Count, 0, MaxComponents))
        describeComponent(i);
    saveInForce();
}

void TRunControl::describeComponent(int i) {
    s_.Receiver->Describe(i + 1, WorkSettings.TimeWindow[static_cast<size_t>(i)].Name,
                          QStringLiteral("%"));
}

THromoData TRunControl::SettingsInForce() const {
    THromoData d = CycleSettings;
    d.TimeWindow = WorkSettings.TimeWindow;
    return d;
}

// Saved first, then told: a record that could not be written is not handed on either.
void TRunControl::saveInForce() {
    const THromoData d = SettingsInForce();
    SaveWindows(d);
    if (OnSettingsSaved)
        OnSettingsSaved(d);
}

void TRunControl::Recount(double k) {
    const double c = period() / 1000 * k;
    const double a = 1 + c / 2;
    const double b = 1 - c / 2;
    TPointArray* integral = data_.FindArray(Integral1);
    TPointArray* real = data_.FindArray(Real1);
    const int m = integral->Count();
    double prev = 0;
    for (int i = 0; i <= m - 3; ++i) {
        const double cur = integral->Items(i).Value;
        if (i < real->Count())
            real->Items(i).Value = (cur * a - prev * b) / c;
        prev = cur;
    }
    data_.RefreshCharts();
}

void TRunControl::ListLimits() {
    lastKind_.clear();
    for (int i = 0; i < windows_.Count(); ++i)
        s_.View->AppendHistory(QStringLiteral("%1: %2 - %3")
                                   .arg(i)
                                   .arg(windows_.LeftLimit(i))
                                   .arg(windows_.RightLimit(i)));
}

THandling::THandling(TRunControl& run) : run_(run) {
    actionTimer_.setSingleShot(true);
    actionTimer_.setInterval(0);
    QObject::connect(&actionTimer_, &QTimer::timeout, [this] { runActions(); });
}

void THandling::Clear() {
    TPimpka::Clear();
    taken_.clear();
}

// The dispatcher. The link hands lines over into the handler's list and waits with the next
// batch until this call has returned; meanwhile it reads on. The lines are taken into the
// handler's own list first, so that they can wait there past the call.
void THandling::ProcessLines() {
    while (Count() > 0)
        taken_.push_back(TakeFirst());
    if (busy_)
        return; // the batch being handled takes them
    if (actionTimer_.isActive()) {
        // The operator's actions asked for during the last batch come first.
        qCDebug(lcRun) << "lines held:" << actions_.size() << "operator actions come first";
        return;
    }
    batch();
}

void THandling::batch() {
    busy_ = true;
    {
        struct Clear {
            bool& b;
            ~Clear() { b = false; }
        } clear{busy_};
        dispatch();
    }
    if (!actions_.empty() && !running_)
        actionTimer_.start();
}

void THandling::AfterBatch(std::function<void()> action) {
    const bool now = !busy_ && !running_ && !actionTimer_.isActive();
    qCDebug(lcRun) << "operator action" << (now ? "now" : "queued");
    actions_.push_back(std::move(action));
    if (now)
        runActions();
    // Otherwise the timer armed at the batch's end, or the actions running, take it.
}

void THandling::runActions() {
    {
        running_ = true;
        const auto done = qScopeGuard([this] { running_ = false; });
        while (!actions_.empty()) {
            const std::function<void()> action = std::move(actions_.front());
            actions_.pop_front();
            action();
        }
    }
    // Lines held back while the actions waited, and not taken by a batch of the actions' own
    // event loops meanwhile.
    if (!taken_.empty() && !busy_)
        batch();
}

void THandling::dispatch() {
    TRunControl& r = run_;
    // The window may be closed while events are served after a line; the lines still waiting
    // then belong to a run that is over, and must neither start a cycle nor arm its watchdog.
    const IInstrumentLink* const link = r.link_;
    while (!taken_.empty()) {
        if (link && r.link_ != link) {
            taken_.clear();
            return;
        }
        if (r.Recovering && r.RestartStage == 2) {
            // The link speaks again: wait for a cycle boundary, or restart after one cycle.
            qCDebug(lcRun) << "link back: restart stage 3";
            r.s_.Timers->CancelCall();
            r.RestartStage = 3;
            r.s_.View->ShowLabel(TRunLabel::WaitRestart, true);
            r.s_.Timers->ScheduleCall(r.CycleSettings.GasOut, [&r] { r.EndCycleAndRestart(); });
        }
        if (r.Recovering && r.RestartStage == 3) {
            const QString line = std::move(taken_.front());
            taken_.pop_front();
            qCDebug(lcRun) << "stage 3 line" << line;
            try {
                if (line == QLatin1String("END") && r.CycleActive) {
                    r.EndCycle();
                    if (r.RunMode & rmSingle)
                        r.ConfigureInstrument();
                } else if (line == QLatin1String("BEGIN")) {
                    r.EndCycle();
                    r.BeginCycle();
                } else if (line.startsWith(QLatin1String("POWERON"))) {
                    r.PowerOnRestart();
                }
            } catch (const std::exception& e) {
                r.AddHistory(RunTexts::LineFailed.arg(line, ErrorText(e)));
            }
        }
        if (r.Recovering)
            continue;
        if (taken_.empty())
            break;
        const QString line = std::move(taken_.front());
        taken_.pop_front();
        const TLineKind kind = LineKindOf(line);
        if (!r.awaitBegin_) {
            if (!r.CycleActive || (kind != TLineKind::Thermostat && kind != TLineKind::Other)) {
                r.s_.Timers->KickTimeOut();
                r.spokeOutsideCycle_ = false;
            } else {
                r.spokeOutsideCycle_ = true;
            }
        }
        if (taken_.empty())
            r.s_.View->EchoLine(line);
        // A failure in one line costs that line, never the run or the link.
        try {
            switch (kind) {
            case TLineKind::Begin:
                r.BeginCycle();
                break;
            case TLineKind::End:
                if (r.CycleActive)
                    r.EndCycle();
                break;
            case TLineKind::Sample:
                if (r.CycleActive)
                    r.TakeSample(line);
                break;
            case TLineKind::PowerOn:
                r.PowerOnRestart();
                break;
            case TLineKind::Thermostat:
                r.ShowThermostat(line);
                break;
            case TLineKind::Other:
                break;
            }
        } catch (const std::exception& e) {
            r.AddHistory(RunTexts::LineFailed.arg(line, ErrorText(e)));
        }
        r.s_.View->ProcessEvents();
    }
}

void THandling::LinkReopened(const QString& device) {
    AfterBatch([this, device] { run_.LinkReopened(device); });
}

void THandling::LinkError(const QString& message) {
    run_.AddHistory(message);
}
