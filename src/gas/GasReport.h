// What the run does with a cycle's gas properties: the lines of the results memo, the alarm
// lines of the history, and the values delivered and stored under the keys kestrola-gas prints.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "gas/GasSettings.h"

namespace gas {

struct TCycleGas {
    bool On = false; // the feature is set up: there is something to show
    TGasProperties P;
    TGasConditions Conditions;
    QStringList Memo;                               // after the composition, in the memo's style
    QStringList Alarms;                             // one history line per flag raised
    std::vector<std::pair<QString, double>> Values; // delivered and stored; empty when !P.Valid
};

TCycleGas EvaluateCycle(const TGasSettings& s, int count,
                        const std::array<int, MaxComponents>& found,
                        const std::array<double, MaxComponents>& concentrations,
                        const QLocale& locale = QLocale());

// The memo lines of a cycle's properties as they were stored (values by key, the reference
// temperatures in °C, the flags), in the order and form a live cycle shows them; a value that
// is missing or not a number has no line.
QStringList StoredMemo(double combustion, double metering, int flags,
                       const std::vector<std::pair<QString, double>>& values,
                       const QLocale& locale = QLocale());

// The settings of Lumeq.Ini, read again only when the file has changed since the last call, so
// a cycle's end costs a file-status check and the dialog's changes count from the next cycle.
TGasSettings CurrentGasSettings();

} // namespace gas
