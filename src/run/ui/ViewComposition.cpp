// The composition page of the measurement window: the composition chart of the run or of a stored
// day, the component list with its colours and names, and the way into a stored cycle.
#include "View.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "DailyReport.h"
#include "ViewParts.h"
#include "chart/Series.h"
#include "chart/ui/RChart.h"
#include "chart/ui/Scale.h"
#include "gas/GasReport.h"
#include "gas/Texts.h"
#include "link/Protocol.h"
#include "records/Texts.h"
#include "records/ui/ApexTrendDlg.h"
#include "run/Texts.h"
#include "settings/AppError.h"
#include "settings/Settings.h"
#include "storage/DbTime.h"
#include "storage/GasStore.h"
#include "storage/ReferenceStore.h"
#include "storage/Service.h"

using namespace viewparts;

namespace {
// The owner-drawn component list: a colour square as high as the item, then " - " and the
// name.
class TComponentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int ItemHeight = 16;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), ItemHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        const int h = r.height();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->save();
        p->fillRect(r, selected ? pal.highlight() : pal.base());
        p->setPen(QPen(selected ? pal.highlightedText().color() : pal.text().color(), 0));
        const QRect square(QPoint(r.left() + 1, r.top() + 1),
                           QPoint(r.left() + h - 2, r.bottom() - 1));
        p->fillRect(square, ToQColor(index.data(Qt::UserRole).toUInt()));
        p->drawRect(square.adjusted(0, 0, -1, -1));
        p->drawText(QRect(r.left() + h + 4, r.top(), r.width() - h - 4, h),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral(" - ") + index.data().toString());
        p->restore();
    }
};

// The calorific value and the Wobbe index, each on a value scale of its own in MJ/m³ drawn in
// the curve's colour: beside percentages their few tenths of variation would be a flat line.
struct TPropertyCurve {
    int16_t Array;
    const char* Key; // the stored property
    uint32_t Color;  // 0x00BBGGRR
    const QString& Check;
    const QString& Caption;
    double Min, Max; // the range before there are values: natural gas at any reference conditions
};

const TPropertyCurve& PropertyCurve(int k) {
    static const TPropertyCurve curves[] = {
        {TRunControl::GasHeatArray, "Hv_G", 0x000040D0, GasTexts::HeatCurve, GasTexts::HeatAxis, 30,
         45},
        {TRunControl::GasWobbeArray, "W_G", 0x00A00080, GasTexts::WobbeCurve, GasTexts::WobbeAxis,
         40, 56},
    };
    return curves[k];
}

// Margin around the values: a tenth of their spread, at least half a MJ/m³, ends on halves.
std::pair<double, double> AroundValues(double lo, double hi) {
    const double pad = std::max(0.5, 0.1 * (hi - lo));
    return {std::floor((lo - pad) * 2) / 2, std::ceil((hi + pad) * 2) / 2};
}

std::optional<double> StoredValue(const TStoredGasProperties& p, const char* key) {
    for (const auto& [k, v] : p.Values)
        if (k == QLatin1String(key))
            return v;
    return std::nullopt;
}

} // namespace

