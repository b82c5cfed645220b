// The calibration dialog; see CalibrateDlg.h.
#include "CalibrateDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "CalibrSheet.h"
#include "analysis/TimeWind.h"
#include "analysis/ui/StringGrid.h"
#include "calibration/Calibration.h"
#include "calibration/Texts.h"
#include "settings/Decimal.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "storage/Journal.h"
#include "storage/Service.h"

namespace {
// The service saves and loads the two grids under these names. FormShow, loadCalibrColumns and
// accept all use the same name, so saved cells are found only while they agree.
const QString CalibrGridName = QStringLiteral("Clb");
const QString CalculatorGridName = QStringLiteral("Clk");
// The point-count selector lists MinPoints..MaxPoints, so its index is points - MinPoints. The
// calibration grid then has 2 × points + 1 columns, and a calibration has points - 1 parts.
constexpr int MinPoints = 2;
constexpr int MaxPoints = 7;
// The largest window of heights an automatic series may ask for; the selector offers up to 15.
constexpr int MaxSeriesWindow = 1000;

// When editable, the box uses NoInsert, so typed text never becomes a new item; callers read
// currentText rather than an index.
QComboBox* selector(QWidget* parent, const char* name, const QStringList& items,
                    const QString& text, bool editable) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentText(text);
    return c;
}

// The exception's message is taken as UTF-8 text.
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}
} // namespace

