// The component colour and name dialog "Изменение цвета и названия": a component's name in a
// text box and its colour on three sliders with a swatch.
#pragma once

#include <QDialog>
#include <functional>

#include "run/RunWindow.h"

class QLabel;
class QLineEdit;
class QSlider;
class QFrame;
class QPushButton;

class TChngColor : public QDialog, public IColorDialog {
    Q_OBJECT
public:
    explicit TChngColor(QWidget* parent = nullptr);

    // Shows the dialog for component `number` (index + 1); on OK `name` and `color` take the
    // dialog's values. The colour comes back without the top byte, the name cut to 255.
    bool Edit(int number, QString& name, TColor& color) override;

    // The values as the caller sets them before showing and reads them after closing.
    TColor Color = 0;
    QString Name;
    int32_t Number = 0;

    // The colour the sliders stand at, 0x00BBGGRR.
    TColor SliderColor() const;

    // Replaceable message box, so the dialog can be driven without an operator.
    std::function<void(const QString&)> ShowError;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void slidersMoved();

    QLabel* number_ = nullptr;
    QLineEdit* name_ = nullptr;
    QSlider* rgb_[3] = {};
    QFrame* swatch_ = nullptr;
};