QWidget* TView::buildPercentPage() {
    auto* page = new QWidget;
    percentPanel_ = new QWidget(page);
    percentPanel_->setObjectName(QStringLiteral("pPercentLeft"));
    auto* left = new QVBoxLayout(percentPanel_);
    left->setContentsMargins(2, 2, 2, 2);
    rgLogPercents_ =
        radioGroup(QStringLiteral("rgLogPercents"), QStringLiteral("Шкала"),
                   {QStringLiteral("Линейная"), QStringLiteral("Логарифм.")}, percentPanel_);
    left->addWidget(static_cast<QWidget*>(rgLogPercents_->parent()));
    rgDataMode_ =
        radioGroup(QStringLiteral("rgDataMode"), QStringLiteral("Данные"),
                   {QStringLiteral("текущие"), QStringLiteral("ретроспектива")}, percentPanel_);
    left->addWidget(static_cast<QWidget*>(rgDataMode_->parent()));
    {
        // Cycles, hours or gas days, under the data choice: the panel keeps its width.
        auto* box = static_cast<QGroupBox*>(rgDataMode_->parent());
        auto* row = new QVBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        rgPeriod_ = new QButtonGroup(box);
        rgPeriod_->setObjectName(QStringLiteral("rgPeriod"));
        int id = 0;
        for (const QString& text :
             {RunTexts::PeriodCycles, RunTexts::PeriodHours, RunTexts::PeriodDays}) {
            auto* r = new QRadioButton(text, box);
            r->setObjectName(QStringLiteral("rgPeriod") + QString::number(id));
            rgPeriod_->addButton(r, id++);
            row->addWidget(r);
        }
        rgPeriod_->button(0)->setChecked(true);
        static_cast<QBoxLayout*>(box->layout())->addLayout(row);
    }
    gbRetroData_ = new QGroupBox(QStringLiteral("Ретроспектива "), percentPanel_);
    gbRetroData_->setObjectName(QStringLiteral("gbRetroData"));
    auto* retro = new QVBoxLayout(gbRetroData_);
    retro->addWidget(new QLabel(QStringLiteral("За"), gbRetroData_));
    dtDataPointing_ = new QDateEdit(QDate::currentDate(), gbRetroData_);
    dtDataPointing_->setObjectName(QStringLiteral("dtDataPointing"));
    retro->addWidget(dtDataPointing_);
    auto* bbLoadOld =
        button(QStringLiteral("bbLoadOld"), QStringLiteral("Загрузить"), gbRetroData_);
    retro->addWidget(bbLoadOld);
    gbRetroData_->hide();
    left->addWidget(gbRetroData_);
    auto* bbOpenCycle = button(QStringLiteral("bbOpenCycle"), RunTexts::OpenCycle, percentPanel_);
    bbOpenCycle->setEnabled(static_cast<bool>(services_.OpenCycle) && services_.Service);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bbOpenCycle);
    connect(bbOpenCycle, &QPushButton::clicked, this,
            [this] { afterBatch([this] { openCycleClick(); }); });
    auto* bbApexTrend =
        button(QStringLiteral("bbApexTrend"), RecordsTexts::TrendButton, percentPanel_);
    bbApexTrend->setEnabled(services_.Service != nullptr);
    buttons->addWidget(bbApexTrend);
    connect(bbApexTrend, &QPushButton::clicked, this,
            [this] { afterBatch([this] { apexTrendClick(); }); });
    auto* bbDayReport =
        button(QStringLiteral("bbDayReport"), RunTexts::DayReport, percentPanel_);
    bbDayReport->setEnabled(services_.Service != nullptr);
    buttons->addWidget(bbDayReport);
    left->addLayout(buttons);
    connect(bbDayReport, &QPushButton::clicked, this,
            [this] { afterBatch([this] { dayReportClick(); }); });
    gbGasCurves_ = new QGroupBox(GasTexts::CurvesBox, percentPanel_);
    gbGasCurves_->setObjectName(QStringLiteral("gbGasCurves"));
    auto* curves = new QVBoxLayout(gbGasCurves_);
    for (int k = 0; k < 2; ++k) {
        const TPropertyCurve& c = PropertyCurve(k);
        auto* check = new QCheckBox(c.Check, gbGasCurves_);
        check->setObjectName(k == 0 ? QStringLiteral("cbHeatCurve")
                                    : QStringLiteral("cbWobbeCurve"));
        QPixmap swatch(10, 10);
        swatch.fill(ToQColor(c.Color));
        check->setIcon(swatch);
        curves->addWidget(check);
        connect(check, &QCheckBox::toggled, this, [this, k](bool on) { showPropertyCurve(k, on); });
        propertyChecks_[static_cast<size_t>(k)] = check;
    }
    gbGasCurves_->hide();
    left->addWidget(gbGasCurves_);
    ColorControl_ = new QListWidget(percentPanel_);
    ColorControl_->setObjectName(QStringLiteral("ColorControl"));
    ColorControl_->setItemDelegate(new TComponentDelegate(ColorControl_));
    ColorControl_->setSelectionMode(QAbstractItemView::SingleSelection);
    ColorControl_->setUniformItemSizes(true);
    ColorControl_->viewport()->installEventFilter(this);
    left->addWidget(ColorControl_, 1);
    connect(rgLogPercents_, &QButtonGroup::idClicked, this, [this] { logPercentsChanged(); });
    connect(rgDataMode_, &QButtonGroup::idClicked, this, [this] { dataModeChanged(); });
    connect(rgPeriod_, &QButtonGroup::idClicked, this,
            [this] { afterBatch([this] { periodChanged(); }); });
    connect(bbLoadOld, &QPushButton::clicked, this,
            [this] { afterBatch([this] { bbLoadOldClick(); }); });
    dtDataPointing_->installEventFilter(this);

    fitPercentPanel();

    rcPercent_ = new TRChart(page);
    rcPercent_->setObjectName(QStringLiteral("rcPercent"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(percentPanel_);
    layout->addWidget(rcPercent_, 1);
    return page;
}

void TView::SetupCompositionChart(const THromoData& d) {
    TChartTable& gas = run_->GasTable();
    rcPercent_->SetCaption(QStringLiteral("Диаграмма"));
    rcPercent_->SetOrientation(foVertical);
    rcPercent_->SetGridColor(11842740);
    // A rebuild starts from a fresh field: the old value scale and its series go with it.
    rcPercent_->SetTable(nullptr);
    rcPercent_->SetFieldCount(1);
    rcPercent_->SetTable(&gas);
    TScale* time = rcPercent_->MainScale();
    time->SetInverted(false);
    time->SetAsDateTime(true);
    time->SetStepMode(stmFixed);
    time->SetLocked(true);
    const TDateTime now = Now();
    time->SetMin(now);
    time->SetMax(now + 1.0 / 72);
    time->SetStep(1.0 / 1440);
    time->SetLocked(false);

    if (!gas.FindArray(TRunControl::GasTimeArray))
        gas.AddArray(TRunControl::GasTimeArray);
    gas.ArgumentArray = gas.FindArray(TRunControl::GasTimeArray);
    percentValues_ = rcPercent_->Field(0)->AddScale();
    percentValues_->SetCaption(RunTexts::PercentAxis);
    percentValues_->SetUpperLimit(101);
    percentValues_->SetLowerLimit(0);
    percentValues_->SetMax(101);
    percentValues_->SetMin(0);
    for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i) {
        const auto n = static_cast<int16_t>(TRunControl::GasFirstArray + i);
        if (!gas.FindArray(n))
            gas.AddArray(n);
        const auto& w = d.TimeWindow[static_cast<size_t>(i)];
        auto s = std::make_unique<TLineSeries>(&gas, n, static_cast<uint32_t>(w.Color));
        s->SetCaption(w.Name);
        percentValues_->AddSeries(std::move(s));
    }
    percentCount_ = std::clamp(d.Count, 0, MaxComponents);
    // The property arrays always follow the times, so that the curves can be switched on at
    // any moment; scales and series exist only while gas quality is set up.
    for (int k = 0; k < 2; ++k)
        if (!gas.FindArray(PropertyCurve(k).Array))
            gas.AddArray(PropertyCurve(k).Array);
    propertyScales_ = {};
    gas.SetAllCapacities(MaxHistoryPoints);
    gas.RebindCharts();
    syncPropertyCurves();
}

