// A reference mark: the interpolated point of a series the user clicked, with its label.
#pragma once

#include <QString>

#include <cstdint>

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    // Half-open, as the toolkit's rectangles: the right and bottom edges are outside.
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool Intersects(const TRect& r) const {
        return Left < r.Right && r.Left < Right && Top < r.Bottom && r.Top < Bottom;
    }
    bool operator==(const TRect&) const = default;
};

struct TReperMark {
    TRect LabelRect; // where the label was last drawn, plot-box pixels
    int16_t X = 0;   // plot-box pixel of the marked point, recomputed at every draw
    int16_t Y = 0;
    double Argument = 0;
    double Value = 0;
    QString Text;       // Value formatted with the series' MarkFormat
    uint32_t Color = 0; // 0x00BBGGRR
};
