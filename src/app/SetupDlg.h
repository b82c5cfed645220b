// The instrument settings dialog "Настройки прибора": port, chart limits, cycle timing, the
// converter's rate, gains and smoothing, and the data receiver's directory and password, edited
// on the dialog's own copy of the settings record and handed back only on OK.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

#include "analysis/TimeWindowEditor.h"
#include "run/RunWindow.h"
#include "settings/Autostart.h"
#include "settings/HromoData.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class IDataReceiver;

// The cut-off frequency box's text for a record: QuartzHertz / (Multiplaer x 128 x Filter) with
// two decimals; empty when that divisor is 0 (a hand-edited file), so that OK asks for one.
QString FrequencyText(const THromoData& data, const QLocale& locale = QLocale());
// The converter divisor for a typed frequency: (QuartzHertz / (Multiplaer x 128)) / f, in 80-bit
// extended precision and truncated toward zero; empty when the text is not a number or the
// divisor falls outside 19..4000.
std::optional<uint16_t> FilterForFrequency(const THromoData& data, const QString& text,
                                           const QLocale& locale = QLocale());

class TSetupDlg : public QDialog, public IRecordDialog {
    Q_OBJECT
public:
    // `receiver` serves "Выбор" and "&Тест"; `editor` is the time-window editor of "Интервалы".
    TSetupDlg(IDataReceiver& receiver, ITimeWindowEditor& editor, QWidget* parent = nullptr);

    THromoData& Data() override { return data_; }
    // Loads the controls from the record and the autostart from Lumeq.Ini, shows the dialog
    // modally; true when closed with OK.
    bool Execute() override;
    // The autostart as the controls show it; OK saves a changed one into Lumeq.Ini itself
    // (its own section, as the gas quality's), and stays open when that fails.
    TAutostart& Autostart() { return autostart_; }

    // Replaceable pieces, so the dialog can be driven without an operator or real ports.
    std::function<void(const QString&)> ShowError;
    std::function<void(const QString&)> ShowInfo;
    // A yes/no question; true on yes.
    std::function<bool(const QString&)> Ask;
    std::function<QStringList()> PortNames;

    // Record to controls, as when the dialog opens.
    void LoadControls();
    void accept() override;

private:
    void bbIntervalsClick();
    void bbChoiceClick();
    void bbTestClick();
    void bbOldQueuesClick();
    bool eventFilter(QObject* watched, QEvent* e) override;

    IDataReceiver& receiver_;
    ITimeWindowEditor& editor_;
    THromoData data_{};
    TAutostart autostart_;
    TAutostart autostartShown_; // as loaded: an unchanged one is not written
    // What the controls showed when the dialog opened. A control still showing it was not
    // edited, and its field keeps the stored value even where the control cannot show that
    // value exactly (a chart maximum above the box's range, a divisor between two frequencies
    // of two decimals, milliseconds of a whole-second box).
    struct TShown {
        int GasOut = 0, GasLoad = 0, RelaxTime = 0, Min = 0, Max = 0, RangeIn = 0, RangeOut = 0;
        QString Rate, Frequency;
    } shown_;

    QComboBox* cbSourse_;
    QSpinBox* seMin_;
    QSpinBox* seMax_;
    QSpinBox* seGasLoad_;
    QSpinBox* seGasOut_;
    QLineEdit* eGasExChg_;
    QSpinBox* seRelaxTime_;
    QLineEdit* eFilter_;
    QComboBox* cbForce1_;
    QComboBox* cbForce2_;
    QSpinBox* seRangeIn_;
    QSpinBox* seRangeOut_;
    QLineEdit* ePost_;
    QLineEdit* ePassWord_;
    QCheckBox* cbAutostart_;
    QSpinBox* seAutostartDelay_;
    QLabel* lbDot_;
    QLabel* lbGlyph_;
};