TCalibrateDlg::TCalibrateDlg(IRunWindow& view, TService& service, QWidget* parent)
    : QDialog(parent), view_(view), service_(service) {
    setObjectName(QStringLiteral("CalibrateDlg"));
    setWindowTitle(CalibrationTexts::CalibrateCaption);
    // Every error and every question this dialog shows goes through these two function members.
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
    AskAccept = [this](const QString& text) {
        // No is the default button, so pressing Enter declines a calibration beyond the limit.
        return QMessageBox::warning(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };

    // The calculator.
    auto* calcGroup = new QGroupBox(this);
    auto* cg = new QGridLayout(calcGroup);
    cbAutoFeel_ = new QCheckBox(CalibrationTexts::Calculator, calcGroup);
    cbAutoFeel_->setObjectName(QStringLiteral("cbAutoFeel"));
    // Checked before the toggled connections exist. This matches the widgets' default enabled,
    // visible state, so no signal is needed for it.
    cbAutoFeel_->setChecked(true);
    eCofficent_ = new QLineEdit(QStringLiteral("1"), calcGroup);
    eCofficent_->setObjectName(QStringLiteral("eCofficent"));
    cbCofficent_ =
        selector(calcGroup, "cbCofficent", {"1", "10", "100", "1000", "10000", "100000", "1000000"},
                 QStringLiteral("1"), true);
    lbPoint_ = new QLabel(QStringLiteral("1"), calcGroup);
    lbPoint_->setObjectName(QStringLiteral("lbPoint"));
    bbFell_ = new QPushButton(CalibrationTexts::Copy, calcGroup);
    bbFell_->setObjectName(QStringLiteral("bbFell"));
    bbFell_->setAutoDefault(false);
    cg->addWidget(cbAutoFeel_, 0, 0, 1, 3);
    cg->addWidget(new QLabel(CalibrationTexts::Coefficient, calcGroup), 1, 0);
    cg->addWidget(eCofficent_, 1, 1, 1, 2);
    cg->addWidget(new QLabel(CalibrationTexts::Dilution, calcGroup), 2, 0);
    cg->addWidget(new QLabel(CalibrationTexts::DilutionPrefix, calcGroup), 2, 1);
    cg->addWidget(cbCofficent_, 2, 2);
    cg->addWidget(new QLabel(CalibrationTexts::Point, calcGroup), 3, 0);
    cg->addWidget(lbPoint_, 3, 1);
    cg->addWidget(bbFell_, 3, 2);

    // Points and runs.
    auto* pointGroup = new QGroupBox(this);
    auto* pg = new QGridLayout(pointGroup);
    QStringList counts;
    for (int p = MinPoints; p <= MaxPoints; ++p)
        counts << QString::number(p);
    cbPointCount_ = selector(pointGroup, "cbPointCount", counts, QStringLiteral("2"), false);
    udPointNumber_ = new QSpinBox(pointGroup);
    udPointNumber_->setObjectName(QStringLiteral("udPointNumber"));
    // The maximum starts at MinPoints; SetPointCount raises it to the chosen count.
    udPointNumber_->setRange(1, MinPoints);
    if (auto* edit = udPointNumber_->findChild<QLineEdit*>())
        edit->setObjectName(QStringLiteral("ePointNumber"));
    auto* bbProbe = new QPushButton(CalibrationTexts::Probe, pointGroup);
    bbProbe->setObjectName(QStringLiteral("bbProbe"));
    bbProbe->setAutoDefault(false);
    auto* bbLookUp = new QPushButton(CalibrationTexts::LookUp, pointGroup);
    bbLookUp->setObjectName(QStringLiteral("bbLookUp"));
    bbLookUp->setAutoDefault(false);
    pg->addWidget(new QLabel(CalibrationTexts::PointCount, pointGroup), 0, 0);
    pg->addWidget(cbPointCount_, 0, 1);
    pg->addWidget(new QLabel(CalibrationTexts::PointNumber, pointGroup), 1, 0);
    pg->addWidget(udPointNumber_, 1, 1);
    pg->addWidget(bbProbe, 2, 0);
    pg->addWidget(bbLookUp, 2, 1);

    auto* caution = new QGroupBox(this);
    auto* wl = new QVBoxLayout(caution);
    auto* cautionTitle = new QLabel(CalibrationTexts::Caution, caution);
    QFont bold = cautionTitle->font();
    bold.setBold(true);
    cautionTitle->setFont(bold);
    auto* cautionText = new QLabel(CalibrationTexts::CautionText, caution);
    cautionText->setWordWrap(true);
    wl->addWidget(cautionTitle, 0, Qt::AlignHCenter);
    wl->addWidget(cautionText);

    // The automatic series.
    auto* autoGroup = new QGroupBox(this);
    auto* ag = new QGridLayout(autoGroup);
    cbAutoRun_ = new QCheckBox(CalibrationTexts::AutoRun, autoGroup);
    cbAutoRun_->setObjectName(QStringLiteral("cbAutoRun"));
    // The window list offers 1 and 5..15. The box is editable, so other values can be typed;
    // bbProbeClick checks them against 1..MaxSeriesWindow.
    QStringList windowSizes{"1"};
    for (int n = 5; n <= 15; ++n)
        windowSizes << QString::number(n);
    cbPoints_ = selector(autoGroup, "cbPoints", windowSizes, QStringLiteral("10"), true);
    cbPrecezion_ = selector(autoGroup, "cbPrecezion", {"2", "5", "10", "15", "20", "25"},
                            QStringLiteral("15"), true);
    cbMaxCycleCount_ =
        selector(autoGroup, "cbMaxCycleCount", {"10", "30", "50", "70", "100", "1000"},
                 QStringLiteral("50"), true);
    ag->addWidget(cbAutoRun_, 0, 0, 1, 2);
    ag->addWidget(new QLabel(CalibrationTexts::AutoPoints, autoGroup), 1, 0);
    ag->addWidget(cbPoints_, 1, 1);
    ag->addWidget(new QLabel(CalibrationTexts::AutoPrecision, autoGroup), 2, 0);
    ag->addWidget(cbPrecezion_, 2, 1);
    ag->addWidget(new QLabel(CalibrationTexts::AutoMaxCycles, autoGroup), 3, 0);
    ag->addWidget(cbMaxCycleCount_, 3, 1);
    lbAutoProgress_ = new QLabel(autoGroup);
    lbAutoProgress_->setObjectName(QStringLiteral("lbAutoProgress"));
    lbAutoProgress_->setWordWrap(true);
    ag->addWidget(lbAutoProgress_, 4, 0, 1, 2);

    sgAutoFeel_ = new TStringGrid(0, this);
    sgAutoFeel_->setObjectName(QStringLiteral("sgAutoFeel"));
    sgAutoFeel_->SetColCount(2);
    sgAutoFeel_->SetCell(0, 0, CalibrationTexts::Balloon);
    sgAutoFeel_->SetCell(0, 1, CalibrationTexts::Syringe);
    sgCalibr_ = new TStringGrid(1, this);
    sgCalibr_->setObjectName(QStringLiteral("sgCalibr"));
    // Starts with the columns for MinPoints points (2 × 2 + 1 = 5); SetPointCount widens it.
    sgCalibr_->SetColCount(2 * MinPoints + 1);
    sgAutoFeel_->horizontalHeader()->setDefaultSectionSize(72);
    sgCalibr_->horizontalHeader()->setDefaultSectionSize(84);

    auto* bbOk = new QPushButton(CalibrationTexts::Ok, this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setDefault(true);
    auto* bbCancel = new QPushButton(CalibrationTexts::Cancel, this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    bbCancel->setAutoDefault(false);

    // A check box enables the rest of its own group.
    const auto groupFollows = [](QCheckBox* box, QGroupBox* group) {
        // Every direct child except the box itself follows the box, so the box can always switch
        // its group back on.
        connect(box, &QCheckBox::toggled, group, [box, group](bool on) {
            for (QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w != box)
                    w->setEnabled(on);
        });
    };
    groupFollows(cbAutoFeel_, calcGroup);
    groupFollows(cbAutoRun_, autoGroup);
    // toggled does not fire for the initial unchecked state, so the series controls are disabled
    // here by hand.
    for (QWidget* w : autoGroup->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != cbAutoRun_)
            w->setEnabled(false);
    connect(cbAutoFeel_, &QCheckBox::toggled, sgAutoFeel_, &QWidget::setVisible);

    connect(eCofficent_, &QLineEdit::textChanged, this, &TCalibrateDlg::RecomputeCalculator);
    connect(cbCofficent_, &QComboBox::currentTextChanged, this,
            &TCalibrateDlg::RecomputeCalculator);
    // Only edits to "Баллон" (column 0) recompute. The "Шприц" writes in column 1 also emit
    // itemChanged, but the column check ignores them.
    connect(sgAutoFeel_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0)
            RecomputeCalculator();
    });
    // The index maps back to a point count; for example, index 2 means 4 points.
    connect(cbPointCount_, &QComboBox::currentIndexChanged, this,
            [this](int index) { SetPointCount(index + MinPoints); });
    connect(udPointNumber_, &QSpinBox::valueChanged, this, &TCalibrateDlg::currentPointChanged);
    connect(bbFell_, &QPushButton::clicked, this, &TCalibrateDlg::bbFellClick);
    connect(bbProbe, &QPushButton::clicked, this, &TCalibrateDlg::bbProbeClick);
    connect(bbLookUp, &QPushButton::clicked, this, &TCalibrateDlg::bbLookUpClick);
    connect(bbOk, &QPushButton::clicked, this, &TCalibrateDlg::accept);
    connect(bbCancel, &QPushButton::clicked, this, &TCalibrateDlg::reject);

    auto* controls = new QVBoxLayout;
    controls->addWidget(calcGroup);
    controls->addWidget(pointGroup);
    controls->addWidget(caution);
    controls->addWidget(autoGroup);
    controls->addStretch();
    auto* grids = new QHBoxLayout;
    grids->addWidget(sgAutoFeel_, 2);
    grids->addWidget(sgCalibr_, 5);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);
    auto* right = new QVBoxLayout;
    right->addLayout(grids, 1);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(right, 1);
    resize(900, 480);
}

