// The reference-gas test's verdict: each component's measured concentration against the
// mixture's certified one, the deviation in percent of the certified value, and whether it
// lies within the component's tolerance; the lines the operator reads it in.
#pragma once

#include <QStringList>
#include <array>
#include <vector>

#include "run/RunMode.h"
#include "settings/HromoData.h"
#include "storage/ReferenceStore.h"

// The reference mixture as the operator typed it in the test dialog.
struct TReferenceGas {
    static constexpr double DefaultTolerance = 2; // % of the certified value
    int Count = 0;                                // components given, slots 0..Count-1
    std::array<double, MaxComponents> Certified{};
    std::array<double, MaxComponents> Tolerance{};
    TReferenceGas() { Tolerance.fill(DefaultTolerance); }
};

// A run's last verdict with the names of its components, kept for whoever shows it after the
// run's window has closed.
struct TReferenceVerdict {
    std::vector<TReferenceLine> Lines;
    QStringList Names; // one per line
    int Outside() const;
};

// Compares a cycle's result (found flag 1: measured) with the mixture. A certified 0 % is met
// only by a measured 0; a component the cycle did not measure is outside its tolerance.
std::vector<TReferenceLine> CompareReference(const TReferenceGas& gas,
                                             const std::array<int, MaxComponents>& found,
                                             const std::array<double, MaxComponents>& conc);

// The verdict as memo lines: a header, one line per component named from `settings`, and the
// summary.
QStringList ReferenceReport(const std::vector<TReferenceLine>& lines, const THromoData& settings);

// The verdict of one component as a table row: name, measured %, certified %, deviation in %
// of the certified value, tolerance in the same, and within or outside.
QStringList ReferenceRow(const TReferenceLine& line, const QString& name);

// The kind of result a run's delivery carries, as the receiver library numbers it.
int ReceiverKind(TRunMode mode);