void TView::syncPropertyCurves() {
    const bool on = gas::CurrentGasSettings().Enabled();
    const bool present = propertyScales_[0] != nullptr;
    if (gbGasCurves_->isVisibleTo(percentPanel_) != on) {
        gbGasCurves_->setVisible(on);
        fitPercentPanel();
    }
    if (on == present || !rcPercent_->FieldCount())
        return;
    TChartField* field = rcPercent_->Field(0);
    TChartTable& gas = run_->GasTable();
    if (on) {
        for (int k = 0; k < 2; ++k) {
            const TPropertyCurve& c = PropertyCurve(k);
            TScale* s = field->AddScale();
            s->SetCaption(c.Caption);
            s->SetScaleColor(c.Color);
            s->SetLowerLimit(0);
            s->SetUpperLimit(200);
            s->SetRange(c.Min, c.Max);
            auto series = std::make_unique<TLineSeries>(&gas, c.Array, c.Color);
            series->SetCaption(c.Check);
            const bool shown = propertyChecks_[static_cast<size_t>(k)]->isChecked();
            series->Visible = shown;
            s->AddSeries(std::move(series));
            // A scale added to a window on screen is not shown by itself.
            s->SetVisible(shown);
            s->setVisible(shown);
            propertyScales_[static_cast<size_t>(k)] = s;
            fitPropertyScale(k, true);
        }
        gas.RebindCharts();
    } else {
        for (TScale*& s : propertyScales_) {
            const auto& scales = field->Scales();
            const auto at = std::find(scales.begin(), scales.end(), s);
            if (at != scales.end())
                field->DeleteScale(static_cast<int>(at - scales.begin()));
            s = nullptr;
        }
    }
    rcPercent_->ArrangeChildren();
    rcPercent_->RepaintFields();
}