// Returns the run window's own settings, so changes made in accept land directly in them.
THromoData& TCalibrateDlg::Data() {
    return view_.CycleSettings();
}

bool TCalibrateDlg::Execute() {
    // Only accept sets confirmed_, so closing the dialog any other way returns false.
    confirmed_ = false;
    FormShow();
    exec();
    return confirmed_;
}

void TCalibrateDlg::FormShow() {
    partlySaved_.clear();
    view_.AddHistory(CalibrationTexts::HistoryCalibration);
    const THromoData& d = Data();
    // One row per component plus the header row.
    const int rows = std::clamp(d.Count, 0, MaxComponents) + 1;
    sgCalibr_->SetRowCount(rows);
    sgAutoFeel_->SetRowCount(rows);
    // A calibration of CalibrCount parts has CalibrCount + 1 points; for example, 3 parts give 4
    // points and index 2.
    const int points = std::clamp(d.CalibrCount + 1, MinPoints, MaxPoints);
    // Setting the index it already has emits no currentIndexChanged, so in that case SetPointCount
    // is called directly.
    if (cbPointCount_->currentIndex() == points - MinPoints)
        SetPointCount(points);
    else
        cbPointCount_->setCurrentIndex(points - MinPoints); // applies it
    // The saved grids are loaded after the column count is set, so every saved point column has a
    // place. The names are written afterwards, so the current components' names replace any saved
    // ones.
    restoreGrids();
    sgCalibr_->SetCell(0, 0, CalibrationTexts::Gases);
    for (int i = 0; i + 1 < rows; ++i)
        sgCalibr_->SetCell(i + 1, 0, d.TimeWindow[static_cast<size_t>(i)].Name);
    RecomputeCalculator();
}

