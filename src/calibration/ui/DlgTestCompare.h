// The reference-gas test dialog "Тестирование эталонной смесью": tells the operator what to do
// and takes the reference mixture's percentages, which it keeps for the rest of the program's
// run. Confirming it lets the main window start the test run.
#pragma once

#include <QDialog>
#include <functional>

#include "run/RunWindow.h"
#include "storage/GridCells.h"

class TStringGrid;

// The first row 1..count whose percentage (column 1, blanks around it allowed) does not read as
// a number in any form the dialogs take (ReadDecimal), or 0 when every row reads.
int FirstBadPercentage(const TGridCells& grid, int count);

class TDlgTestCompare : public QDialog, public ITestDialog {
    Q_OBJECT
public:
    explicit TDlgTestCompare(QWidget* parent = nullptr);

    THromoData& Data() override { return data_; }
    // Rows for the record's components with their names; typed percentages stay.
    void Fill() override;
    bool Execute() override; // true on OK
    // Certified percentages (column 1) and tolerances (column 2, % of the certified value).
    TReferenceGas ReferenceGas() const override;

    // Replaceable message box, so the dialog can be driven without an operator.
    std::function<void(const QString&)> ShowError;

    void accept() override;

private:
    THromoData data_{};
    TStringGrid* grid_;
};