void TView::showPropertyCurve(int k, bool on) {
    TScale* s = propertyScales_[static_cast<size_t>(k)];
    if (!s)
        return;
    s->Series(0)->Visible = on;
    if (on)
        fitPropertyScale(k, true);
    s->SetVisible(on);
    rcPercent_->ArrangeChildren();
    rcPercent_->RepaintFields();
}

void TView::fitPropertyScale(int k, bool all) {
    TScale* s = propertyScales_[static_cast<size_t>(k)];
    const TPointArray* a = run_->GasTable().FindArray(PropertyCurve(k).Array);
    if (!s || !a || a->Count() == 0)
        return;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int i = all ? 0 : a->Count() - 1; i < a->Count(); ++i)
        if (const double v = a->ValueAt(i); std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (!(lo <= hi))
        return;
    if (!all) {
        // A newest value inside the range leaves the operator's zoom alone.
        if (lo >= s->Min() && hi <= s->Max())
            return;
        lo = std::min(lo, s->Min());
        hi = std::max(hi, s->Max());
    }
    // A value no gas has (a damaged row) must not take the scale past its limits.
    const double lower = s->LowerLimit(), upper = s->UpperLimit();
    const auto [min, max] =
        AroundValues(std::clamp(lo, lower, upper), std::clamp(hi, lower, upper));
    s->SetRange(std::max(min, lower), std::min(max, upper));
}

bool TView::retroSelected() const {
    return rgDataMode_->checkedId() == 1;
}

TView::TGasArrays TView::clearGasArrays() {
    TGasArrays arrays;
    TChartTable& gas = run_->GasTable();
    arrays.Times = gas.FindArray(TRunControl::GasTimeArray);
    if (!arrays.Times)
        return arrays;
    arrays.Times->Clear();
    for (int i = 0; i < percentCount_; ++i) {
        TPointArray* a = gas.FindArray(static_cast<int16_t>(TRunControl::GasFirstArray + i));
        if (a)
            a->Clear();
        arrays.Values.push_back(a);
    }
    for (int k = 0; k < 2; ++k)
        if ((arrays.Properties[static_cast<size_t>(k)] = gas.FindArray(PropertyCurve(k).Array)))
            arrays.Properties[static_cast<size_t>(k)]->Clear();
    return arrays;
}

