/*
 * Shows a modal warning window that stays on top, names what happened and the time it happened,
 * and beeps every half second until the operator closes it. Each Show call sets the prefix text
 * and then goes through display(). display() stamps the current time, pins the window on top,
 * keeps it inside the screen's free area and starts the bell timer. shown_ marks a warning that
 * has not yet been acknowledged: while it holds, event() raises the window again whenever it loses
 * activation. closeEvent journals the acknowledgement, stops the bell and clears shown_, so the
 * next display starts a fresh beep count.
 */
#include "ShowWarn.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "run/Texts.h"
#include "storage/Journal.h"

namespace {
// A warning sign, drawn rather than shipped as a file.
QPixmap warningPicture() {
    // The 48×44 canvas leaves a margin around the triangle's corners (24,2), (46,42) and (2,42)
    // for its 2-pixel outline.
    QPixmap pm(48, 44);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 204, 0));
    p.drawPolygon(QPolygonF({QPointF(24, 2), QPointF(46, 42), QPointF(2, 42)}));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(26);
    p.setFont(f);
    // The text box starts 10 pixels down, so the mark sits in the triangle's wider lower part.
    p.drawText(QRect(0, 10, 48, 32), Qt::AlignCenter, QStringLiteral("!"));
    return pm;
}
} // namespace

TShowWarn::TShowWarn(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      prefix_(RunTexts::WarnInternal) {
    setObjectName(QStringLiteral("ShowWarn"));
    setWindowTitle(RunTexts::WarnCaption);
    // Application-modal: shown while the measurement window runs modally, a window of its
    // own would get neither the mouse nor the keyboard, and the bell could not be stopped.
    setWindowModality(Qt::ApplicationModal);

    // display() overwrites this text with the current prefix and time before the warning can be
    // read.
    LPowerFailInfo_ = new QLabel(QStringLiteral("Сбой питания в 12:30"), this);
    LPowerFailInfo_->setObjectName(QStringLiteral("LPowerFailInfo"));
    LPowerFailInfo_->setAlignment(Qt::AlignCenter);
    QFont big = LPowerFailInfo_->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    LPowerFailInfo_->setFont(big);
    QPalette pal = LPowerFailInfo_->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    LPowerFailInfo_->setPalette(pal);

    auto* fix = new QLabel(RunTexts::WarnFixIt, this);
    fix->setAlignment(Qt::AlignCenter);
    auto* picture = new QLabel(this);
    picture->setPixmap(warningPicture());
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("bbOk"));
    ok->setDefault(true);
    // OK closes rather than accepts, so closeEvent runs and the acknowledgement is journalled;
    // reject() does the same for Escape.
    connect(ok, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addWidget(LPowerFailInfo_);
    layout->addWidget(fix);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    // At 500 ms the bell sounds twice a second, and each tick also counts one beep.
    tmHellsBells_.setInterval(500);
    connect(&tmHellsBells_, &QTimer::timeout, this, [this] { hellsBells(); });
}

void TShowWarn::ShowPowerUp() {
    prefix_ = RunTexts::WarnPowerUp;
    // show() comes before display(), because keepOnScreen measures the frame and screen of a
    // window that is already up.
    show();
    display();
}

void TShowWarn::ShowLinkLost() {
    prefix_ = RunTexts::WarnLinkLost;
    show();
    display();
}

void TShowWarn::ShowGasTotal() {
    prefix_ = RunTexts::WarnGasTotal;
    show();
    display();
}

void TShowWarn::ShowDrift(const QString& cause) {
    // cause fills the drift text's placeholder; the next Show call of any kind replaces the whole
    // prefix.
    prefix_ = RunTexts::WarnDrift.arg(cause);
    show();
    display();
}

void TShowWarn::display() {
    LPowerFailInfo_->setText(prefix_ +
                             QLocale().toString(QTime::currentTime(), QLocale::LongFormat));
    // The label is painted at once, since the window was shown just before its text changed.
    LPowerFailInfo_->repaint();
    // The count restarts only for a fresh warning; a second warning arriving before the operator
    // closes the window keeps counting.
    if (!shown_)
        beeps_ = 0;
    shown_ = true;
    // The check comes first so that a repeated warning does not hide and re-show a window that is
    // already on top.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show(); // changing the flags hides the window
    }
    keepOnScreen();
    raise();
    activateWindow();
    // A timer that is already running is left alone, so a repeated warning does not restart the
    // beat.
    if (!tmHellsBells_.isActive())
        tmHellsBells_.start();
}

// The whole window within the screen's free area, wherever it was left: as narrow as the area
// (the cause wraps when it must) and moved in from any edge it would cross.
void TShowWarn::keepOnScreen() {
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect free = s->availableGeometry();
    // frame is the title bar and borders, found as the outer size minus the inner size.
    const QSize frame = frameGeometry().size() - size();
    // The inner size is capped so that, with its frame added, the window never exceeds the free
    // area.
    setMaximumSize(free.size() - frame);
    // The message wraps only when its one-line width exceeds the free width minus the frame and
    // both side margins, with the left margin counted twice.
    LPowerFailInfo_->setWordWrap(LPowerFailInfo_->sizeHint().width() >
                                 free.width() - frame.width() - 2 * layout()->contentsMargins().left());
    adjustSize();
    const QRect r = frameGeometry();
    // For a free area 0..1919 and a 400-wide window at x=1700, the upper bound is 1920-400=1520,
    // so x becomes 1520. The max() keeps the bound at free.left() when the window is wider than
    // the area.
    const int x = std::clamp(r.x(), free.left(), std::max(free.left(), free.right() + 1 - r.width()));
    const int y = std::clamp(r.y(), free.top(), std::max(free.top(), free.bottom() + 1 - r.height()));
    if (x != r.x() || y != r.y())
        move(x, y);
}

void TShowWarn::hellsBells() {
    ++beeps_;
    QApplication::beep();
}

bool TShowWarn::event(QEvent* e) {
    // Activation with no pending warning still runs display() with whatever prefix was last set.
    if (e->type() == QEvent::WindowActivate && !shown_)
        display();
    else if (e->type() == QEvent::WindowDeactivate && shown_ && isVisible())
        raise();
    return QDialog::event(e);
}

void TShowWarn::closeEvent(QCloseEvent* e) {
    // Only an open warning counts as acknowledged; closing an idle window journals nothing.
    if (shown_)
        Journal().Alarm(RunTexts::WarningAcknowledged);
    tmHellsBells_.stop();
    // Clearing shown_ makes the next display reset the beep count and stops event() from raising
    // the hidden window.
    shown_ = false;
    hide();
    e->accept();
}
