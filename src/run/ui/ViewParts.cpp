#include "ViewParts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "run/RunControl.h"

namespace viewparts {
const TCurve Curves[4] = {
    {TRunControl::Integral1, 0x000000, "cbReal1", "I Канал"},
    {TRunControl::Real1, 0x008000, "cbReculc1", "I Реальная"},
    {TRunControl::Integral2, 0xFF0000, "cbReal2", "II Канал"},
    {TRunControl::Real2, 0x0000FF, "cbReculc2", "II Реальная"},
};

QPlainTextEdit* memo(const QString& name, QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setReadOnly(true);
    // Long lines wrap at the memo's width, as the narrow panel needs: only a vertical bar.
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setBackgroundRole(QPalette::Button);
    QPalette p = m->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    m->setPalette(p);
    return m;
}

QCheckBox* checkBox(const QString& name, const QString& text, QWidget* parent) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QButtonGroup* radioGroup(const QString& name, const QString& title,
                         std::initializer_list<QString> items, QWidget* parent, QGroupBox** box) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    auto* layout = new QVBoxLayout(g);
    auto* group = new QButtonGroup(g);
    group->setObjectName(name);
    int id = 0;
    for (const QString& text : items) {
        auto* r = new QRadioButton(text, g);
        r->setObjectName(name + QString::number(id));
        group->addButton(r, id++);
        layout->addWidget(r);
    }
    group->button(0)->setChecked(true);
    if (box)
        *box = g;
    return group;
}
} // namespace viewparts
