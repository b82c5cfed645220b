// The live page of the measurement window: the mode switches, the printer and time-window
// buttons, and the live chromatogram with its axes.
#include "View.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ViewParts.h"
#include "chart/Series.h"
#include "chart/ui/RChart.h"
#include "chart/ui/Scale.h"
#include "run/Texts.h"

using namespace viewparts;

QWidget* TView::buildLivePage() {
    auto* page = new QWidget;
    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("pLeft"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 2, 2);

    auto* gbModes = new QGroupBox(QStringLiteral("Режимы "), left);
    gbModes->setObjectName(QStringLiteral("gbModes"));
    auto* modes = new QVBoxLayout(gbModes);
    chTracking_ = checkBox(QStringLiteral("chTracking"), QStringLiteral("Cлежение"), gbModes);
    chTerminal_ = checkBox(QStringLiteral("chTerminal"), QStringLiteral("Терминал"), gbModes);
    cbMagic_ = checkBox(QStringLiteral("cbMagic"), QStringLiteral("Обработка"), gbModes);
    modes->addWidget(chTracking_);
    modes->addWidget(chTerminal_);
    modes->addWidget(cbMagic_);
    leftLayout->addWidget(gbModes);

    auto* gbPrinter = new QGroupBox(QStringLiteral("Принтер "), left);
    gbPrinter->setObjectName(QStringLiteral("gbPrinter"));
    auto* printer = new QVBoxLayout(gbPrinter);
    auto* bbPrinterSetup =
        button(QStringLiteral("bbPrinterSetup"), QStringLiteral("Установки"), gbPrinter);
    auto* bbPrint = button(QStringLiteral("bbPrint"), QStringLiteral("Печать"), gbPrinter);
    auto* bbCopy = button(QStringLiteral("bbCopy"), QStringLiteral("Копировать"), gbPrinter);
    for (QPushButton* b : {bbPrinterSetup, bbPrint, bbCopy})
        printer->addWidget(b);
    connect(bbPrinterSetup, &QPushButton::clicked, this,
            [this] { afterBatch([this] { bbPrinterSetupClick(); }); });
    connect(bbPrint, &QPushButton::clicked, this,
            [this] { afterBatch([this] { bbPrintClick(); }); });
    connect(bbCopy, &QPushButton::clicked, this, [this] { afterBatch([this] { bbCopyClick(); }); });
    auto* acCopy = new QAction(QStringLiteral("Копировать"), this);
    acCopy->setObjectName(QStringLiteral("acCopy"));
    acCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(acCopy, &QAction::triggered, this, [this] { afterBatch([this] { bbCopyClick(); }); });
    addAction(acCopy);
    leftLayout->addWidget(gbPrinter);

    auto* gbTime = new QGroupBox(QStringLiteral("Время выхода "), left);
    gbTime->setObjectName(QStringLiteral("gbTime"));
    auto* timeLayout = new QVBoxLayout(gbTime);
    auto* bbIntervals = new QPushButton(QStringLiteral("Интервалы"), gbTime);
    bbIntervals->setObjectName(QStringLiteral("bbIntervals"));
    timeLayout->addWidget(bbIntervals);
    connect(bbIntervals, &QPushButton::clicked, this,
            [this] { afterBatch([this] { bbTimeWindowsClick(); }); });
    leftLayout->addWidget(gbTime);

    buildServiceControls(left, leftLayout);

    // The panel is as wide as its widest text needs (at least its classic 121 pixels) and
    // scrolls when every group is open on a low screen, so the window never outgrows 768
    // pixels and no caption is cut.
    int width = 121;
    for (QGroupBox* g : left->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        width = std::max(width, g->sizeHint().width() + 4);
    left->setFixedWidth(width);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("sbLeft"));
    scroll->setWidget(left);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedWidth(left->width() + scroll->verticalScrollBar()->sizeHint().width());

    Video_ = new TRChart(page);
    Video_->setObjectName(QStringLiteral("Video"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    layout->addWidget(Video_, 1);
    return page;
}

void TView::setupLiveChart() {
    TChartTable& data = run_->Data();
    Video_->SetTable(&data);
    if (Video_->FieldCount() < 1)
        Video_->SetFieldCount(1);
    videoValues_ = Video_->Field(0)->AddScale();
    TLineSeries* series[4] = {};
    for (int i = 0; i < 4; ++i) {
        auto s = std::make_unique<TLineSeries>(&data, Curves[i].array, Curves[i].colour);
        series[i] = s.get();
        videoValues_->AddSeries(std::move(s));
    }
    QCheckBox* boxes[] = {cbReal1_, cbReculc1_, cbReal2_, cbReculc2_};
    for (int i = 0; i < 4; ++i)
        connect(boxes[i], &QCheckBox::toggled, this, [this, s = series[i]](bool on) {
            s->Visible = on;
            run_->Data().RefreshCharts();
        });
    Video_->SetMin(1);
    videoValues_->SetLimits(-9227468.8, 9227468.8);
}

void TView::PrepareRunAxes(const THromoData& d) {
    videoValues_->SetMin(d.Min * 1000);
    videoValues_->SetMax(d.Max * 1000);
    videoValues_->SetLowerLimit(-8000000);
    videoValues_->SetUpperLimit(8000000);
    Video_->SetMin(0);
    Video_->SetMax((static_cast<double>(d.GasOut) + d.GasLoad + 1) / 1000);
    Video_->MainScale()->SetCaption(RunTexts::TimeAxis);
    videoValues_->SetCaption(RunTexts::ValueAxis);
}

bool TView::TrackingOn() const {
    return chTracking_->isChecked();
}

void TView::TrackSignal(double value, double time) {
    Video_->BeginUpdate();
    if (value > videoValues_->Max() || value < videoValues_->Min()) {
        const double s = videoValues_->Max() - videoValues_->Min();
        videoValues_->SetRange(value - s / 2, value + s / 2);
    }
    if (time > Video_->Max() || time < Video_->Min()) {
        const double s = Video_->Max() - Video_->Min();
        Video_->MainScale()->SetRange(time - s, time);
    }
    Video_->EndUpdate();
}
