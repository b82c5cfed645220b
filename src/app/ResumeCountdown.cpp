/*
 * Counts down on a QDeadlineTimer, while a QTimer ticks every 250 ms to refresh the label and
 * check the deadline. On the first tick past it, the tick stops, the window hides and Expired is
 * emitted; rejecting while the tick runs stops it and emits Cancelled instead. The deadline alone
 * decides when time is up, so a late tick delays only the signal, never the deadline.
 */
#include "ResumeCountdown.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Texts.h"

TResumeCountdown::TResumeCountdown(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("ResumeCountdown"));
    setWindowTitle(AppTexts::Title);
    setModal(false);
    lbCountdown_ = new QLabel(this);
    lbCountdown_->setObjectName(QStringLiteral("lbCountdown"));
    lbCountdown_->setAlignment(Qt::AlignCenter);
    bbCancelResume_ = new QPushButton(AppTexts::ResumeCancel, this);
    bbCancelResume_->setObjectName(QStringLiteral("bbCancelResume"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbCountdown_);
    layout->addWidget(bbCancelResume_, 0, Qt::AlignHCenter);
    connect(bbCancelResume_, &QPushButton::clicked, this, &TResumeCountdown::reject);
    // A few ticks a second keep the shown count within a fraction of a second of the truth.
    tick_.setInterval(250);
    connect(&tick_, &QTimer::timeout, this, &TResumeCountdown::update);
}

void TResumeCountdown::Start(int seconds) {
    deadline_ = QDeadlineTimer(std::max(0, seconds) * 1000LL, Qt::PreciseTimer);
    // With zero or negative seconds nothing is shown and the tick never starts, so Counting()
    // stays false after Expired.
    if (seconds <= 0) {
        emit Expired();
        return;
    }
    tick_.start();
    update();
    show();
    raise();
}

void TResumeCountdown::Stop() {
    tick_.stop();
    hide();
}

int TResumeCountdown::SecondsLeft() const {
    // Rounds up: 1500 ms left gives (1500 + 999) / 1000 = 2, and 1 ms gives 1.
    return static_cast<int>((deadline_.remainingTime() + 999) / 1000);
}

void TResumeCountdown::update() {
    if (deadline_.hasExpired()) {
        Stop();
        emit Expired();
        return;
    }
    lbCountdown_->setText(AppTexts::ResumeCountdown.arg(SecondsLeft()));
}

void TResumeCountdown::reject() {
    // Only while counting: a reject after Stop or after expiry emits nothing.
    if (!tick_.isActive())
        return;
    Stop();
    emit Cancelled();
}