void TCalibrateDlg::restoreGrids() {
    // A load failure is shown, and the dialog still opens with whatever cells it has.
    try {
        service_.LoadGrid(*sgCalibr_, CalibrGridName);
        service_.LoadGrid(*sgAutoFeel_, CalculatorGridName);
    } catch (const std::exception& e) {
        ShowError(what(e));
    }
}

void TCalibrateDlg::loadCalibrColumns(int first) {
    // Only the columns just added take their saved cells: the others hold what the operator
    // has typed or measured since the dialog opened.
    TColumnsFrom added(*sgCalibr_, first);
    try {
        // The wrapper reports FixedCols() as at least first, and its SetCell drops writes to
        // earlier columns.
        service_.LoadGrid(added, CalibrGridName);
    } catch (const std::exception& e) {
        ShowError(what(e));
    }
}

void TCalibrateDlg::SetPointCount(int points) {
    points = std::clamp(points, MinPoints, MaxPoints);
    // When the selector shows a different count, changing it emits currentIndexChanged, which
    // calls this again with the same count; the second call does the work.
    if (cbPointCount_->currentIndex() != points - MinPoints) {
        cbPointCount_->setCurrentIndex(points - MinPoints); // comes back here
        return;
    }
    const int oldColumns = sgCalibr_->ColCount();
    sgCalibr_->SetColCount(2 * points + 1);
    // The current point is brought down to the new count before the maximum is lowered.
    if (udPointNumber_->value() > points)
        udPointNumber_->setValue(points);
    udPointNumber_->setMaximum(points);
    // Only growth reloads saved cells. For example, going from 2 points (5 columns) to 4 (9
    // columns) loads columns 5..8 only. Shrinking drops the trailing columns.
    if (sgCalibr_->ColCount() > oldColumns)
        loadCalibrColumns(oldColumns);
    // Header texts are rewritten for every point, including columns just added.
    for (int k = 1; k <= points; ++k) {
        sgCalibr_->SetCell(0, 2 * k - 1, CalibrationTexts::CodeHeader + QString::number(k));
        sgCalibr_->SetCell(0, 2 * k, CalibrationTexts::ValueHeader + QString::number(k));
    }
}

int TCalibrateDlg::PointCount() const {
    return cbPointCount_->currentIndex() + MinPoints;
}

int TCalibrateDlg::CurrentPoint() const {
    return udPointNumber_->value();
}

void TCalibrateDlg::currentPointChanged(int point) {
    lbPoint_->setText(QString::number(point));
    sgCalibr_->setFocus();
    // With no current row (currentRow() is -1) the selection goes to row 1. The column is the
    // value column of the chosen point.
    const int row = std::max(1, sgCalibr_->currentRow() + 1);
    sgCalibr_->SetCurrentCell(row, 2 * point);
}

void TCalibrateDlg::RecomputeCalculator() {
    // Writing the results changes the grid, which must not start another round.
    if (recomputing_)
        return;
    // The message is dropped here; bbFellClick runs the same computation and shows it.
    recomputing_ = true;
    // While the operator types, an input that does not read yet only leaves the syringes as
    // they are; "Копия" says which one it is.
    (void)::RecomputeCalculator(*sgAutoFeel_, sgAutoFeel_->RowCount() - 1, eCofficent_->text(),
                                cbCofficent_->currentText());
    recomputing_ = false;
}

