// The reference-gas test's verdict; see ReferenceCheck.h.
#include "ReferenceCheck.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "link/Protocol.h"
#include "output/OutPut.h"
#include "run/RunControl.h"
#include "run/Texts.h"
#include "storage/Journal.h"
#include "settings/AppError.h"

namespace T = RunTexts;

std::vector<TReferenceLine> CompareReference(const TReferenceGas& gas,
                                             const std::array<int, MaxComponents>& found,
                                             const std::array<double, MaxComponents>& conc) {
    std::vector<TReferenceLine> lines;
    // The clamp bounds the slots by the arrays' size; a Count of 0 or less gives no lines.
    for (int i = 0; i < std::clamp(gas.Count, 0, MaxComponents); ++i) {
        const auto s = static_cast<size_t>(i);
        TReferenceLine l;
        l.Slot = i;
        // Only a found flag of exactly 1 counts as measured; 0 and -1 do not.
        l.Found = found[s] == 1;
        // A component that was not found is compared as 0 %, and Within below rejects it anyway.
        l.Measured = l.Found ? conc[s] : 0;
        l.Certified = gas.Certified[s];
        l.Tolerance = gas.Tolerance[s];
        if (l.Certified != 0)
            l.Deviation = (l.Measured - l.Certified) / l.Certified * 100;
        else
            l.Deviation = l.Measured == 0 ? 0 : std::numeric_limits<double>::infinity();
        // The tolerance bound is inclusive. A deviation of exactly 2 % against the default
        // tolerance of 2 is within.
        l.Within = l.Found && std::isfinite(l.Deviation) && std::abs(l.Deviation) <= l.Tolerance;
        lines.push_back(l);
    }
    return lines;
}

QStringList ReferenceReport(const std::vector<TReferenceLine>& lines, const THromoData& settings) {
    const QLocale locale;
    const auto pct = [&](double v) { return FormatFixed(v, 8, 5, locale); };
    QStringList out{T::ReferenceHeader};
    int outside = 0;
    for (const TReferenceLine& l : lines) {
        // A slot inside the configured count is named from its time window; any other slot is
        // shown by its number counted from 1.
        const QString name = l.Slot < std::clamp(settings.Count, 0, MaxComponents)
                                 ? settings.TimeWindow[static_cast<size_t>(l.Slot)].Name
                                 : QString::number(l.Slot + 1);
        // Lines that were not found count as outside too, because Within is false for them.
        outside += l.Within ? 0 : 1;
        if (!l.Found) {
            out << T::ReferenceNotFound.arg(name, pct(l.Certified));
            continue;
        }
        const QString deviation =
            std::isfinite(l.Deviation) ? locale.toString(l.Deviation, 'f', 2) : QStringLiteral("—");
        out << T::ReferenceLine.arg(name, pct(l.Measured), pct(l.Certified), deviation,
                                    locale.toString(l.Tolerance, 'g', 6),
                                    l.Within ? T::ReferenceWithin : T::ReferenceOutside);
    }
    out << (outside == 0 ? T::ReferenceAllWithin : T::ReferenceSomeOutside.arg(outside));
    return out;
}

int TReferenceVerdict::Outside() const {
    // This count uses the same rule as the outside count in ReferenceReport's summary.
    return static_cast<int>(
        std::count_if(Lines.begin(), Lines.end(), [](const TReferenceLine& l) { return !l.Within; }));
}

QStringList ReferenceRow(const TReferenceLine& l, const QString& name) {
    const QLocale locale;
    const auto pct = [&](double v) { return locale.toString(v, 'f', 4); };
    // The deviation shows a dash when the component was not found or the deviation is infinite.
    const QString deviation = l.Found && std::isfinite(l.Deviation)
                                  ? locale.toString(l.Deviation, 'f', 2)
                                  : QStringLiteral("—");
    return {name,
            l.Found ? pct(l.Measured) : T::ReferenceNotMeasured,
            pct(l.Certified),
            deviation,
            locale.toString(l.Tolerance, 'g', 6),
            l.Within ? T::ReferenceWithin : T::ReferenceOutside};
}

int ReceiverKind(TRunMode mode) {
    // RunMode is a bit set; any run with rmTestRun delivers as a reference result.
    return (mode & rmTestRun) ? OUTPUT_KIND_REFERENCE : OUTPUT_KIND_PROCESS;
}

// After a test cycle: the verdict in the results memo and the history, kept beside the
// cycle's row. A comparison that cannot be kept is told and the run goes on.
void TRunControl::reportReference() {
    // Without a mixture typed in there is nothing to compare, and LastReference keeps what it
    // held.
    if (Reference.Count <= 0)
        return;
    const std::vector<TReferenceLine> lines = CompareReference(Reference, Found, Concentrations);
    LastReference.Lines = lines;
    LastReference.Names.clear();
    // Names is kept parallel to Lines, one name per line, using the same naming rule as
    // ReferenceReport.
    for (const TReferenceLine& l : lines)
        LastReference.Names << (l.Slot < std::clamp(CycleSettings.Count, 0, MaxComponents)
                                    ? CycleSettings.TimeWindow[static_cast<size_t>(l.Slot)].Name
                                    : QString::number(l.Slot + 1));
    const QStringList text = ReferenceReport(lines, CycleSettings);
    // The journal gets the whole report as one event, while the memo and the history get it line
    // by line.
    Journal().Event(text.join(QLatin1Char('\n')));
    for (const QString& t : text) {
        s_.View->AppendResult(t);
        AddHistory(t);
    }
    // The verdict is stored only in a storing run with a store; a failure becomes a history line
    // and the run continues.
    if ((RunMode & rmStore) && s_.Store) {
        try {
            s_.Store->StoreReference(CycleSettings.StartTime, lines);
        } catch (const std::exception& e) {
            AddHistory(T::ReferenceStoreFailed.arg(ErrorText(e)));
        }
    }
}
