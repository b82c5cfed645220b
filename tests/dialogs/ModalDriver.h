// Drives a modal dialog from inside its own event loop: once the dialog is shown, the test's
// actions run; a dialog that its actions left open is noted and cancelled, so no test can hang
// on a modal loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

struct TModalRun {
    bool Shown = false;
    bool LeftOpen = false; // the actions ended with the dialog still open
};

inline std::shared_ptr<TModalRun> WhenShown(QDialog& dialog, std::function<void()> act) {
    auto run = std::make_shared<TModalRun>();
    auto* timer = new QTimer(&dialog);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &dialog, [&dialog, timer, run, act] {
        if (!dialog.isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        run->Shown = true;
        act();
        if (dialog.isVisible()) {
            run->LeftOpen = true;
            dialog.reject();
        }
    });
    timer->start();
    return run;
}

// Clicks the named button of a widget.
inline void Click(QWidget& parent, const char* name) {
    auto* button = parent.findChild<QPushButton*>(QString::fromLatin1(name));
    if (!button) {
        ADD_FAILURE() << "no button " << name;
        return;
    }
    button->click();
}
