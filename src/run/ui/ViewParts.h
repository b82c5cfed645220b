// Small builders shared by the measurement window's pages: named memos, check boxes, buttons and
// radio groups, and the live curves' table.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace viewparts {
// Live curves: array, colour (0x00BBGGRR), check box name and text.
struct TCurve {
    int16_t array;
    uint32_t colour;
    const char* box;
    const char* text;
};
extern const TCurve Curves[4];

QPlainTextEdit* memo(const QString& name, QWidget* parent);
QCheckBox* checkBox(const QString& name, const QString& text, QWidget* parent);
QPushButton* button(const QString& name, const QString& text, QWidget* parent);
// A titled group of radio buttons, the first one selected; the group box carries `name`.
QButtonGroup* radioGroup(const QString& name, const QString& title,
                         std::initializer_list<QString> items, QWidget* parent,
                         QGroupBox** box = nullptr);
} // namespace viewparts
