// The calibration dialog's point handling, free of widgets: the dilution calculator, copying
// its results into a point, filling a point from a finished run, and reading every component's
// points back into calibration parts. It works on grid cells (row 0 is the header row): the
// calculator grid has "Баллон" and "Шприц" in columns 0 and 1, the calibration grid has the
// names in column 0 and point k's code and value in columns 2k - 1 and 2k.
#pragma once

#include <QLocale>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "calibration/Calibration.h"
#include "settings/HromoData.h"
#include "storage/GridCells.h"

// A number in general format with four significant digits, in exponent form (1.235E4) where it
// would need more digits; the locale's separator and no group separators.
QString GeneralText(double value, const QLocale& locale = QLocale());
// Fixed notation with `decimals` places, the locale's separator, no group separators.
QString FixedText(double value, int decimals, const QLocale& locale = QLocale());
// A peak height as a code: the fraction dropped toward zero; "OutOfBound" when it does not fit
// a 64-bit integer.
QString CodeText(double height);

// "Шприц" := "Баллон" x coefficient / dilution for rows 1..count whose "Баллон" holds a number
// of 0 or more; numbers in any form the dialogs take (ReadDecimal), a blank "Баллон" skipped.
// Returns the operator's message for the first input that does not read, empty when all do:
// a coefficient that is not a number or a dilution that is not a whole number above 0 leaves
// every cell as it was (a syringe computed from a guessed 0 or 1 would look like a result); a
// "Баллон" that does not read leaves its own row as it was.
std::optional<QString> RecomputeCalculator(TGridCells& calc, int count, const QString& coefficient,
                                           const QString& dilution);
// Copies every non-empty "Шприц" of rows 1..count into the value column of point `point`.
void CopyCalculator(const TGridCells& calc, TGridCells& calibr, int count, int point);

// The columns from `first` on of a grid, for restoring only columns just added: reads see the
// whole grid, writes reach only those columns.
class TColumnsFrom : public TGridCells {
public:
    TColumnsFrom(TGridCells& grid, int first) : grid_(grid), first_(first) {}
    int RowCount() const override { return grid_.RowCount(); }
    int ColCount() const override { return grid_.ColCount(); }
    int FixedRows() const override { return grid_.FixedRows(); }
    int FixedCols() const override { return std::max(grid_.FixedCols(), first_); }
    QString Cell(int row, int col) const override { return grid_.Cell(row, col); }
    void SetCell(int row, int col, const QString& text) override {
        if (col >= first_)
            grid_.SetCell(row, col, text);
    }

private:
    TGridCells& grid_;
    int first_;
};

// The reference concentrations of component slots 0..count-1 for an automatic series, from
// `readInternal` with the keys Gas0, Gas1, ...: a missing key counts as 0, a text that does not
// read gives the operator's message naming the key. `readInternal` may throw (an unreadable
// settings file); that is left to the caller.
std::optional<QString> ReadReferences(const std::function<QString(const QString&)>& readInternal,
                                      int count, std::vector<double>& references);

// What a finished calibration run found for one component slot.
struct TProbeResult {
    bool Found = false;
    double Height = 0;
    QString Value; // the value cell's text
};
// Writes each found slot's code and value into point `point` of its row (slot + 1).
void FillPoint(TGridCells& calibr, const std::vector<TProbeResult>& results, int point);

// Reads `points` points of each component 0..Count-1 and builds its parts. On success `parts`
// holds one vector of points - 1 parts per component; otherwise the operator's message: the
// first point that does not read, or the first component whose points give no calibration.
// `read`, when given, gets each component's points as read.
std::optional<QString> BuildFromGrid(const TGridCells& calibr, const THromoData& data, int points,
                                     std::vector<std::vector<TCalibrPart>>& parts,
                                     std::vector<std::vector<TCalibrPoint>>* read = nullptr);

// How far new calibration points lie from the calibration in force in `data`: per component
// 0..Count-1, the deviation in % of the point's value, (old - new) / new * 100, where `old` is
// the concentration the calibration in force gives at the point's code; of each component's
// points the one farthest off. Points of value 0 cannot be compared and are skipped; a
// component without a comparable point gets NaN.
std::vector<double> CalibrationDeviations(const THromoData& data,
                                          const std::vector<std::vector<TCalibrPoint>>& points);
