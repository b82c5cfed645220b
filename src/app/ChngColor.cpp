#include "ChngColor.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

#include "app/Texts.h"
#include "settings/IniFile.h"

namespace {
constexpr int MaxNameLength = 255;
}

TChngColor::TChngColor(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChngColor"));
    setWindowTitle(AppTexts::ColorCaption);
    setModal(true);
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
    auto* grid = new QGridLayout(this);

    grid->addWidget(new QLabel(AppTexts::ColorNumber, this), 0, 0, 1, 2);
    number_ = new QLabel(this);
    number_->setObjectName(QStringLiteral("stNumber"));
    number_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    number_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    number_->setMinimumWidth(40);
    grid->addWidget(number_, 0, 2);

    grid->addWidget(new QLabel(AppTexts::ColorName, this), 1, 0);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("edName"));
    grid->addWidget(name_, 1, 1, 1, 3);

    const char* names[3] = {"tbRed", "tbGreen", "tbBlue"};
    const char* labels[3] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[i]), this), 2 + i, 0);
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::fromLatin1(names[i]));
        s->setRange(0, 255);
        s->setSingleStep(8);
        s->setPageStep(32);
        s->setMinimumWidth(160);
        connect(s, &QSlider::valueChanged, this, &TChngColor::slidersMoved);
        rgb_[i] = s;
        grid->addWidget(s, 2 + i, 1, 1, 2);
    }
    swatch_ = new QFrame(this);
    swatch_->setObjectName(QStringLiteral("pSwatch"));
    swatch_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    swatch_->setLineWidth(1);
    swatch_->setAutoFillBackground(true);
    swatch_->setMinimumSize(48, 48);
    grid->addWidget(swatch_, 2, 3, 3, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bbOk"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(AppTexts::Cancel, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("bbCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 5, 0, 1, 4);
}

bool TChngColor::Edit(int number, QString& name, TColor& color) {
    Number = number;
    Name = name;
    Color = color;
    if (exec() != QDialog::Accepted)
        return false;
    name = Name;
    color = Color;
    return true;
}

TColor TChngColor::SliderColor() const {
    return static_cast<TColor>(rgb_[0]->value() + rgb_[1]->value() * 256 +
                               rgb_[2]->value() * 65536);
}

void TChngColor::showEvent(QShowEvent* e) {
    number_->setText(QString::number(Number));
    name_->setText(Name);
    const auto c = static_cast<uint32_t>(Color);
    for (int i = 0; i < 3; ++i)
        rgb_[i]->setValue(static_cast<int>((c >> (8 * i)) & 0xFF));
    slidersMoved();
    QDialog::showEvent(e);
}

void TChngColor::done(int result) {
    // The name is saved in the settings file's code page 1251; one it cannot hold would come
    // back altered, so OK refuses it and the dialog stays open.
    if (result == QDialog::Accepted) {
        const QString name = name_->text().left(MaxNameLength);
        if (const QString bad = TIniFile::NotInCodePage(name); !bad.isEmpty()) {
            ShowError(AppTexts::NotInCodePage.arg(name, bad));
            return;
        }
    }
    // Both buttons take the dialog's values; the caller uses them only after OK.
    Color = SliderColor();
    Name = name_->text().left(MaxNameLength);
    QDialog::done(result);
}

void TChngColor::slidersMoved() {
    QPalette p = swatch_->palette();
    const auto c = static_cast<uint32_t>(SliderColor());
    p.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    swatch_->setPalette(p);
}