bool TView::LoadDayHistory(TDateTime day) {
    // No finished cycle may land in the arrays while they are refilled; afterwards the flag
    // follows the operator's choice, so a past day stays free of live results.
    run_->RetroView = true;
    const auto restore = qScopeGuard([this] { run_->RetroView = retroSelected(); });
    TChartTable& gas = run_->GasTable();
    const TGasArrays arrays = clearGasArrays();
    TPointArray* times = arrays.Times;
    if (!times)
        return false;
    const std::vector<TPointArray*>& values = arrays.Values;
    const std::array<TPointArray*, 2>& properties = arrays.Properties;
    gas.SetAllCapacities(MaxHistoryPoints);
    syncPropertyCurves();
    TService* service = services_.Service;
    // The day's properties are read whether or not their curves show, so that switching one
    // on needs no new read; a failure costs the curves, never the composition.
    std::map<QString, TStoredGasProperties> stored;
    QString propertiesError;
    if (service) {
        try {
            stored =
                TGasStore(service->ConnectionName(), service->FileName(), true).ReadDay(DbDay(day));
        } catch (const std::exception& e) {
            propertiesError = ErrorText(e);
        }
    }
    if (service && service->FirstOfDay(day)) {
        do {
            const double t = service->FieldValue(-1);
            // Cycles missing from the day break the curves instead of joining across them.
            if (times->Count() > 0 && TRunControl::CyclesMissing(times->ValueAt(times->Count() - 1),
                                                                 t, run_->CycleSettings)) {
                times->Add((times->ValueAt(times->Count() - 1) + t) / 2);
                for (TPointArray* a : values)
                    if (a)
                        a->Add(std::numeric_limits<double>::quiet_NaN());
                for (TPointArray* a : properties)
                    if (a)
                        a->Add(std::numeric_limits<double>::quiet_NaN());
            }
            times->Add(t);
            for (int i = 0; i < percentCount_; ++i)
                if (values[static_cast<size_t>(i)])
                    values[static_cast<size_t>(i)]->Add(service->FieldValue(i));
            // A cycle without properties breaks their curves, as a missing cycle does.
            const auto row = stored.find(DbTimeText(t));
            for (int k = 0; k < 2; ++k)
                if (TPointArray* a = properties[static_cast<size_t>(k)])
                    a->Add(row == stored.end()
                               ? std::numeric_limits<double>::quiet_NaN()
                               : StoredValue(row->second, PropertyCurve(k).Key)
                                     .value_or(std::numeric_limits<double>::quiet_NaN()));
        } while (service->NextOfDay(day));
    }
    const bool enough = times->Count() >= 2;
    if (enough)
        rcPercent_->MainScale()->SetRange(times->ValueAt(0), times->ValueAt(times->Count() - 1));
    for (int k = 0; k < 2; ++k)
        fitPropertyScale(k, true);
    gas.RefreshCharts();
    if (!propertiesError.isEmpty() && ShowError)
        ShowError(propertiesError);
    return enough;
}

