// The service controls of the measurement window: the signal-processing switches and divisor,
// the current signal and thermostat, and the operator terminal.
#include "View.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "ViewParts.h"

using namespace viewparts;

// The signal-processing, current-signal and terminal groups below the mode switches; each is shown
// while its switch is on.
void TView::buildServiceControls(QWidget* left, QVBoxLayout* leftLayout) {
    gbMagic_ = new QGroupBox(QStringLiteral(" Настройка "), left);
    gbMagic_->setObjectName(QStringLiteral("gbMagic"));
    auto* magic = new QVBoxLayout(gbMagic_);
    QCheckBox** boxes[] = {&cbReal1_, &cbReculc1_, &cbReal2_, &cbReculc2_};
    for (int i = 0; i < 4; ++i) {
        *boxes[i] =
            checkBox(QString::fromUtf8(Curves[i].box), QString::fromUtf8(Curves[i].text), gbMagic_);
        (*boxes[i])->setChecked(true);
        magic->addWidget(*boxes[i]);
    }
    magic->addWidget(new QLabel(QStringLiteral("К деления:"), gbMagic_));
    edAlfa_ = new QLineEdit(QStringLiteral("1"), gbMagic_);
    edAlfa_->setObjectName(QStringLiteral("edAlfa"));
    magic->addWidget(edAlfa_);
    auto* btRecount = new QPushButton(QStringLiteral("Пересчет"), gbMagic_);
    btRecount->setObjectName(QStringLiteral("btRecount"));
    magic->addWidget(btRecount);
    connect(btRecount, &QPushButton::clicked, this, [this] { recountClick(); });
    edAlfa_->installEventFilter(this);
    leftLayout->addWidget(gbMagic_);

    gbInfo_ = new QGroupBox(QStringLiteral("Текущий сигнал "), left);
    gbInfo_->setObjectName(QStringLiteral("gbInfo"));
    auto* info = new QGridLayout(gbInfo_);
    stOutVoltage_ = new QLabel(gbInfo_);
    stOutVoltage_->setObjectName(QStringLiteral("stOutVoltage"));
    stTerm_ = new QLabel(gbInfo_);
    stTerm_->setObjectName(QStringLiteral("stTerm"));
    stWarm_ = new QLabel(gbInfo_);
    stWarm_->setObjectName(QStringLiteral("stWarm"));
    const QString captions[] = {QStringLiteral("Напр. mV"), QStringLiteral("Темп. С°"),
                                QStringLiteral("Подогрев")};
    QLabel* values[] = {stOutVoltage_, stTerm_, stWarm_};
    for (int row = 0; row < 3; ++row) {
        auto* caption = new QLabel(captions[row], gbInfo_);
        // Captions never shrink below their text; the values get room for the longest
        // voltage (a sign and four digits).
        caption->setMinimumWidth(caption->sizeHint().width());
        values[row]->setMinimumWidth(
            values[row]->fontMetrics().horizontalAdvance(QStringLiteral("-00000")));
        info->addWidget(caption, row, 0);
        info->addWidget(values[row], row, 1);
    }
    leftLayout->addWidget(gbInfo_);

    gbTerminal_ = new QGroupBox(QStringLiteral("Терминал"), left);
    gbTerminal_->setObjectName(QStringLiteral("gbTerminal"));
    auto* term = new QVBoxLayout(gbTerminal_);
    Edit1_ = new QLineEdit(gbTerminal_);
    Edit1_->setObjectName(QStringLiteral("Edit1"));
    // Typed letters become upper case as they are typed.
    connect(Edit1_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString up = t.toUpper();
        if (up != t) {
            const int pos = Edit1_->cursorPosition();
            Edit1_->setText(up);
            Edit1_->setCursorPosition(pos);
        }
    });
    auto* btSend = new QPushButton(QStringLiteral("Send"), gbTerminal_);
    btSend->setObjectName(QStringLiteral("btSend"));
    Edit2_ = new QLineEdit(gbTerminal_);
    Edit2_->setObjectName(QStringLiteral("Edit2"));
    Edit2_->setReadOnly(true);
    auto* bbReset = new QPushButton(QStringLiteral("&Reset"), gbTerminal_);
    bbReset->setObjectName(QStringLiteral("bbReset"));
    term->addWidget(Edit1_);
    term->addWidget(btSend);
    term->addWidget(Edit2_);
    term->addWidget(bbReset);
    connect(btSend, &QPushButton::clicked, this, [this] { run_->SendTerminal(Edit1_->text()); });
    Edit1_->installEventFilter(this);
    connect(bbReset, &QPushButton::clicked, this, [this] { run_->ResetInstrument(); });
    leftLayout->addWidget(gbTerminal_);
    leftLayout->addStretch();

    for (auto [box, group] : {std::pair{chTracking_, gbInfo_}, std::pair{chTerminal_, gbTerminal_},
                              std::pair{cbMagic_, gbMagic_}}) {
        group->hide();
        connect(box, &QCheckBox::toggled, group, &QWidget::setVisible);
    }
}

void TView::recountClick() {
    bool ok = false;
    const double k = QLocale().toDouble(edAlfa_->text().trimmed(), &ok);
    if (ok)
        run_->Recount(k);
}

// Return in a field is that field's own action. Left to the field, it would go on to the
// window's default button "Выход" and end the run.
bool TView::returnInField(QObject* field, QKeyEvent* e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    if (field == Edit1_)
        run_->SendTerminal(Edit1_->text());
    else if (field == edAlfa_)
        recountClick();
    else if (field == dtDataPointing_) {
        dtDataPointing_->interpretText();
        afterBatch([this] { bbLoadOldClick(); });
    } else
        return false;
    return true;
}

void TView::SetVoltageText(const QString& text) {
    stOutVoltage_->setText(text);
}

void TView::EchoLine(const QString& line) {
    Edit2_->setText(line);
}

void TView::ShowThermostat(const QString* temperature, const QString* heater) {
    if (temperature)
        stTerm_->setText(*temperature);
    if (heater)
        stWarm_->setText(*heater);
}
