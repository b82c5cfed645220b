// The gas-quality settings dialog, reached from the settings dialog: per component its
// substance and whether it is measured in mole percent, the reference conditions and the limits
// of the un-normalised total.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "gas/GasSettings.h"
#include "settings/HromoData.h"

class QComboBox;
class QCheckBox;
class QDoubleSpinBox;

namespace gas {

class TGasQualityDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the components of data (names, count) with the settings s.
    TGasQualityDlg(const THromoData& data, const TGasSettings& s, QWidget* parent = nullptr);
    // What the operator set; valid after the dialog was accepted.
    TGasSettings Settings() const;

    void accept() override;

    // How a refusal is told (a message box; tests replace it).
    std::function<void(const QString&)> ShowError;

private:
    int count_;
    std::array<QComboBox*, MaxComponents> species_{};
    std::array<QCheckBox*, MaxComponents> percent_{};
    QComboBox* cbCombustion_;
    QComboBox* cbMetering_;
    QDoubleSpinBox* seLow_;
    QDoubleSpinBox* seHigh_;
    // The limits as given and as their boxes first showed them (rounded to the boxes' decimals,
    // clamped to their range): a box the operator left alone gives back the limit as given.
    double low_, high_, lowShown_, highShown_;
};

// Opens the dialog on the program's Lumeq.Ini and saves what was set; false when cancelled or
// not saved (the operator was told why).
bool EditGasSettings(const THromoData& data, QWidget* parent);

} // namespace gas