void TView::ShowStoredData() {
    PrepareRunAxes(run_->CycleSettings);
    pcGraficsSwich_->setCurrentIndex(1);
    TService* service = services_.Service;
    if (!service)
        return;
    try {
        // Today's compositions, as the "current" data choice shows them.
        if (QAbstractButton* current = rgDataMode_->button(0))
            current->setChecked(true);
        gbRetroData_->hide();
        if (!LoadDayHistory(Now())) {
            // A lone composition still shows: the axis around it, not at the present moment.
            const TPointArray* times = run_->GasTable().FindArray(TRunControl::GasTimeArray);
            if (times && times->Count() == 1)
                rcPercent_->MainScale()->SetRange(times->ValueAt(0) - 1.0 / 144,
                                                  times->ValueAt(0) + 1.0 / 144);
        }
        const auto newest =
            NewestOfDay(service->ConnectionName(), service->FileName(), QDate::currentDate());
        if (!newest) {
            SetResults({RunTexts::NoCycleToday});
            return;
        }
        const THromoData& d = run_->CycleSettings;
        const QDateTime start = QDateTime::fromString(newest->StartText, Qt::ISODateWithMs);
        QStringList lines{
            RunTexts::NewestCycle.arg(start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))),
            RunTexts::ResultsHeader};
        for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i)
            if (const auto& v = newest->Values[static_cast<size_t>(i)])
                lines << RunTexts::ResultLine.arg(d.TimeWindow[static_cast<size_t>(i)].Name,
                                                  FormatFixed(*v, 8, 5, QLocale()));
        // Its gas properties, as the live run showed them after the composition.
        if (const auto props = TGasStore(service->ConnectionName(), service->FileName(), true)
                                   .Read(newest->StartText))
            lines << gas::StoredMemo(props->Combustion, props->Metering, props->Flags,
                                     props->Values, QLocale());
        const auto reference =
            TReferenceStore(service->ConnectionName(), service->FileName()).Read(newest->StartText);
        if (!reference.empty())
            lines << ReferenceReport(reference, d);
        SetResults(lines);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

