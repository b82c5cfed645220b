// The measurement run without its window: run flags and state, the run's start, the cycle
// from "BEGIN" to "END" with its samples, the end-of-cycle analysis and publication, recovery
// from an instrument power-up or a silent link, and closing. The measurement window owns one
// and shows what it reports through IRunView.
#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "analysis/Detector.h"
#include "analysis/PeakDiagnostics.h"
#include "analysis/StoredSignal.h"
#include "analysis/TimeWind.h"
#include "chart/ChartTable.h"
#include "records/DriftWatch.h"
#include "run/Handling.h"
#include "run/ReferenceCheck.h"
#include "run/RunMode.h"
#include "run/RunServices.h"
#include "settings/HromoData.h"

class IDataReceiver;
class ITimeWindowEditor;
namespace gas {
struct TCycleGas;
}

Q_DECLARE_LOGGING_CATEGORY(lcRun)

class TRunControl {
public:
    // Live chart arrays: the time of each sample (s) and both channels' curves.
    static constexpr int16_t TimeArray = 1;
    static constexpr int16_t Integral1 = 10, Real1 = 11, Integral2 = 12, Real2 = 13;
    // Composition chart arrays: the time of each result, then component i at i + 4.
    static constexpr int16_t GasTimeArray = 3, GasFirstArray = 4;
    // The gross volumetric calorific value and the gross Wobbe index of each result, MJ/m³
    // (not a number where the cycle has none); past the last component's array.
    static constexpr int16_t GasHeatArray = 40, GasWobbeArray = 41;
    // Whether composition points taken at these two times (days) have cycles missing between
    // them, more than two cycle times apart: the composition curves break there.
    static bool CyclesMissing(double before, double after, const THromoData& d);
    // Longest live chart a run accepts, in points per curve.
    static constexpr int MaxChartPoints = 4 * MaxSamples + 200;
    // The history memo keeps its newest lines up to this many; every line, repeats included,
    // also goes to the kestrola.run log (info level).
    static constexpr int HistoryLines = 2000;
    // A converter code that blanks the voltage display.
    static constexpr int32_t NoVoltage = 8388609;

    struct TServices {
        IRunView* View = nullptr;
        IRunTimers* Timers = nullptr;
        IDataReceiver* Receiver = nullptr;
        IResultStore* Store = nullptr;
        // The main window's link at the time of asking, or null.
        std::function<IInstrumentLink*()> Link;
        ISignalArchive* Archive = nullptr; // none: signals are not kept
    };

    // Creates the detectors, the handler and the live chart's arrays; takes the main
    // window's settings as the first CycleSettings.
    TRunControl(TServices services, const THromoData& mainSettings);
    ~TRunControl();
    TRunControl(const TRunControl&) = delete;
    TRunControl& operator=(const TRunControl&) = delete;

    // Operations of the run.
    void StartRun();
    void ConfigureInstrument();
    void BeginCycle();
    void EndCycle();
    void EndCycleAndRestart();
    void PowerOnRestart();
    void LinkTimeOut();
    // The watchdog ran out: the cycle's END was lost, or the link is silent.
    void WatchdogRanOut();
    // The cycle's lines stopped while the instrument went on speaking: the cycle ends without
    // a result, and a close asked for at its end is carried out.
    void CycleEndLost();
    void PollLostLink();
    // The port vanished and is open again under the same name: the cycle on its way is
    // dropped and the instrument configured again at once.
    void LinkReopened(const QString& device);
    void TakeSample(const QString& line);
    void ShowThermostat(const QString& line);
    // A history line stamped with the time of day. Lines of the same `kind` in a row (by
    // default: the same text) stand as one line, the newest, with their count.
    void AddHistory(const QString& text, const QString& kind = {});
    QString ShowVoltage(int32_t value); // sets and returns the display text

    // Closing: whether the window may close now (asking about a running cycle), then what
    // closing does. CloseQuery false keeps the window open.
    bool CloseQuery();
    void FormClose();

    // Operator actions.
    void SendTerminal(const QString& text);
    void ResetInstrument();
    void EditTimeWindows(ITimeWindowEditor& editor);
    // A new name and colour for component slot i, kept for the rest of the run and saved.
    void RenameComponent(int i, const QString& name, TColor colour);
    // The record as it stands now: the cycle's settings with the windows in force (a window
    // corrected during a cycle counts from the correction on).
    THromoData SettingsInForce() const;
    // Restores channel 1's real curve from its integral curve with the coefficient k.
    void Recount(double k);
    // One history line per time window: its position and search limits.
    void ListLimits();

