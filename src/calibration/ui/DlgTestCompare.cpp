// The reference-gas test dialog; see DlgTestCompare.h.
#include "DlgTestCompare.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "analysis/ui/StringGrid.h"
#include "calibration/Texts.h"
#include "settings/Decimal.h"

int FirstBadPercentage(const TGridCells& grid, int count) {
    for (int row = 1; row <= count; ++row)
        if (!ReadDecimal(grid.Cell(row, 1)))
            return row;
    return 0;
}

TDlgTestCompare::TDlgTestCompare(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgTestCompare"));
    setWindowTitle(CalibrationTexts::TestCaption);
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };

    grid_ = new TStringGrid(1, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    // Beside the percentages, each component's tolerance for the comparison after the test.
    grid_->SetColCount(3);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->horizontalHeader()->setStretchLastSection(true);

    auto* instruction = new QGroupBox(CalibrationTexts::InstructionGroup, this);
    auto* il = new QVBoxLayout(instruction);
    auto* text = new QLabel(CalibrationTexts::Instruction, instruction);
    text->setObjectName(QStringLiteral("lbInstruction"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    il->addWidget(text);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(CalibrationTexts::TestOk, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bbOk"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(CalibrationTexts::TestCancel, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("bbCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TDlgTestCompare::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TDlgTestCompare::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(grid_, 1);
    body->addWidget(instruction, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
    resize(640, 360);
}

void TDlgTestCompare::Fill() {
    const int count = std::clamp(data_.Count, 0, MaxComponents);
    grid_->SetRowCount(count + 1);
    for (int i = 0; i < count; ++i)
        grid_->SetCell(i + 1, 0, data_.TimeWindow[static_cast<size_t>(i)].Name);
    grid_->SetCell(0, 0, CalibrationTexts::TestGas);
    grid_->SetCell(0, 1, CalibrationTexts::TestContent);
    grid_->SetCell(0, 2, CalibrationTexts::TestTolerance);
    const QLocale locale;
    for (int row = 1; row <= count; ++row)
        if (grid_->Cell(row, 2).trimmed().isEmpty())
            grid_->SetCell(row, 2, locale.toString(TReferenceGas::DefaultTolerance));
    // Every name whole, however long; the other two as wide as their headers. The last column
    // stretches, so it is measured while it does not.
    grid_->horizontalHeader()->setStretchLastSection(false);
    for (int col = 0; col < grid_->ColCount(); ++col)
        grid_->resizeColumnToContents(col);
    // Every column in sight, the tolerance last: the grid is never narrower than its columns
    // and the scroll bar a full list of components needs.
    int width = 2 * grid_->frameWidth() + grid_->verticalScrollBar()->sizeHint().width();
    if (grid_->verticalHeader()->isVisible())
        width += grid_->verticalHeader()->width();
    for (int col = 0; col < grid_->ColCount(); ++col)
        width += grid_->columnWidth(col);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setMinimumWidth(width);
}

TReferenceGas TDlgTestCompare::ReferenceGas() const {
    TReferenceGas gas;
    gas.Count = std::clamp(std::min(data_.Count, grid_->RowCount() - 1), 0, MaxComponents);
    for (int i = 0; i < gas.Count; ++i) {
        const auto k = static_cast<size_t>(i);
        // Read as the check read it. OK refuses a value that does not read, so none reaches a
        // test; should one ever, it is no number rather than a certified 0.
        gas.Certified[k] =
            ReadDecimal(grid_->Cell(i + 1, 1)).value_or(std::numeric_limits<double>::quiet_NaN());
        if (const auto t = ReadDecimal(grid_->Cell(i + 1, 2)))
            gas.Tolerance[k] = *t;
    }
    return gas;
}

bool TDlgTestCompare::Execute() {
    return exec() == QDialog::Accepted;
}

void TDlgTestCompare::accept() {
    grid_->CommitEdit();
    if (const int row = FirstBadPercentage(*grid_, grid_->RowCount() - 1)) {
        ShowError(CalibrationTexts::BadPercentage + grid_->Cell(row, 0));
        return;
    }
    // A blank tolerance is the default one; anything else must be a number of at least 0, in
    // any form the percentages take.
    for (int row = 1; row < grid_->RowCount(); ++row) {
        const QString t = grid_->Cell(row, 2).trimmed();
        bool ok = t.isEmpty();
        if (!ok) {
            const std::optional<double> v = ReadDecimal(t);
            ok = v && *v >= 0;
        }
        if (!ok) {
            ShowError(CalibrationTexts::BadTolerance + grid_->Cell(row, 0));
            return;
        }
    }
    QDialog::accept();
}
