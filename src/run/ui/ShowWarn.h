// The warning window: raised when the instrument has powered up again or the link has gone
// silent; stays in front of the program's windows and beeps until the operator closes it.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

class TShowWarn : public QDialog {
    Q_OBJECT
public:
    explicit TShowWarn(QWidget* parent = nullptr);

    void ShowPowerUp();
    void ShowLinkLost();
    void ShowGasTotal();
    // A peak drifting out of its window; `cause` names the component and the edge.
    void ShowDrift(const QString& cause);
    bool Shown() const { return shown_; }
    const QString& Prefix() const { return prefix_; }
    QLabel* Info() const { return LPowerFailInfo_; }
    // Beeps since the window was last shown (the timer's ticks).
    int Beeps() const { return beeps_; }

    void reject() override { close(); }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void display();
    void keepOnScreen();
    void hellsBells();

    QString prefix_;
    bool shown_ = false;
    int beeps_ = 0;
    QLabel* LPowerFailInfo_ = nullptr;
    QTimer tmHellsBells_;
};
