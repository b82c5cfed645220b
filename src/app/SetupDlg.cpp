// The instrument settings dialog; see SetupDlg.h.
#include "SetupDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "Texts.h"
#include "storage/Journal.h"
#include "analysis/Texts.h"
#include "gas/Texts.h"
#include "gas/ui/GasQualityDlg.h"
#include "output/OutPut.h"
#include "settings/Decimal.h"
#include "settings/IniFile.h"
#include "storage/DataReceiver.h"

namespace {
// The longest receiver text accepted; accept, bbChoiceClick, bbTestClick and bbOldQueuesClick each
// check it before the receiver is given the text.
constexpr int MaxPathChars = 255;

// Numbers shown in the boxes must read back, so no group separators.
QLocale plainLocale(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// The box clamps any value set outside lo..hi, so a stored value beyond the range shows as the
// nearest limit.
QSpinBox* spin(QWidget* parent, const char* name, int lo, int hi) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    return s;
}

// Index 0 is the "off" entry and index k + 1 shows gain 2^k, giving nine entries (off, 1, 2, …,
// 128); the stored Force value is the index itself, not the gain.
QComboBox* gainList(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItem(SetupTexts::GainOff);
    for (int k = 0; k < 8; ++k)
        c->addItem(QString::number(1 << k));
    c->setCurrentIndex(0);
    return c;
}

// The default for PortNames; LoadControls calls it on each opening, so the list holds the ports
// present at that moment.
QStringList systemPorts() {
    QStringList names;
    // The port's device path, as the link opens it and the settings keep it.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation();
    return names;
}

// One row of a group: caption, control, unit.
void addRow(QGridLayout* g, int row, const QString& caption, QWidget* control,
            const QString& unit = {}) {
    // Labels are parented to the widget the grid was made on, the group box.
    auto* parent = g->parentWidget();
    g->addWidget(new QLabel(caption, parent), row, 0);
    g->addWidget(control, row, 1);
    if (!unit.isEmpty())
        g->addWidget(new QLabel(unit, parent), row, 2);
}
} // namespace

// The sample frequency is QuartzHertz / (Multiplaer × 128 × Filter); for example QuartzHertz 4 000
// 000, Multiplaer 1 and Filter 100 give 4000000 / 12800 = 312.50. A zero factor or a non-finite
// result gives empty text instead of a number.
QString FrequencyText(const THromoData& data, const QLocale& locale) {
    const double divisor = static_cast<double>(data.Multiplaer) * 128.0 * data.Filter;
    if (divisor == 0)
        return {};
    const double f = data.QuartzHertz / divisor;
    return std::isfinite(f) ? plainLocale(locale).toString(f, 'f', 2) : QString();
}

// The inverse of FrequencyText: the divisor is truncated, not rounded, and is returned as a Filter
// only within 19..4000. With QuartzHertz 4 000 000 and Multiplaer 1 the clock is 31250, so "312.5"
// gives 100 and "312.6" gives trunc(99.97) = 99.
std::optional<uint16_t> FilterForFrequency(const THromoData& data, const QString& text,
                                           const QLocale& locale) {
    QString s = text;
    // Plain spaces are removed before reading, so a number typed with spaces between digit groups
    // still reads.
    s.remove(QLatin1Char(' '));
    const std::optional<long double> f = ReadExtended(s, locale);
    if (!f)
        return std::nullopt;
    const long double clock = static_cast<long double>(data.Multiplaer) * 128.0L;
    // A zero clock or a zero frequency gives no filter; a negative frequency gives a negative
    // divisor and fails the range check below.
    if (clock == 0 || *f == 0)
        return std::nullopt;
    const long double divisor = std::trunc((data.QuartzHertz / clock) / *f);
    if (!std::isfinite(divisor) || divisor < 19 || divisor > 4000)
        return std::nullopt;
    return static_cast<uint16_t>(divisor);
}