void TCalibrateDlg::bbFellClick() {
    // Commits a cell still being edited, so its text takes part in the computation.
    sgAutoFeel_->CommitEdit();
    // Set so that the itemChanged signals from writing "Шприц" cells do not start
    // RecomputeCalculator again.
    recomputing_ = true;
    const std::optional<QString> bad =
        ::RecomputeCalculator(*sgAutoFeel_, sgAutoFeel_->RowCount() - 1, eCofficent_->text(),
                              cbCofficent_->currentText());
    recomputing_ = false;
    // On bad input nothing is copied into the calibration grid.
    if (bad) {
        ShowError(*bad);
        return;
    }
    CopyCalculator(*sgAutoFeel_, *sgCalibr_, sgCalibr_->RowCount() - 1, CurrentPoint());
}

void TCalibrateDlg::bbLookUpClick() {
    // Shows a run only for viewing; whether the run window is closed with OK is ignored.
    view_.SetRunMode(rmViewOnly);
    try {
        view_.StartRun();
        (void)view_.ShowModal();
    } catch (const std::exception& e) {
        ShowError(what(e));
    }
}

bool TCalibrateDlg::readSelector(QComboBox* box, int& value) {
    bool ok = false;
    // On failure value is still assigned; toInt gives 0 then, and callers return without using it.
    // Text such as "1.5" fails.
    value = box->currentText().trimmed().toInt(&ok);
    if (!ok)
        ShowError(CalibrationTexts::NotAnInteger.arg(box->currentText()));
    return ok;
}

QString TCalibrateDlg::progressText() const {
    // Spread and Precision are fractions shown as percent; for example, Precision 0.15 is shown as
    // "15". A non-finite spread, as before any cycle has measured one, gets its own text.
    const QString spread =
        std::isfinite(auto_.Spread)
            ? CalibrationTexts::SpreadPercent.arg(QString::number(auto_.Spread * 100, 'f', 1))
            : CalibrationTexts::SpreadUnknown;
    return CalibrationTexts::AutoProgress.arg(auto_.CycleCount)
        .arg(auto_.MaxCycleCount)
        .arg(spread, QString::number(auto_.Precision * 100, 'g', 6));
}

void TCalibrateDlg::bbProbeClick() {
    const bool series = cbAutoRun_->isChecked();
    // A series adds repeat-until-stable to the single calibration run.
    view_.SetRunMode(rmCalibration | rmSingle | (series ? rmRepeatUntilStable : 0));
    const THromoData& data = Data();
    std::vector<double> references;
    if (series) {
        int precision = 0, maxCycles = 0, window = 0;
        // The selectors are checked in this order, and the first that fails stops the probe with
        // its own message.
        if (!readSelector(cbPrecezion_, precision) || !readSelector(cbMaxCycleCount_, maxCycles) ||
            !readSelector(cbPoints_, window))
            return;
        if (window < 1 || window > MaxSeriesWindow) {
            ShowError(CalibrationTexts::BadWindowSize.arg(cbPoints_->currentText().trimmed())
                          .arg(MaxSeriesWindow));
            return;
        }
        // At least one cycle is required.
        if (maxCycles < 1) {
            ShowError(
                CalibrationTexts::BadMaxCycles.arg(cbMaxCycleCount_->currentText().trimmed()));
            return;
        }
        // Read before the series: a reference that cannot be used is said now, not after the
        // operator has waited for every cycle of it.
        try {
            if (const std::optional<QString> bad = ReadReferences(
                    ReadInternal, std::clamp(data.Count, 0, MaxComponents), references)) {
                ShowError(*bad);
                return;
            }
        } catch (const std::exception& e) {
            ShowError(CalibrationTexts::ReferencesUnreadable.arg(what(e)));
            return;
        }
        // The series goes on as it always did, but the operator learns first that it will
        // write 0 for these components.
        QStringList missing;
        for (size_t slot = 0; slot < references.size(); ++slot)
            if (references[slot] == 0)
                missing << QStringLiteral("Gas%1").arg(slot);
        if (!missing.isEmpty())
            ShowError(CalibrationTexts::MissingReferences.arg(missing.join(QStringLiteral(", "))));
        // The precision is entered in percent, so 15 becomes 0.15.
        auto_.Start(window, precision / 100.0, maxCycles);
        lbAutoProgress_->clear();
    }
    // Called once per cycle with the measured height. AutoCalibrationStep decides whether the run
    // should stop, and the lambda returns that decision to the run window.
    view_.SetOnCalibrationCycle([this, series](double height) {
        const bool stop = auto_.AutoCalibrationStep(height);
        if (series) {
            // Seen in the run window's history while the series runs, and here after it.
            const QString text = progressText();
            lbAutoProgress_->setText(text);
            view_.AddHistory(text);
        }
        return stop;
    });
    // Counted from 0 for a single run as well, since the callback steps auto_ in both modes.
    auto_.CycleCount = 0;
    bool ok = false;
    try {
        view_.StartRun();
        ok = view_.ShowModal();
    } catch (const std::exception& e) {
        ShowError(what(e));
        return;
    }
    // A run closed without OK fills nothing.
    if (!ok)
        return;
    if (series && auto_.Failed()) {
        ShowError(CalibrationTexts::AutoFailed);
        return;
    }
    // The settings are read again after the run.
    const THromoData& d = Data();
    std::vector<TProbeResult> results(static_cast<size_t>(std::clamp(d.Count, 0, MaxComponents)));
    // A single run leaves references empty. Padding with 0 keeps references[slot] in range for
    // every slot.
    references.resize(results.size(), 0.0);
    for (size_t slot = 0; slot < results.size(); ++slot) {
        TProbeResult& r = results[slot];
        const int i = static_cast<int>(slot);
        // A slot counts as found when the run found it at least once.
        r.Found = view_.Found(i) >= 1;
        if (!r.Found)
            continue;
        r.Height = view_.Height(i);
        if (!series) {
            // A single run writes the concentration the calibration in force gives at the measured
            // height, with 3 decimals. A low-signal series writes 1e-8 as "0.00000001". Any other
            // series writes the component's reference.
            r.Value = FixedText(Concentration(d.CalibrCount, d.Calibr[slot], r.Height), 3);
        } else if (auto_.LowSignal) {
            r.Value = FixedText(1e-8, 8);
        } else {
            r.Value = FixedText(references[slot], 3);
        }
    }
    FillPoint(*sgCalibr_, results, CurrentPoint());
}

