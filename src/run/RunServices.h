// What the run logic needs of the world outside it: the instrument link, the supervision
// timers, the result store and the measurement window. The program plugs in the serial link,
// the storage service and the real window; tests plug in scripted stand-ins.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "analysis/PeakDiagnostics.h"
#include "settings/HromoData.h"
#include "storage/Averages.h"
#include "storage/GasStore.h"
#include "storage/ReferenceStore.h"

class TPimpka;

class IInstrumentLink {
public:
    virtual ~IInstrumentLink() = default;
    virtual void SendCommand(const QString& text) = 0;
    virtual void ClearInput() = 0;
    virtual void SetHandler(TPimpka* handler) = 0;
    virtual void SetDTR() = 0;
    virtual void ClearDTR() = 0;
};

// The watchdog, the one-shot delayed call and the two-step trigger, all on the GUI thread.
class IRunTimers {
public:
    using TAction = std::function<void()>;
    virtual ~IRunTimers() = default;
    virtual void SetOnTimeOut(TAction action) = 0;
    virtual void SetTimeOut(int ms) = 0;
    virtual void StartTimeOut() = 0;
    virtual void StopTimeOut() = 0;
    virtual void KickTimeOut() = 0;
    virtual void ScheduleCall(int ms, TAction action) = 0;
    virtual void CancelCall() = 0;
    virtual void PulseCall(TAction first, TAction second) = 0;
};

class IResultStore {
public:
    virtual ~IResultStore() = default;
    // Appends one composition row; throws std::exception carrying the reason.
    virtual void StoreResult(const THromoData& data, const std::array<int, MaxComponents>& found,
                             const std::array<double, MaxComponents>& heights,
                             const std::array<double, MaxComponents>& conc) = 0;
    // Keeps the cycle's gas properties beside its row; a store that has no place for them
    // ignores them. Throws std::exception carrying the reason.
    virtual void StoreGasProperties(TDateTime /*start*/, const TStoredGasProperties& /*p*/) {}
    // Keeps a reference-gas test's comparison beside the cycle's row; throws std::exception
    // carrying the reason. A store that keeps none ignores it.
    virtual void StoreReference(TDateTime /*start*/, const std::vector<TReferenceLine>& /*lines*/) {
    }
    // Keeps the cycle's peak diagnostics beside its row; throws std::exception carrying the
    // reason. A store that keeps none ignores them.
    virtual void StorePeaks(TDateTime /*start*/, const TPeakDiagnostics& /*d*/) {}
    // Keeps what the cycle stored at `start` was, then stores the averaging periods now due
    // (with `cycleMs`, the cycle time, for the expected counts) and returns them, oldest
    // first. A store that keeps no averages returns none. Throws std::exception carrying the
    // reason.
    virtual std::vector<TAverage> CloseAverages(TDateTime /*start*/, TCycleKind /*kind*/,
                                                int /*cycleMs*/) {
        return {};
    }
};

// Where each stored cycle's signal is archived, beside its composition row.
class ISignalArchive {
public:
    virtual ~ISignalArchive() = default;
    // Keeps the encoded signal of the cycle that started at `start`; throws std::exception
    // carrying the reason.
    virtual void StoreSignal(TDateTime start, const QByteArray& signal) = 0;
    // Removes a few signals older than the retention time; a cheap step between cycles.
    virtual void PruneStep() = 0;
};

enum class TRunLabel { WaitRestart, ErrorWarn, Warning, ExitIndicator };
enum class TCloseAnswer { Yes, No, Cancel };

// The measurement window as the run logic sees it.
class IRunView {
public:
    virtual ~IRunView() = default;
    virtual void AppendHistory(const QString& line) = 0; // as it stands, no stamp
    // Puts `line` in place of the history's last line.
    virtual void ReplaceLastHistory(const QString& line) { AppendHistory(line); }
    virtual void SetResults(const QStringList& lines) = 0;
    virtual void AppendResult(const QString& line) = 0;
    virtual void ShowLabel(TRunLabel label, bool visible) = 0;
    virtual void SetOkButton(bool visible, bool enabled) = 0;
    virtual void SetVoltageText(const QString& text) = 0;
    virtual void EchoLine(const QString& line) = 0;
    virtual void ShowThermostat(const QString* temperature, const QString* heater) = 0;
    virtual void FillComponentList() = 0;
    // The live chart's axes for a run with these settings.
    virtual void PrepareRunAxes(const THromoData& d) = 0;
    virtual bool TrackingOn() const = 0;
    virtual void TrackSignal(double value, double time) = 0;
    // The composition chart: (re)built for the settings' components; its time axis moved so
    // that `time` stands at the right edge when it lies beyond it.
    virtual void SetupCompositionChart(const THromoData& d) = 0;
    virtual void FollowComposition(double time) = 0;
    virtual void ShowPowerUp() = 0;
    virtual void ShowLinkLost() = 0;
    // The un-normalised total out of its limits: the warning label and the warning window; a
    // view without them ignores it.
    virtual void ShowGasAlarm(bool /*on*/) {}
    // A retention-drift warning raised, `text` naming the component and the edge: the warning
    // window; a view without one ignores it.
    virtual void ShowDriftWarning(const QString& /*text*/) {}
    virtual bool WarningVisible() const = 0;
    virtual TCloseAnswer AskWaitForCycle() = 0;
    // Ends the window's modal run with the OK result.
    virtual void CloseWithOk() = 0;
    virtual void Beep() = 0;
    virtual void ProcessEvents() = 0;
    virtual void Repaint() = 0;
};