TSetupDlg::TSetupDlg(IDataReceiver& receiver, ITimeWindowEditor& editor, QWidget* parent)
    : QDialog(parent), receiver_(receiver), editor_(editor) {
    setObjectName(QStringLiteral("SetupDlg"));
    setWindowTitle(SetupTexts::Caption);
    // The three message hooks and PortNames get defaults that use message boxes and the system's
    // port list; replacing them changes how the dialog reports and asks and which ports it offers.
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
    ShowInfo = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    Ask = [this](const QString& text) {
        // No is the preselected answer, so pressing Enter alone does not confirm.
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    PortNames = systemPorts;

    // "Программа:"
    auto* program = new QGroupBox(SetupTexts::ProgramGroup, this);
    auto* pg = new QGridLayout(program);
    cbSourse_ = new QComboBox(program);
    cbSourse_->setObjectName(QStringLiteral("cbSourse"));
    // Editable, so a port that is not in the list can be typed; NoInsert keeps a typed name out of
    // the list, which LoadControls rebuilds each time anyway.
    cbSourse_->setEditable(true);
    cbSourse_->setInsertPolicy(QComboBox::NoInsert);
    // Room for a whole device path such as "/dev/ttyUSB10" (LoadControls widens it for a
    // longer one).
    cbSourse_->setMinimumContentsLength(16);
    cbSourse_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* cbDevice = new QComboBox(program);
    cbDevice->setObjectName(QStringLiteral("cbDevice"));
    cbDevice->addItem(SetupTexts::DeviceName);
    // The chart limits are edited in thousands, per the unit label; stored values beyond ±8000
    // show clamped to that range.
    seMin_ = spin(program, "seMin", -8000, 8000);
    seMax_ = spin(program, "seMax", -8000, 8000);
    addRow(pg, 0, SetupTexts::Source, cbSourse_);
    addRow(pg, 1, SetupTexts::Device, cbDevice);
    addRow(pg, 2, SetupTexts::ChartMin, seMin_, SetupTexts::Thousands);
    addRow(pg, 3, SetupTexts::ChartMax, seMax_, SetupTexts::Thousands);
    lbDot_ = new QLabel(SetupTexts::Dot, program);
    lbDot_->setObjectName(QStringLiteral("lbDot"));
    pg->addWidget(lbDot_, 3, 3, Qt::AlignRight | Qt::AlignBottom);
    cbAutostart_ = new QCheckBox(SetupTexts::Autostart, program);
    cbAutostart_->setObjectName(QStringLiteral("cbAutostart"));
    pg->addWidget(cbAutostart_, 4, 0, 1, 3);
    // The delay box is enabled only while autostart is ticked; the toggled connection keeps it in
    // step with the checkbox afterwards.
    seAutostartDelay_ = spin(program, "seAutostartDelay", 0, TAutostart::MaxDelaySec);
    addRow(pg, 5, SetupTexts::AutostartDelay, seAutostartDelay_, SetupTexts::Seconds);
    seAutostartDelay_->setEnabled(false);
    connect(cbAutostart_, &QCheckBox::toggled, seAutostartDelay_, &QWidget::setEnabled);

    // "Временные характеристики"
    auto* timing = new QGroupBox(SetupTexts::TimingGroup, this);
    auto* tg = new QGridLayout(timing);
    // Times are edited in whole seconds, while the settings keep them in thousandths; LoadControls
    // divides and accept multiplies by 1000.
    seGasLoad_ = spin(timing, "seGasLoad", 0, 20);
    seGasOut_ = spin(timing, "seGasOut", 1, 5000);
    eGasExChg_ = new QLineEdit(timing);
    eGasExChg_->setObjectName(QStringLiteral("eGasExChg"));
    seRelaxTime_ = spin(timing, "seRelaxTime", 0, 10);
    addRow(tg, 0, SetupTexts::GasLoad, seGasLoad_, SetupTexts::Seconds);
    addRow(tg, 1, SetupTexts::GasOut, seGasOut_, SetupTexts::Seconds);
    addRow(tg, 2, SetupTexts::GasExChg, eGasExChg_, SetupTexts::PerSecond);
    addRow(tg, 3, SetupTexts::RelaxTime, seRelaxTime_, SetupTexts::Seconds);
    auto* bbIntervals = new QPushButton(SetupTexts::Intervals, timing);
    bbIntervals->setObjectName(QStringLiteral("bbIntervals"));
    // Not auto-default, so pressing Enter in a field triggers OK, the default button, and not this
    // one; the other side buttons are set the same way.
    bbIntervals->setAutoDefault(false);
    tg->addWidget(bbIntervals, 4, 1);
    // Hidden at first; eventFilter shows or hides it each time it or the dot label is clicked.
    lbGlyph_ = new QLabel(QStringLiteral("\u25C6"), timing);
    lbGlyph_->setObjectName(QStringLiteral("lbGlyph"));
    lbGlyph_->hide();
    tg->addWidget(lbGlyph_, 4, 2);
    lbDot_->installEventFilter(this);
    lbGlyph_->installEventFilter(this);

    // "АЦП"
    auto* adc = new QGroupBox(SetupTexts::AdcGroup, this);
    auto* ag = new QGridLayout(adc);
    eFilter_ = new QLineEdit(adc);
    eFilter_->setObjectName(QStringLiteral("eFilter"));
    cbForce1_ = gainList(adc, "cbForce1");
    cbForce2_ = gainList(adc, "cbForce2");
    // The ranges are stored as shown, with no scaling (accept uses a scale of 1).
    seRangeIn_ = spin(adc, "seRangeIn", 0, 10);
    seRangeOut_ = spin(adc, "seRangeOut", 0, 10);
    addRow(ag, 0, SetupTexts::Frequency, eFilter_, SetupTexts::Hertz);
    addRow(ag, 1, SetupTexts::Force1, cbForce1_, SetupTexts::Times);
    addRow(ag, 2, SetupTexts::Force2, cbForce2_, SetupTexts::Times);
    addRow(ag, 3, SetupTexts::RangeIn, seRangeIn_);
    addRow(ag, 4, SetupTexts::RangeOut, seRangeOut_);

    // "Связь с внешним приемником данных"
    auto* net = new QGroupBox(SetupTexts::ReceiverGroup, this);
    auto* ng = new QGridLayout(net);
    ePost_ = new QLineEdit(net);
    ePost_->setObjectName(QStringLiteral("ePost"));
    auto* bbChoice = new QPushButton(SetupTexts::Choice, net);
    bbChoice->setObjectName(QStringLiteral("bbChoice"));
    bbChoice->setAutoDefault(false);
    ePassWord_ = new QLineEdit(net);
    ePassWord_->setObjectName(QStringLiteral("ePassWord"));
    ePassWord_->setEchoMode(QLineEdit::Password);
    auto* bbTest = new QPushButton(SetupTexts::Test, net);
    bbTest->setObjectName(QStringLiteral("bbTest"));
    bbTest->setAutoDefault(false);
    addRow(ng, 0, SetupTexts::Post, ePost_);
    ng->addWidget(bbChoice, 0, 2);
    addRow(ng, 1, SetupTexts::PassWord, ePassWord_);
    ng->addWidget(bbTest, 1, 2);
    // Cycles still queued for destinations taken out of the text: dropped only when asked.
    auto* bbOldQueues = new QPushButton(SetupTexts::OldQueues, net);
    bbOldQueues->setObjectName(QStringLiteral("bbOldQueues"));
    bbOldQueues->setAutoDefault(false);
    ng->addWidget(bbOldQueues, 2, 2);

    auto* bbOk = new QPushButton(SetupTexts::Ok, this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setDefault(true);
    auto* bbCancel = new QPushButton(SetupTexts::Cancel, this);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    bbCancel->setAutoDefault(false);

    connect(bbIntervals, &QPushButton::clicked, this, &TSetupDlg::bbIntervalsClick);
    connect(bbChoice, &QPushButton::clicked, this, &TSetupDlg::bbChoiceClick);
    connect(bbTest, &QPushButton::clicked, this, &TSetupDlg::bbTestClick);
    connect(bbOldQueues, &QPushButton::clicked, this, &TSetupDlg::bbOldQueuesClick);
    connect(bbOk, &QPushButton::clicked, this, &TSetupDlg::accept);
    connect(bbCancel, &QPushButton::clicked, this, &TSetupDlg::reject);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(program);
    left->addWidget(timing);
    auto* right = new QVBoxLayout;
    right->addWidget(adc);
    right->addWidget(net);
    columns->addLayout(left);
    columns->addLayout(right);
    auto* buttons = new QHBoxLayout;
    // Gas quality has its own section of the settings file, saved by its own dialog.
    auto* bbGasQuality = new QPushButton(GasTexts::Button, this);
    bbGasQuality->setObjectName(QStringLiteral("bbGasQuality"));
    bbGasQuality->setAutoDefault(false);
    connect(bbGasQuality, &QPushButton::clicked, this,
            [this] { gas::EditGasSettings(data_, this); });
    buttons->addWidget(bbGasQuality);
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);
}

bool TSetupDlg::Execute() {
    // The autostart choice is read afresh on each opening, then the controls are filled from data_
    // as it stands and the dialog runs modally; the result is true only after accept has stored
    // everything.
    QStringList ignored; // a bad value shows as its default, and is replaced on OK
    autostart_ = LoadAutostart(&ignored);
    LoadControls();
    return exec() == QDialog::Accepted;
}

void TSetupDlg::LoadControls() {
    const QLocale locale = plainLocale(QLocale());
    // The list is rebuilt from the ports present now; setEditText after it keeps the stored port
    // shown even when it is not among them.
    cbSourse_->clear();
    cbSourse_->addItems(PortNames ? PortNames() : QStringList());
    cbSourse_->setEditText(data_.Sourse);
    // The whole port path, up to what a 1024-pixel screen holds; the tooltip has any longer.
    cbSourse_->setMinimumContentsLength(std::clamp(static_cast<int>(data_.Sourse.size()), 16, 52));
    cbSourse_->setToolTip(data_.Sourse);

    // Thousandths are truncated to whole seconds: 2500 shows as 2. Because accept writes back only
    // a box the operator changed, an untouched 2500 stays 2500 rather than becoming 2000.
    seGasOut_->setValue(data_.GasOut / 1000);
    seGasLoad_->setValue(data_.GasLoad / 1000);
    seRelaxTime_->setValue(data_.RelaxTime / 1000);

    // A NaN or infinite rate shows as 0.500; accept re-reads the field whenever the stored rate is
    // not finite, so that value is replaced on OK.
    const float rate = std::isfinite(data_.GasExChg) ? data_.GasExChg : 0.5f;
    eGasExChg_->setText(locale.toString(rate, 'f', 3));

    // A limit outside 16 bits (or not a number) shows as the box's upper limit.
    const auto chartLimit = [](double v) {
        // For example, 1234.7 shows 1234, 40000 and NaN show 8000, and -9000.5 passes here as
        // -9000 but is clamped by the box to -8000.
        return std::isfinite(v) && std::trunc(v) >= -32768 && std::trunc(v) <= 32767
                   ? static_cast<int>(std::trunc(v))
                   : 8000;
    };
    seMin_->setValue(chartLimit(data_.Min));
    seMax_->setValue(chartLimit(data_.Max));

    ePost_->setText(data_.Net.Path);
    ePassWord_->setText(data_.Net.PassWord);
    // A stored gain index past the nine entries selects nothing (-1), and accept then leaves that
    // Force value as it was.
    cbForce1_->setCurrentIndex(data_.Force[1] < cbForce1_->count() ? data_.Force[1] : -1);
    cbForce2_->setCurrentIndex(data_.Force[2] < cbForce2_->count() ? data_.Force[2] : -1);
    eFilter_->setText(FrequencyText(data_, locale));
    seRangeIn_->setValue(data_.RangeIn);
    seRangeOut_->setValue(data_.RangeOut);
    cbAutostart_->setChecked(autostart_.Cyclic);
    seAutostartDelay_->setValue(autostart_.DelaySec);
    seAutostartDelay_->setEnabled(autostart_.Cyclic);
    // These record exactly what the controls display after clamping and formatting; accept
    // compares against them to tell an operator's change from an untouched control.
    autostartShown_ = autostart_;
    shown_ = {seGasOut_->value(),   seGasLoad_->value(), seRelaxTime_->value(),
              seMin_->value(),      seMax_->value(),     seRangeIn_->value(),
              seRangeOut_->value(), eGasExChg_->text(),  eFilter_->text()};
}

void TSetupDlg::accept() {
    // The settings file holds code page 1251: a name with other characters would come back
    // altered, and a port or directory of another name is no port or directory at all.
    for (const QString& name : {cbSourse_->currentText(), ePost_->text()})
        if (const QString bad = TIniFile::NotInCodePage(name); !bad.isEmpty()) {
            ShowError(AppTexts::NotInCodePage.arg(name, bad));
            return;
        }
    // A control still showing what it was given keeps the stored value.
    const auto spinField = [](QSpinBox* box, int shown, int32_t& field, int scale) {
        if (box->value() != shown)
            field = box->value() * scale;
    };
    data_.Sourse = cbSourse_->currentText();
    data_.Steps = 0; // from now on the sample period follows the converter settings
    spinField(seGasOut_, shown_.GasOut, data_.GasOut, 1000);
    spinField(seGasLoad_, shown_.GasLoad, data_.GasLoad, 1000);
    spinField(seRelaxTime_, shown_.RelaxTime, data_.RelaxTime, 1000);

    // One unit: the first text that does not read is named in one message.
    const QString rateText = eGasExChg_->text();
    // Re-read when the text changed or the stored rate is not finite, so an untouched non-finite
    // rate cannot survive OK, while an untouched valid rate keeps its full precision rather than
    // the three decimals shown.
    if (rateText != shown_.Rate || !std::isfinite(data_.GasExChg)) {
        const std::optional<long double> rate = ReadExtended(rateText);
        // A value that reads but does not fit a float, such as 1e50, is refused the same way as
        // text that does not read.
        if (!rate || !std::isfinite(static_cast<float>(*rate))) {
            ShowError(AnalysisTexts::NotANumber(rateText));
            return;
        }
        data_.GasExChg = static_cast<float>(*rate);
    }
    if (seMin_->value() != shown_.Min)
        data_.Min = seMin_->value();
    if (seMax_->value() != shown_.Max)
        data_.Max = seMax_->value();
    // The receiver takes at most 255 characters; cutting would send results elsewhere.
    if (ePost_->text().size() > MaxPathChars) {
        ShowError(SetupTexts::PathTooLong.arg(ePost_->text().size()));
        return;
    }
    data_.Net.Path = ePost_->text();
    data_.Net.PassWord = ePassWord_->text();
    // -1 means the list showed no valid gain; Force then keeps its stored value.
    if (cbForce1_->currentIndex() >= 0)
        data_.Force[1] = static_cast<uint8_t>(cbForce1_->currentIndex());
    if (cbForce2_->currentIndex() >= 0)
        data_.Force[2] = static_cast<uint8_t>(cbForce2_->currentIndex());
    const QString frequencyText = eFilter_->text();
    // Also recomputed when no frequency could be shown or the stored Filter lies outside 19..4000,
    // so OK never keeps such a Filter; an untouched field keeps the exact Filter, which the
    // two-decimal text might not reproduce.
    if (frequencyText != shown_.Frequency || shown_.Frequency.isEmpty() || data_.Filter < 19 ||
        data_.Filter > 4000) {
        const std::optional<uint16_t> filter = FilterForFrequency(data_, frequencyText);
        if (!filter) {
            ShowError(AnalysisTexts::NotANumber(frequencyText));
            return;
        }
        data_.Filter = *filter;
    }
    spinField(seRangeIn_, shown_.RangeIn, data_.RangeIn, 1);
    spinField(seRangeOut_, shown_.RangeOut, data_.RangeOut, 1);

    // Checked on the stored values after all fields are written, so an untouched limit still
    // counts: a stored Min of 500 with Max lowered to 400 is refused.
    if (data_.Min >= data_.Max) {
        ShowError(SetupTexts::MinAboveMax);
        return;
    }
    const TAutostart autostart{cbAutostart_->isChecked(), seAutostartDelay_->value()};
    // Saved only when it differs from what was shown, and before QDialog::accept, so a failed save
    // keeps the dialog open and shows the save's own message.
    if (autostart != autostartShown_) {
        try {
            SaveAutostart(autostart);
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
            return;
        }
        autostartShown_ = autostart;
    }
    autostart_ = autostart;
    QDialog::accept();
}

void TSetupDlg::bbIntervalsClick() {
    // Edits a copy and writes it back only when the editor accepts; data_ then changes at once,
    // whether this dialog later ends with OK or Cancel.
    auto windows = data_.TimeWindow;
    if (editor_.Edit(windows, data_.Count))
        data_.TimeWindow = windows;
}

void TSetupDlg::bbChoiceClick() {
    QString text = ePost_->text();
    if (text.size() > MaxPathChars) {
        ShowError(SetupTexts::PathTooLong.arg(text.size()));
        return;
    }
    // The receiver may rewrite the text; the field takes the new text only when Choice returns
    // true.
    if (receiver_.Choice(text))
        ePost_->setText(text);
}

void TSetupDlg::bbTestClick() {
    const QString path = ePost_->text();
    if (path.size() > MaxPathChars) {
        ShowError(SetupTexts::PathTooLong.arg(path.size()));
        return;
    }
    // One send with the field's text as it stands, not the stored path: configure, start, clear,
    // mark as a link test, send; Stop follows either outcome, so the receiver is always left
    // stopped.
    receiver_.Setup(path);
    receiver_.Start();
    receiver_.Clear();
    receiver_.SetKind(OUTPUT_KIND_LINKTEST); // not a cycle: a receiver keeps its composition
    if (receiver_.Send()) {
        ShowInfo(SetupTexts::LinkUp);
    } else {
        // The receiver's reason (a directory that does not exist, a broker that refused) on a
        // line of its own, when it can tell one.
        const QString reason = receiver_.LastError().trimmed();
        ShowInfo(reason.isEmpty() ? SetupTexts::LinkDown
                                  : SetupTexts::LinkDown + QLatin1Char('\n') + reason);
    }
    receiver_.Stop();
}

// Old queues are those the text in the field does not name, as the operator sees it now.
void TSetupDlg::bbOldQueuesClick() {
    const QString path = ePost_->text();
    if (path.size() > MaxPathChars) {
        ShowError(SetupTexts::PathTooLong.arg(path.size()));
        return;
    }
    // No value means the receiver cannot tell which queues are old; an empty list means there are
    // none.
    const auto queues = receiver_.OldQueues(path);
    if (!queues) {
        ShowError(SetupTexts::OldQueuesUnknown);
        return;
    }
    if (queues->empty()) {
        ShowInfo(SetupTexts::NoOldQueues);
        return;
    }
    QStringList lines;
    for (const TOldQueue& q : *queues)
        lines << SetupTexts::OldQueueLine.arg(q.Destination).arg(q.Cycles);
    if (!Ask(SetupTexts::DropOldQueuesQuestion.arg(lines.join(QLatin1Char('\n')))))
        return;
    long long dropped = 0;
    bool failed = false;
    // Every queue is tried, even after a failure. Each successful drop is logged with its count,
    // and a negative count marks a failure and adds nothing; counts 3, -1 and 2 give a total of 5
    // but only the error message is shown.
    for (const TOldQueue& q : *queues) {
        const long long n = receiver_.DropOldQueue(path, q.Destination);
        if (n >= 0)
            Journal().Event(AppTexts::JournalQueueDropped.arg(q.Destination).arg(n));
        failed = failed || n < 0;
        dropped += std::max(0LL, n);
    }
    if (failed)
        ShowError(SetupTexts::OldQueuesDropFailed);
    else
        ShowInfo(SetupTexts::OldQueuesDropped.arg(dropped));
}

bool TSetupDlg::eventFilter(QObject* watched, QEvent* e) {
    // Toggles the glyph on each mouse release over either label, then passes the event on to the
    // base filter.
    if (e->type() == QEvent::MouseButtonRelease && (watched == lbDot_ || watched == lbGlyph_))
        lbGlyph_->setVisible(!lbGlyph_->isVisible());
    return QDialog::eventFilter(watched, e);
}
