// A string grid in the classic sense: cells addressed by row and column, with one fixed header
// row (drawn as the table's header) and optionally fixed leading columns (shown greyed and not
// editable). It offers its cells to the storage service so grids can be saved and restored.
#pragma once

#include <QTableWidget>

#include "storage/GridCells.h"

class TStringGrid : public QTableWidget, public TGridCells {
    Q_OBJECT
public:
    explicit TStringGrid(int fixedCols, QWidget* parent = nullptr);

    // Counted with the header row, as the cells are addressed.
    int RowCount() const override { return rowCount() + 1; }
    int ColCount() const override { return columnCount(); }
    int FixedRows() const override { return 1; }
    int FixedCols() const override { return fixedCols_; }
    // Row 0 is the header row.
    QString Cell(int row, int col) const override;
    void SetCell(int row, int col, const QString& text) override;

    void SetRowCount(int rows); // with the header row; at least 1
    void SetColCount(int cols);
    // Makes a cell the current one (row counted with the header row).
    void SetCurrentCell(int row, int col);
    // Takes the text of a cell still open in its editor, so a check reads what was typed.
    void CommitEdit();

private:
    void styleFixed(int row, int col);
    int fixedCols_;
};