void TCalibrateDlg::accept() {
    // Edits still open in either grid are committed, so they are both built and saved.
    sgCalibr_->CommitEdit();
    sgAutoFeel_->CommitEdit();
    THromoData& d = Data();
    std::vector<std::vector<TCalibrPart>> parts;
    std::vector<std::vector<TCalibrPoint>> points;
    // On a message nothing in the settings has changed, and the dialog stays open.
    if (const std::optional<QString> message =
            BuildFromGrid(*sgCalibr_, d, PointCount(), parts, &points)) {
        ShowError(*message);
        return;
    }
    // Compared with the calibration in force before anything is saved.
    QString acceptance;
    bool withinLimit = false;
    if (!parts.empty()) {
        // A CalibrTime of 0 is taken as no calibration in force, so there is nothing to compare
        // with.
        if (d.CalibrTime == 0) {
            acceptance = CalibrationTexts::FirstAccepted;
        } else {
            const double limit = DeviationLimit();
            const std::vector<double> deviations = CalibrationDeviations(d, points);
            QStringList lines;
            bool beyond = false;
            for (size_t i = 0; i < deviations.size(); ++i) {
                const QString& name = d.TimeWindow[i].Name;
                if (std::isnan(deviations[i])) {
                    lines << CalibrationTexts::DeviationNone.arg(name);
                    continue;
                }
                // Compared by absolute size; for example, with a limit of 10 a deviation of -12.5
                // is beyond it.
                const bool out = std::abs(deviations[i]) > limit;
                beyond = beyond || out;
                lines << CalibrationTexts::DeviationLine.arg(
                    name, QLocale().toString(deviations[i], 'f', 2),
                    out ? CalibrationTexts::DeviationBeyond : QString());
            }
            const QString limitText = QLocale().toString(limit, 'g', 6);
            if (beyond) {
                // Declining journals the deviations and returns with the settings untouched and
                // the dialog still open.
                if (!AskAccept(CalibrationTexts::BeyondQuestion.arg(limitText,
                                                                    lines.join(QLatin1Char('\n'))))) {
                    Journal().Event(CalibrationTexts::DeclinedBeyond.arg(
                        limitText, lines.join(QStringLiteral("; "))));
                    return;
                }
                acceptance = CalibrationTexts::AcceptedBeyond.arg(limitText,
                                                                  lines.join(QStringLiteral("; ")));
            } else {
                withinLimit = true;
                acceptance = CalibrationTexts::AcceptedWithin.arg(limitText,
                                                                  lines.join(QStringLiteral("; ")));
            }
        }
    }
    if (parts.empty()) {
        // No components: only the part count and the time change.
        d.CalibrCount = PointCount() - 1;
        d.CalibrTime = Now();
    } else if (!InstallCalibration(d, parts, Now())) {
        ShowError(CalibrationTexts::InternalError);
        return;
    }
    // Each save is named, so that when one fails after the settings file was written the
    // operator and the history learn which part of the calibration is on disk and which is not.
    QStringList notes;
    const TJournalReason reason(CalibrationTexts::JournalReason);
    const std::pair<QString, std::function<void()>> saves[] = {
        {CalibrationTexts::SavedSettings, [&] { SaveSettings(d, &notes); }},
        {CalibrationTexts::SavedCalibrGrid, [&] { service_.SaveGrid(*sgCalibr_, CalibrGridName); }},
        {CalibrationTexts::SavedCalculatorGrid,
         [&] { service_.SaveGrid(*sgAutoFeel_, CalculatorGridName); }},
        {CalibrationTexts::SavedLog, [&] { service_.StoreCalibration(d); }},
    };
    QStringList saved;
    // The saves run in the order listed and stop at the first that throws. The names of those
    // already done go to the history and to partlySaved_, which reject reports later.
    for (const auto& [name, save] : saves) {
        try {
            save();
        } catch (const std::exception& e) {
            // The operator needs the cause to mend it (a full disk, a file without write access).
            QString text = what(e);
            if (!saved.isEmpty()) {
                text = CalibrationTexts::PartlySaved.arg(saved.join(QStringLiteral(", ")),
                                                         name + QStringLiteral(" (") + text +
                                                             QStringLiteral(")"));
                view_.AddHistory(text);
                partlySaved_ = saved;
            }
            ShowError(CalibrationTexts::InternalError + QStringLiteral("\n") + text);
            return;
        }
        // A save is counted only after it has returned without an exception.
        saved << name;
    }
    // Saved, with something beside the calibration not kept (a new password that could not be
    // sealed): said in the history.
    for (const QString& note : notes)
        view_.AddHistory(note);
    // A complete save clears any partial-save record left by an earlier attempt.
    partlySaved_.clear();
    // A calibration within the limit is only logged; the first one and one accepted beyond the
    // limit are said in the history too.
    if (!acceptance.isEmpty()) {
        if (!withinLimit)
            view_.AddHistory(acceptance);
        Journal().Event(acceptance);
    }
    view_.AddHistory(CalibrationTexts::HistoryConfirmed);
    // Set before QDialog::accept, so Execute returns true once exec ends.
    confirmed_ = true;
    QDialog::accept();
}

double TCalibrateDlg::DeviationLimit() {
    try {
        // The limit is read with the C locale, so the settings file uses '.' as its decimal
        // separator.
        const TIniFile ini(SettingsFileName(), TIniFile::TUnreadable::Empty);
        const std::optional<double> v = ReadDecimal(
            ini.ReadString(CalibrationTexts::LimitSection, CalibrationTexts::LimitKey, QString()),
            QLocale::c());
        // A missing, unreadable, non-finite, zero or negative limit falls back to DefaultLimit;
        // reading the file never stops acceptance.
        return v && std::isfinite(*v) && *v > 0 ? *v : CalibrationTexts::DefaultLimit;
    } catch (const std::exception&) {
        return CalibrationTexts::DefaultLimit;
    }
}

void TCalibrateDlg::reject() {
    // After a partial save the history names the saves already on disk, because cancelling does
    // not undo them.
    view_.AddHistory(partlySaved_.isEmpty() ? CalibrationTexts::HistoryCancelled
                                            : CalibrationTexts::CancelledAfterPartialSave.arg(
                                                  partlySaved_.join(QStringLiteral(", "))));
    partlySaved_.clear();
    QDialog::reject();
}
