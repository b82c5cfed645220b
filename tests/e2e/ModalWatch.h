// Answers the program's own modal windows while a whole-program test drives it: every message
// box that comes up is noted (title, text, buttons) and answered with the button the test
// chose; any other modal window is handed to the test's handler once. Needed where the program
// shows a box directly rather than through a replaceable seam, and to see a real box's text.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace simprogram {

struct TBoxSeen {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

class TModalWatch {
public:
    // Which button answers a box with this text; NoButton presses the box's escape button.
    std::function<QMessageBox::StandardButton(const QString& text)> Answer;
    // Called once for each other modal window; it should close the window itself.
    std::function<void(QWidget*)> OnDialog;
    QList<TBoxSeen> Boxes;

    TModalWatch() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    QStringList Texts() const {
        QStringList t;
        for (const TBoxSeen& b : Boxes)
            t << b.text;
        return t;
    }

private:
    void poll() {
        // A window that closed may come up again (the program keeps its dialogs).
        seen_.removeIf([](const QPointer<QWidget>& p) { return !p || !p->isVisible(); });
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || seen_.contains(w))
            return;
        seen_ << w;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            Boxes << TBoxSeen{box->windowTitle(), box->text(), box->standardButtons()};
            const QMessageBox::StandardButton b =
                Answer ? Answer(box->text()) : QMessageBox::NoButton;
            QAbstractButton* press = b != QMessageBox::NoButton ? box->button(b) : nullptr;
            if (!press)
                press = box->escapeButton();
            if (press)
                press->click();
            else
                box->reject();
            return;
        }
        // Handled from a timer of its own, so that the handler may open further modal windows
        // and this watch still answers them (a posted call would hold back the calls posted
        // inside it until it returned).
        if (OnDialog)
            QTimer::singleShot(1, w, [this, w] { OnDialog(w); });
    }

    QTimer timer_;
    QList<QPointer<QWidget>> seen_;
};

} // namespace simprogram
