// What the storage service needs of a string grid to save and restore its cells; the dialogs'
// string grids implement it, so the service stays free of widgets.
#pragma once

#include <QString>

class TGridCells {
public:
    virtual ~TGridCells() = default;
    virtual int RowCount() const = 0;
    virtual int ColCount() const = 0;
    virtual int FixedRows() const = 0;
    virtual int FixedCols() const = 0;
    virtual QString Cell(int row, int col) const = 0;
    virtual void SetCell(int row, int col, const QString& text) = 0;
};
