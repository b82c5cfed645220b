// The small window on the main window that counts down to resuming a cyclic run by itself:
// "Возобновление циклического режима через N с" and a cancel button. Never modal and never a
// loop of its own: the program goes on serving every event (the link, the operator's other
// actions) while it counts.
#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

class TResumeCountdown : public QDialog {
    Q_OBJECT
public:
    explicit TResumeCountdown(QWidget* parent = nullptr);

    // Shows itself and counts `seconds` down on the monotonic clock; Expired once they have
    // passed (at once for 0, without showing).
    void Start(int seconds);
    // Hides itself without a signal (the operator started something else).
    void Stop();
    bool Counting() const { return tick_.isActive(); }
    // Whole seconds left, rounded up.
    int SecondsLeft() const;
    // The cancel button, Esc and the close box: stops and tells Cancelled.
    void reject() override;

signals:
    void Expired();
    // The cancel button, Esc or the close box.
    void Cancelled();

private:
    void update();

    QLabel* lbCountdown_ = nullptr;
    QPushButton* bbCancelResume_ = nullptr;
    QTimer tick_;
    QDeadlineTimer deadline_;
};
