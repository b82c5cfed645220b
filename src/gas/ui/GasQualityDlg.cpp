// The gas-quality settings dialog.
#include "gas/ui/GasQualityDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "gas/Texts.h"
#include "settings/AppError.h"

namespace gas {
namespace {

// Converts by the view's explicit length, so the text need not end in a zero byte.
QString FromView(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

// The box clamps a value to 0..200 and rounds it to two decimals: 250 shows as 200 and 12.3456 as
// 12.35.
QDoubleSpinBox* LimitBox(QWidget* parent, const char* name, double value) {
    auto* s = new QDoubleSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, 200);
    s->setDecimals(2);
    s->setValue(value);
    return s;
}

} // namespace

TGasQualityDlg::TGasQualityDlg(const THromoData& data, const TGasSettings& s, QWidget* parent)
    : QDialog(parent), count_(std::clamp(data.Count, 0, MaxComponents)) {
    setObjectName(QStringLiteral("GasQualityDlg"));
    setWindowTitle(GasTexts::Caption);
    // The default refusal is a warning box titled like the dialog; accept calls whatever is stored
    // here.
    ShowError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(GasTexts::ComponentColumn, this), 0, 0);
    grid->addWidget(new QLabel(GasTexts::SpeciesColumn, this), 0, 1);
    grid->addWidget(new QLabel(GasTexts::PercentColumn, this), 0, 2);
    // Component i goes on row i + 1 because row 0 holds the column headers.
    for (int i = 0; i < count_; ++i) {
        const auto k = static_cast<size_t>(i);
        grid->addWidget(new QLabel(data.TimeWindow[k].Name, this), i + 1, 0);
        auto* cb = new QComboBox(this);
        cb->setObjectName(QStringLiteral("cbSpecies%1").arg(i + 1));
        // The first item carries -1 for a substance outside the table, and each later item carries
        // its index in AllSpecies; Settings reads these data values back, not the row positions.
        cb->addItem(GasTexts::NotInTable, -1);
        const auto all = AllSpecies();
        for (size_t j = 0; j < all.size(); ++j)
            cb->addItem(FromView(all[j].Name) + QStringLiteral(" (") + FromView(all[j].Token) +
                            QLatin1Char(')'),
                        static_cast<int>(j));
        // Selects the item whose data equals the stored species index, so -1 picks the first item.
        cb->setCurrentIndex(cb->findData(s.Species[k]));
        auto* pc = new QCheckBox(this);
        pc->setObjectName(QStringLiteral("chPercent%1").arg(i + 1));
        pc->setChecked(s.Percent[k]);
        grid->addWidget(cb, i + 1, 1);
        grid->addWidget(pc, i + 1, 2, Qt::AlignCenter);
        species_[k] = cb;
        percent_[k] = pc;
    }

    auto* form = new QFormLayout;
    cbCombustion_ = new QComboBox(this);
    cbCombustion_->setObjectName(QStringLiteral("cbCombustion"));
    // Each item carries its enum value as data, and Settings casts that data back.
    for (TCombustion t : AllCombustion)
        cbCombustion_->addItem(FromView(Label(t)), static_cast<int>(t));
    cbCombustion_->setCurrentIndex(static_cast<int>(s.Conditions.Combustion));
    cbMetering_ = new QComboBox(this);
    cbMetering_->setObjectName(QStringLiteral("cbMetering"));
    for (TMetering t : AllMetering)
        cbMetering_->addItem(FromView(Label(t)), static_cast<int>(t));
    cbMetering_->setCurrentIndex(static_cast<int>(s.Conditions.Metering));
    seLow_ = LimitBox(this, "seTotalLow", s.Conditions.TotalLow);
    seHigh_ = LimitBox(this, "seTotalHigh", s.Conditions.TotalHigh);
    // The limits as given are kept beside what the boxes show after clamping and rounding, so
    // Settings can tell an untouched box from an edited one.
    low_ = s.Conditions.TotalLow;
    high_ = s.Conditions.TotalHigh;
    lowShown_ = seLow_->value();
    highShown_ = seHigh_->value();
    form->addRow(GasTexts::Combustion, cbCombustion_);
    form->addRow(GasTexts::Metering, cbMetering_);
    form->addRow(GasTexts::TotalLow, seLow_);
    form->addRow(GasTexts::TotalHigh, seHigh_);

    auto* bbOk = new QPushButton(GasTexts::Ok, this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setDefault(true);
    auto* bbCancel = new QPushButton(GasTexts::Cancel, this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    // Cancel is not auto-default, so Enter goes to the default Ok button.
    bbCancel->setAutoDefault(false);
    connect(bbOk, &QPushButton::clicked, this, &TGasQualityDlg::accept);
    connect(bbCancel, &QPushButton::clicked, this, &TGasQualityDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(form);
    top->addWidget(new QLabel(GasTexts::Hint, this));
    top->addLayout(buttons);
}

// Only the first count_ components are read from the widgets; the rest keep TGasSettings'
// defaults, and EditGasSettings puts their stored values back.
TGasSettings TGasQualityDlg::Settings() const {
    TGasSettings s;
    for (int i = 0; i < count_; ++i) {
        const auto k = static_cast<size_t>(i);
        s.Species[k] = species_[k]->currentData().toInt();
        s.Percent[k] = percent_[k]->isChecked();
    }
    s.Conditions.Combustion = static_cast<TCombustion>(cbCombustion_->currentData().toInt());
    s.Conditions.Metering = static_cast<TMetering>(cbMetering_->currentData().toInt());
    // An untouched box returns the limit as given: with 12.3456 given and 12.35 shown, leaving it
    // gives 12.3456, while setting 13 gives 13.
    s.Conditions.TotalLow = seLow_->value() == lowShown_ ? low_ : seLow_->value();
    s.Conditions.TotalHigh = seHigh_->value() == highShown_ ? high_ : seHigh_->value();
    return s;
}

// Equal limits pass; low above high shows LimitsWrong and leaves the dialog open without
// accepting.
void TGasQualityDlg::accept() {
    const TGasConditions c = Settings().Conditions;
    if (c.TotalLow > c.TotalHigh) {
        ShowError(GasTexts::LimitsWrong);
        return;
    }
    QDialog::accept();
}

bool EditGasSettings(const THromoData& data, QWidget* parent) {
    TGasSettings current = LoadGasSettings();
    TGasQualityDlg dlg(data, current, parent);
    // Cancelling returns before anything is written.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Components past the count keep what they had: a window removed for a while and put back
    // finds its substance again.
    TGasSettings edited = dlg.Settings();
    // The same clamp as the constructor, so this loop covers exactly the components the dialog did
    // not show.
    for (int i = std::clamp(data.Count, 0, MaxComponents); i < MaxComponents; ++i) {
        edited.Species[static_cast<size_t>(i)] = current.Species[static_cast<size_t>(i)];
        edited.Percent[static_cast<size_t>(i)] = current.Percent[static_cast<size_t>(i)];
    }
    // Nothing edited, nothing written: the file keeps its bytes.
    if (edited == current)
        return true;
    try {
        SaveGasSettings(edited);
    } catch (const std::exception& e) {
        // The operator is told why the save failed, and false reports that nothing was saved.
        QMessageBox::critical(parent, GasTexts::Caption, GasTexts::SaveFailed.arg(ErrorText(e)));
        return false;
    }
    return true;
}

} // namespace gas
