// The six drag cursors of the scales, drawn by the program at start.
#pragma once

#include <QCursor>

enum TChartCursor {
    crHorMin = 1,
    crHorMax = 2,
    crHorMove = 3,
    crVertMin = 4,
    crVertMax = 5,
    crVertMove = 6,
};

// The cursor registered under the number 1..6 ("HORMIN" ... "VERTMOVE"); made on first use.
const QCursor& ChartCursor(int number);
// Its picture, for checking and for tests.
QPixmap ChartCursorPixmap(int number, qreal devicePixelRatio);
