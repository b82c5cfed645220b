// A string grid with a header row and fixed leading columns; see StringGrid.h.
#include "StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <algorithm>

TStringGrid::TStringGrid(int fixedCols, QWidget* parent)
    : QTableWidget(parent), fixedCols_(std::max(0, fixedCols)) {
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
}

QString TStringGrid::Cell(int row, int col) const {
    if (row < 0 || col < 0 || col >= columnCount() || row > rowCount())
        return {};
    if (row == 0) {
        const QTableWidgetItem* h = horizontalHeaderItem(col);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem* it = item(row - 1, col);
    return it ? it->text() : QString();
}

void TStringGrid::SetCell(int row, int col, const QString& text) {
    if (row < 0 || col < 0 || col >= columnCount() || row > rowCount())
        return;
    if (row == 0) {
        QTableWidgetItem* h = horizontalHeaderItem(col);
        if (!h) {
            h = new QTableWidgetItem;
            setHorizontalHeaderItem(col, h);
        }
        h->setText(text);
        return;
    }
    QTableWidgetItem* it = item(row - 1, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row - 1, col, it);
        styleFixed(row - 1, col);
    }
    it->setText(text);
}

void TStringGrid::styleFixed(int row, int col) {
    QTableWidgetItem* it = item(row, col);
    if (!it || col >= fixedCols_)
        return;
    it->setFlags(Qt::ItemIsEnabled);
    it->setBackground(palette().button());
}

void TStringGrid::SetRowCount(int rows) {
    setRowCount(std::max(1, rows) - 1);
    // Fixed cells exist from the start, so an operator can never type into them.
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < std::min(fixedCols_, columnCount()); ++c)
            if (!item(r, c)) {
                setItem(r, c, new QTableWidgetItem);
                styleFixed(r, c);
            }
}

void TStringGrid::SetColCount(int cols) {
    setColumnCount(std::max(0, cols));
    SetRowCount(RowCount());
}

void TStringGrid::SetCurrentCell(int row, int col) {
    if (row >= 1 && row <= rowCount() && col >= 0 && col < columnCount())
        setCurrentCell(row - 1, col);
}

void TStringGrid::CommitEdit() {
    QWidget* editor = QApplication::focusWidget();
    if (state() != QAbstractItemView::EditingState || !editor ||
        editor->parentWidget() != viewport())
        return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}