    // Flags and state.
    TRunMode RunMode = 0;
    bool CycleActive = false;
    bool ExitAfterCycle = false;
    bool Recovering = false;
    uint8_t RestartStage = 0;
    bool RetroView = false;
    THromoData CycleSettings{};
    THromoData WorkSettings{};
    std::function<bool(double)> OnCalibrationCycle;
    // The mixture a reference-gas test cycle is compared with (none: no comparison).
    TReferenceGas Reference;
    // The last verdict on it in this run; empty until a test cycle has been compared.
    TReferenceVerdict LastReference;
    // Told of every record the run saves (windows, names, colours), so that whoever hands
    // settings to the next run hands these.
    std::function<void(const THromoData&)> OnSettingsSaved;
    // The pause between configuration commands; tests replace it.
    std::function<void()> PauseFn;
    std::function<void(int)> SleepFn;

    // Results of the last cycle, per component slot.
    std::array<double, MaxComponents> Heights{};
    std::array<int, MaxComponents> Found{};
    std::array<double, MaxComponents> Concentrations{};
    // The last cycle's peak diagnostics, and the retention-drift watch over the run's cycles.
    const TPeakDiagnostics& Peaks() const { return peaks_; }
    const TDriftWatch& Drift() const { return drift_; }

    TDetector& Detector(int channel) { return channel == 2 ? detector2_ : detector1_; }
    TTimeWindList& Windows() { return windows_; }
    THandling& Handler() { return handling_; }
    TChartTable& Data() { return data_; }
    TChartTable& GasTable() { return gasTable_; }
    IInstrumentLink* Link() const { return link_; }
    int Channel1Count() const { return channel1Count_; }
    int32_t CurrentValue(int channel) const { return current_[channel == 2 ? 1 : 0]; }

private:
    friend class THandling;

    void send(const QString& command);
    void sendQuietly(const QString& command);
    void prepareCycleChart();
    void publishCycle();
    void archiveCycle();
    void storePeaks();
    void watchDrift();
    // Every retention-drift warning raised (`raised`) or cleared goes through here: the
    // history, the log, the warning window.
    void reportDrift(const TDriftWarning& w, bool raised);
    // The analyser's state to the receiver: the warning and link-lost bits as given, the
    // drift bit from the watch.
    void tellReceiver(bool warning, bool linkLost);
    void showGasProperties(const gas::TCycleGas& g);
    void storeGasProperties(const gas::TCycleGas& g);
    void closeAverages();
    void reportReference(); // ReferenceCheck.cpp
    void addResultLine(int i, double concentration);
    void viewGases(double time, double heat, double wobbe);
    void endOfBatch();
    void saveInForce();
    // A correction made during a cycle becomes the record's once the cycle is over.
    void adoptCorrection();
    void describeComponent(int i); // its name and unit to the receiver
    void prepareCompositionChart();
    void armWatchdog(int64_t ms);
    void awaitNextCycle();
    double period() const;

    TServices s_;
    IInstrumentLink* link_ = nullptr;
    // A time-window correction made during the cycle waits for its end to reach CycleSettings.
    bool correctionPending_ = false;
    TDetector detector1_;
    TDetector detector2_;
    TTimeWindList windows_;
    THandling handling_;
    TChartTable data_;
    TChartTable gasTable_;
    std::array<int32_t, 2> current_{};
    std::array<int32_t, 2> lastGood_{};
    std::array<bool, 2> overflowReported_{};
    int channel1Count_ = 0;
    // Both smoothers as the cycle began: their history blends into the cycle's first values.
    std::array<TSmootherState, 2> cycleStart_{};
    bool archiveFailReported_ = false;
    // Alarms of the log that are on until their end is seen.
    bool deliveryAlarm_ = false;
    bool storeAlarm_ = false;
    bool linkAlarm_ = false;
    TPeakDiagnostics peaks_;
    TDriftWatch drift_;
    QString lastKind_; // of the memo's last line; empty when it is not a run's history line
    int repeats_ = 0;
    // The components (name, colour) the composition chart was last built for.
    std::vector<std::pair<QString, TColor>> chartFor_;
    QString firstStamp_;
    bool nextCycleAsked_ = false; // a calibration series sent the next cycle's start
    // Between cycles only a "BEGIN" (or a reconfiguration) restarts the watchdog: thermostat
    // lines from an instrument that no longer cycles must not hide that it stopped.
    bool awaitBegin_ = false;
    // Within a cycle only the cycle's own lines restart the watchdog; this tells that the
    // instrument spoke otherwise (thermostat lines) since the last of them, so a watchdog
    // running out then means the cycle's END was lost, not the link.
    bool spokeOutsideCycle_ = false;
    // The start given to a cycle: the wall clock's time, moved on by a millisecond where an
    // earlier cycle of this run already has it (a clock set back), so no two rows share one.
    TDateTime cycleStartTime();
    std::set<qint64> usedStarts_;   // of this run's recent cycles, in ms
    std::deque<qint64> startOrder_; // the same, oldest first, to forget the oldest
    QElapsedTimer sinceLastStart_;  // monotonic
    qint64 lastStartMs_ = 0;
};
