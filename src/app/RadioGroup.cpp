/*
 * Builds a captioned box with one radio button per item, each registered in a QButtonGroup with
 * its list index as id, so that selection is read and set by that same index.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(QStringLiteral("%1_%2").arg(objectName()).arg(i));
        group_->addButton(b, i);
        layout->addWidget(b);
    }
}

int TRadioGroup::ItemIndex() const {
    // Gives -1 while no button is checked, which is the state right after construction.
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    // An index without a button is ignored, so the current choice stays as it was.
    if (auto* b = group_->button(index))
        b->setChecked(true);
}

int TRadioGroup::Count() const {
    return static_cast<int>(group_->buttons().size());
}
