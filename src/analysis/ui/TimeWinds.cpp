// The time-window editor; see TimeWinds.h.
#include "TimeWinds.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "DecimalText.h"
#include "StringGrid.h"
#include "analysis/Texts.h"

namespace {
enum { ColName, ColStart, ColStop, ColChannel, ColCount };
}

std::optional<QString> ReadTimeWindRows(const TGridCells& grid, int count,
                                        std::array<TTimeWindowRec, MaxComponents>& records) {
    count = std::clamp(count, 0, MaxComponents);
    for (int i = 0; i < count; ++i) {
        const int row = i + 1;
        TTimeWindowRec& rec = records[static_cast<size_t>(i)];
        for (int col : {ColStart, ColStop}) {
            const QString text = grid.Cell(row, col).trimmed();
            const std::optional<int32_t> ms = ReadSeconds(text);
            if (!ms)
                return text;
            (col == ColStart ? rec.WStart : rec.WStop) = *ms;
        }
        const QString text = grid.Cell(row, ColChannel).trimmed();
        bool ok = false;
        const int channel = text.toInt(&ok, 10);
        if (!ok)
            return text;
        rec.Channel = channel;
    }
    return std::nullopt;
}

void WriteTimeWindRows(TGridCells& grid, int count,
                       const std::array<TTimeWindowRec, MaxComponents>& records) {
    grid.SetCell(0, ColName, AnalysisTexts::ColName);
    grid.SetCell(0, ColStart, AnalysisTexts::ColStart);
    grid.SetCell(0, ColStop, AnalysisTexts::ColStop);
    grid.SetCell(0, ColChannel, AnalysisTexts::ColChannel);
    count = std::clamp(count, 0, MaxComponents);
    for (int i = 0; i < count; ++i) {
        const TTimeWindowRec& rec = records[static_cast<size_t>(i)];
        grid.SetCell(i + 1, ColName, rec.Name);
        grid.SetCell(i + 1, ColStart, SecondsText(rec.WStart));
        grid.SetCell(i + 1, ColStop, SecondsText(rec.WStop));
        grid.SetCell(i + 1, ColChannel, QString::number(rec.Channel));
    }
}

TTimeWinds::TTimeWinds(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TimeWinds"));
    setWindowTitle(AnalysisTexts::TimeWindsCaption);
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };

    grid_ = new TStringGrid(1, this);
    grid_->setObjectName(QStringLiteral("sgTimeWinds"));
    grid_->SetColCount(ColCount);
    const int widths[] = {113, 58, 56, 64};
    for (int c = 0; c < ColCount; ++c)
        grid_->setColumnWidth(c, widths[c]);
    grid_->setMinimumWidth(113 + 58 + 56 + 64 + 24);
    grid_->setMinimumHeight(280);

    // The legend's colours are those of the live chart's curves.
    auto* legend = new QGroupBox(this);
    legend->setObjectName(QStringLiteral("gbLegend"));
    auto* legendLayout = new QVBoxLayout(legend);
    const std::pair<QString, const char*> lines[] = {{AnalysisTexts::Legend0, "#008000"},
                                                     {AnalysisTexts::Legend2, "#000000"},
                                                     {AnalysisTexts::Legend4, "#ff0000"},
                                                     {AnalysisTexts::Legend6, "#0000ff"}};
    int n = 0;
    for (const auto& [text, colour] : lines) {
        auto* label = new QLabel(text, legend);
        label->setObjectName(QStringLiteral("lbLegend%1").arg(n));
        n += 2;
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
        label->setPalette(pal);
        legendLayout->addWidget(label);
    }

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(AnalysisTexts::Ok, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bbOk"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(AnalysisTexts::Cancel, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("bbCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TTimeWinds::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TTimeWinds::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_, 1);
    layout->addWidget(legend);
    layout->addWidget(buttons);
}

bool TTimeWinds::Edit(std::array<TTimeWindowRec, MaxComponents>& records, int count) {
    records_ = records;
    count_ = std::clamp(count, 0, MaxComponents);
    grid_->SetRowCount(count_ + 1);
    WriteTimeWindRows(*grid_, count_, records_);
    if (count_ > 0)
        grid_->SetCurrentCell(1, ColStart);
    if (exec() != QDialog::Accepted)
        return false;
    records = records_;
    return true;
}

void TTimeWinds::accept() {
    grid_->CommitEdit();
    if (const std::optional<QString> bad = ReadTimeWindRows(*grid_, count_, records_)) {
        ShowError(AnalysisTexts::NotANumber(*bad));
        return;
    }
    QDialog::accept();
}
