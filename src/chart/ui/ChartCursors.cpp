// Pictures of the scale drag cursors: a double arrow for moving the window, an arrow
// against a bar for moving one end. Painted at the screen's pixel ratio so they stay sharp.
#include "chart/ui/ChartCursors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <array>
#include <optional>

namespace {
// Draws the horizontal picture; vertical ones are the same turned by 90 degrees.
void DrawArrows(QPainter& p, bool leftBar, bool rightBar) {
    QPainterPath path;
    // Double-headed arrow along y = 16.
    path.moveTo(6, 16);
    path.lineTo(12, 10);
    path.lineTo(12, 14);
    path.lineTo(20, 14);
    path.lineTo(20, 10);
    path.lineTo(26, 16);
    path.lineTo(20, 22);
    path.lineTo(20, 18);
    path.lineTo(12, 18);
    path.lineTo(12, 22);
    path.closeSubpath();
    if (leftBar)
        path.addRect(2, 8, 2, 16);
    if (rightBar)
        path.addRect(28, 8, 2, 16);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(path);
}
} // namespace

QPixmap ChartCursorPixmap(int number, qreal dpr) {
    QPixmap pm(QSize(32, 32) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const bool vertical = number >= crVertMin;
    if (vertical) {
        p.translate(32, 0);
        p.rotate(90);
    }
    const int kind = vertical ? number - 3 : number;
    // Min grips the start (left, or top), max the end (right, or bottom).
    DrawArrows(p, kind == crHorMin, kind == crHorMax);
    return pm;
}

const QCursor& ChartCursor(int number) {
    static std::array<std::optional<QCursor>, 7> cursors;
    if (number < 1 || number > 6)
        number = crHorMove;
    auto& c = cursors[static_cast<size_t>(number)];
    if (!c) {
        const QScreen* s = QGuiApplication::primaryScreen();
        const qreal dpr = s ? s->devicePixelRatio() : 1.0;
        c.emplace(ChartCursorPixmap(number, dpr), 16, 16);
    }
    return *c;
}
