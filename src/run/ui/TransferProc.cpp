/*
 * Collects text lines for an export and puts them on the clipboard as one string. The dialog's OK
 * and Cancel buttons only accept or reject it. Room for InitialCapacity lines is reserved at the
 * start and again after each copy, so filling the buffer reallocates only past that many lines.
 */
#include "TransferProc.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "run/Texts.h"

namespace {
// One cycle of both channels fits without the list growing while it is filled.
constexpr qsizetype InitialCapacity = 10000;
} // namespace

TTransferProc::TTransferProc(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TransferProc"));
    setWindowTitle(RunTexts::ExportCaption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(RunTexts::ExportQuestion, this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lines_.reserve(InitialCapacity);
}

void TTransferProc::CopyToClipboard() {
    QString text;
    for (const QString& l : lines_)
        text += l + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
    lines_.clear();
    // Squeezing before reserving again gives back any growth left by an export larger than the
    // initial capacity.
    lines_.squeeze();
    lines_.reserve(InitialCapacity);
}
