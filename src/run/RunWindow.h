// The small interfaces through which the main window and the dialogs reach the measurement
// window and each other, so that the windows below the program's top layer implement them
// without knowing who calls them.
#pragma once

#include <QString>
#include <functional>

#include "run/ReferenceCheck.h"
#include "run/RunMode.h"
#include "settings/HromoData.h"

// The measurement window as the main window and the calibration and test dialogs drive it.
class IRunWindow {
public:
    virtual ~IRunWindow() = default;
    virtual void SetRunMode(TRunMode mode) = 0;
    virtual TRunMode RunMode() const = 0;
    // The settings slot a caller fills before StartRun; after a cycle, that cycle's settings.
    virtual THromoData& CycleSettings() = 0;
    // Prepares and starts a run; throws std::exception carrying the operator's message.
    virtual void StartRun() = 0;
    // Shows the window modally; true when it closed with the OK result.
    virtual bool ShowModal() = 0;
    // A line in the history memo, stamped with the time of day.
    virtual void AddHistory(const QString& text) = 0;
    // Called at the end of each cycle of a calibration series with the first component's
    // peak height; true ends the series.
    virtual void SetOnCalibrationCycle(std::function<bool(double)> step) = 0;
    // Called with each record the run saves (corrected windows, names, colours).
    virtual void SetOnSettingsSaved(std::function<void(const THromoData&)> /*saved*/) {}
    // The last cycle's results per component slot: found flag (-1 not evaluated, 0 window end
    // not reached, 1 measured), peak height and concentration.
    virtual int Found(int slot) const = 0;
    virtual double Height(int slot) const = 0;
    virtual double Concentration(int slot) const = 0;
    // The mixture the next reference-gas test cycle is compared with.
    virtual void SetReferenceGas(const TReferenceGas& /*gas*/) {}
    // The verdict of the last reference-gas test cycle of the last run; empty when it had none.
    virtual TReferenceVerdict ReferenceVerdict() const { return {}; }
};

// A modal dialog that edits a settings record.
class IRecordDialog {
public:
    virtual ~IRecordDialog() = default;
    virtual THromoData& Data() = 0;
    virtual bool Execute() = 0; // true on OK
};

// The reference-gas test dialog: takes the record, fills its fields from it, then runs.
class ITestDialog : public IRecordDialog {
public:
    virtual void Fill() = 0;
    // The mixture as confirmed: certified percentages and tolerances of the filled rows.
    virtual TReferenceGas ReferenceGas() const { return {}; }
};

// The component colour and name dialog: edits one component's name and colour; true on OK.
class IColorDialog {
public:
    virtual ~IColorDialog() = default;
    virtual bool Edit(int number, QString& name, TColor& color) = 0;
};