void TView::bbLoadOldClick() {
    try {
        if (!loadShown(dtDataPointing_->date()))
            ShowMessage(RunTexts::NoDayData);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

void TView::dataModeChanged() {
    const bool retro = retroSelected();
    gbRetroData_->setVisible(retro);
    if (retro) {
        run_->RetroView = true;
        return;
    }
    try {
        loadShown(QDate::currentDate());
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
    // Averages are redrawn only on request: live cycles would not belong among them.
    run_->RetroView = rgPeriod_->checkedId() > 0;
}

// The gas day that starts on the day shown, on the program's printer.
void TView::dayReportClick() {
    TService* service = services_.Service;
    if (!service)
        return;
    QPrinter& printer = Printer();
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString name = toFile ? printer.outputFileName() : printer.printerName();
    if (name.isEmpty() || (!toFile && !printer.isValid())) {
        ShowError(RunTexts::NoPrinter);
        return;
    }
    try {
        const QDate day = retroSelected() ? dtDataPointing_->date() : QDate::currentDate();
        QStringList names;
        const THromoData& d = run_->CycleSettings;
        for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i)
            names << d.TimeWindow[static_cast<size_t>(i)].Name;
        const auto report = ReadDailyReport(service->ConnectionName(), service->FileName(), day,
                                            TAveragesSettings::Read(), names);
        if (!report) {
            ShowMessage(RunTexts::NoDayReport);
            return;
        }
        if (AskPrint && !AskPrint(RunTexts::PrintQuestion + name + RunTexts::PrintQuestionEnd))
            return;
        if (!PrintDailyReport(printer, *report, QLocale()))
            ShowError(RunTexts::PrintFailed.arg(name));
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

bool TView::loadShown(const QDate& day) {
    switch (rgPeriod_->checkedId()) {
    case 1:
        return loadAverages(TPeriodKind::Hour, day);
    case 2:
        return loadAverages(TPeriodKind::Day, day);
    default:
        break;
    }
    if (TSeries* first = percentValues_ ? percentValues_->Series(0) : nullptr)
        first->Marks.Clear();
    return LoadDayHistory(ToDateTime(day, QTime(0, 0)));
}

void TView::periodChanged() {
    const QDate day = retroSelected() ? dtDataPointing_->date() : QDate::currentDate();
    try {
        if (!loadShown(day) && rgPeriod_->checkedId() > 0)
            ShowMessage(RunTexts::NoAverages);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
    run_->RetroView = retroSelected() || rgPeriod_->checkedId() > 0;
}

bool TView::loadAverages(TPeriodKind kind, const QDate& day) {
    run_->RetroView = true;
    TChartTable& gas = run_->GasTable();
    const TGasArrays arrays = clearGasArrays();
    TPointArray* times = arrays.Times;
    if (!times)
        return false;
    const std::vector<TPointArray*>& values = arrays.Values;
    const std::array<TPointArray*, 2>& properties = arrays.Properties;
    syncPropertyCurves();
    TSeries* first = percentValues_ ? percentValues_->Series(0) : nullptr;
    if (first)
        first->Marks.Clear();
    std::vector<TAverage> periods;
    if (TService* service = services_.Service) {
        const QDateTime to(day.addDays(1), QTime(0, 0));
        const QDateTime from = kind == TPeriodKind::Hour ? QDateTime(day, QTime(0, 0))
                                                         : QDateTime(day.addDays(-30), QTime(0, 0));
        periods =
            TAverages(service->ConnectionName(), service->FileName(), true).Read(kind, from, to);
    }
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (const TAverage& a : periods) {
        // Each period at its start, as the wall clock showed it.
        const QDateTime local = a.Period.Start.toLocalTime();
        const double t = ToDateTime(local.date(), local.time());
        times->Add(t);
        for (int i = 0; i < percentCount_; ++i)
            if (TPointArray* v = values[static_cast<size_t>(i)])
                v->Add(a.Values[static_cast<size_t>(i)].value_or(none));
        for (int k = 0; k < 2; ++k)
            if (TPointArray* v = properties[static_cast<size_t>(k)]) {
                double value = none;
                for (const auto& [key, x] : a.Properties)
                    if (key == QLatin1String(PropertyCurve(k).Key))
                        value = x;
                v->Add(value);
            }
        if (a.Incomplete && first) {
            auto mark = std::make_unique<TReperMark>();
            mark->Argument = t;
            mark->Value = a.Values[0].value_or(0);
            mark->Text = RunTexts::IncompleteMark.arg(QLocale().toString(a.Coverage, 'f', 0));
            mark->Color = 0x000000FF; // red
            first->Marks.Add(std::move(mark));
        }
    }
    const bool enough = times->Count() >= 2;
    if (enough)
        rcPercent_->MainScale()->SetRange(times->ValueAt(0), times->ValueAt(times->Count() - 1));
    for (int k = 0; k < 2; ++k)
        fitPropertyScale(k, true);
    gas.RefreshCharts();
    return enough;
}

void TView::logPercentsChanged() {
    TScale* s = percentValues_;
    if (!s)
        return;
    if (rgLogPercents_->checkedId() == 1) {
        if (s->LowerLimit() <= 0)
            s->SetLowerLimit(0.0001);
        if (s->Min() <= 0)
            s->SetMin(0.0001);
        s->SetStepMode(stmLog);
        s->SetLocked(true);
        s->SetStep(1.1);
        s->SetFormat(QStringLiteral("0.##"));
        s->SetLocked(false);
    } else {
        s->SetStepMode(stmDecimal);
        if (s->LowerLimit() <= 0.001)
            s->SetLowerLimit(0);
        s->SetMin(0);
    }
    rcPercent_->RepaintFields();
}

bool TView::eventFilter(QObject* watched, QEvent* e) {
    if (ColorControl_ && watched == ColorControl_->viewport() &&
        e->type() == QEvent::MouseButtonDblClick) {
        afterBatch([this] { ColorControlDblClick(); });
        return true;
    }
    if (e->type() == QEvent::KeyPress && returnInField(watched, static_cast<QKeyEvent*>(e)))
        return true;
    return QDialog::eventFilter(watched, e);
}

void TView::ColorControlDblClick() {
    const QList<QListWidgetItem*> selected = ColorControl_->selectedItems();
    if (selected.isEmpty() || !services_.Colors)
        return;
    const int i = ColorControl_->row(selected.first());
    THromoData& cycle = run_->CycleSettings;
    if (i < 0 || i >= std::clamp(cycle.Count, 0, MaxComponents))
        return;
    auto& w = cycle.TimeWindow[static_cast<size_t>(i)];
    QString name = w.Name;
    TColor colour = w.Color;
    if (!services_.Colors->Edit(i + 1, name, colour))
        return;
    // Kept for the run even when the file cannot take it; the failure is said.
    try {
        run_->RenameComponent(i, name, colour);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
    if (percentValues_ && i < percentValues_->SeriesCount())
        if (auto* line = dynamic_cast<TLineSeries*>(percentValues_->Series(i))) {
            line->SetColor(static_cast<uint32_t>(colour));
            line->SetCaption(name);
        }
    FillComponentList();
    ColorControl_->setCurrentRow(i);
    rcPercent_->RepaintFields();
}

void TView::FillComponentList() {
    ColorControl_->clear();
    const THromoData& d = run_->CycleSettings;
    for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i) {
        const auto& w = d.TimeWindow[static_cast<size_t>(i)];
        auto* item = new QListWidgetItem(w.Name, ColorControl_);
        item->setData(Qt::UserRole, static_cast<uint32_t>(w.Color));
        item->setToolTip(w.Name);
    }
    fitPercentPanel();
}

// The panel is as wide as the widest of its controls and the component names need (at least
// its classic 121 pixels), so that no name or date is cut; a name too long for any screen
// still has its tooltip.
void TView::fitPercentPanel() {
    constexpr int Classic = 121, Widest = 360;
    int width = Classic;
    for (QWidget* w : percentPanel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != ColorControl_ && (w != gbGasCurves_ || gbGasCurves_->isVisibleTo(percentPanel_)))
            width = std::max(width, w->sizeHint().width() + 4);
    const QFontMetrics fm = ColorControl_->fontMetrics();
    const int chrome = 2 * ColorControl_->frameWidth() + 4 +
                       ColorControl_->verticalScrollBar()->sizeHint().width();
    for (int i = 0; i < ColorControl_->count(); ++i)
        width = std::max(width, TComponentDelegate::ItemHeight + 4 +
                                    fm.horizontalAdvance(QStringLiteral(" - ") +
                                                         ColorControl_->item(i)->text()) +
                                    chrome + 4);
    percentPanel_->setFixedWidth(std::min(width, Widest));
}

// A time before the axis comes when the clock was put back (the autumn change): the axis
// follows it there too, or the points after the change would be drawn off the chart.
void TView::FollowComposition(double time) {
    TScale* axis = rcPercent_->MainScale();
    if (time > axis->Max() || time < axis->Min()) {
        const double s = axis->Max() - axis->Min();
        axis->SetRange(time - s, time);
    }
    // The settings may have been changed since the last cycle; a newest property outside its
    // scale widens the scale.
    syncPropertyCurves();
    for (int k = 0; k < 2; ++k)
        fitPropertyScale(k, false);
}

// The apex times of the day the composition tab shows, against the windows in force; a window
// of its own, left open beside the run.
void TView::apexTrendClick() {
    if (!services_.Service)
        return;
    const QDate day = retroSelected() ? dtDataPointing_->date() : QDate::currentDate();
    THromoData settings = run_->CycleSettings;
    if (run_->CycleActive)
        settings.TimeWindow = run_->WorkSettings.TimeWindow;
    auto* dlg = new TApexTrendDlg(services_.Service->ConnectionName(),
                                  services_.Service->FileName(), day, settings, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
}

// A stored cycle of the day the composition tab shows (today unless a retrospective day is
// chosen), in the archive's viewer.
void TView::openCycleClick() {
    if (!services_.OpenCycle)
        return;
    const QDate day = retroSelected() ? dtDataPointing_->date() : QDate::currentDate();
    // The settings in force: a window corrected during a cycle counts from now on, though the
    // cycle's own record takes it only at the next cycle.
    THromoData settings = run_->CycleSettings;
    if (run_->CycleActive)
        settings.TimeWindow = run_->WorkSettings.TimeWindow;
    services_.OpenCycle(this, day, settings, services_.TimeWindows);
}
