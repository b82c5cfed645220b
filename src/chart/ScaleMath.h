// The arithmetic of one chart axis: step rules, the value <-> pixel mapping, the tick walk
// and mouse-drag zooming. Widget-free so that every rule is testable without painting;
// the scale controls hold one of these and add drawing and sizing.
#pragma once

#include <cstdint>
#include <vector>

class TPointArray;

enum TStepMode : uint8_t {
    stmFromZero = 0,
    stmFixedScale = 1,
    stmByCount = 2,
    stmFixed = 3,
    stmDecimal = 4,
    stmLog = 5,
};

enum TGrip : uint8_t { gripMove, gripMin, gripMax };

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint&) const = default;
};

inline constexpr int PixelLimit = 10000;     // pixel coordinates never go beyond ±this
inline constexpr int PixelFailure = -30000;  // a conversion whose arithmetic failed
inline constexpr int MaxTicksPerWalk = 4096; // a walk never runs longer than this

// The integer E with x = m * 10^E, 0.1 <= m < 1, for positive x; firstDigit gets the
// first significant digit of x.
int DecimalExponent(double x, int* firstDigit = nullptr);
// The major step the decimal rule fits to a positive range.
double DecimalStep(double range);
// Rounding to the nearest integer, halves to even.
int RoundEven(double v);

struct TScaleMath {
    double Min = 4;
    double Max = 14;
    bool Inverted = false;
    bool AsDateTime = false;
    int16_t Offset = 20;
    int16_t EndMargin = 20;
    TStepMode StepMode = stmDecimal;
    double Step = 0.01;
    int16_t StepCount = 4;
    bool RoundFirst = true;
    double FirstTick = 0;
    double PixelsPerUnit = 4000;
    bool IsMain = false;
    double LowerLimit = -1000000;
    double UpperLimit = 1000000;
    double VisibleRange = 10;
    bool Valid = false;
    // The scale's length along its axis (width of a horizontal, height of a vertical scale).
    int Length = 0;
    // The scale runs vertically (argument axis of a vertical chart, or a vertical value scale).
    bool Vertical = false;

    // Step and first tick; false leaves the scale invalid.
    bool RecalcSteps();
    // The pixel factor for a scale of the given length (run after RecalcSteps).
    void SetPixelFactor(int length);
    void Recalc(int length) {
        RecalcSteps();
        SetPixelFactor(length);
    }
    void SetRange(double a, double b);
    // Stores the limits and moves the window, keeping its width, to the top of them.
    void SetLimits(double lower, double upper);

    // Position on the scale control, used for ticks.
    int TickToPixel(double v) const;
    // Position in a plot box, used for series and marks.
    int ValueToPixel(double v) const;
    // Converts the array from index 0 into the x (isX) or y of points, at most count
    // values; returns how many were converted (stops at the first failure).
    int FillPoints(const TPointArray& array, TPoint* points, int count, bool isX) const;
    // The first and last pixel a tick may occupy on the scale.
    int FirstInside() const { return Offset; }
    int LastInside() const { return Length - EndMargin - 1; }
    bool Inside(int p) const { return Offset <= p && p <= LastInside(); }

    // The tick walk.
    void BeginTicks();
    int NextTick();
    double CurrentTick = 0;
    double TickValue = 0;
    double MinorStep = 0;
    int MinorCount = 10;

    // Mouse drag: BeginDrag with the press position along the axis and the axis length;
    // DragTo with the current position changes Min/Max and returns true when it did.
    bool BeginDrag(int pos, int size, bool coarse, bool canMove = true);
    bool DragTo(int pos);
    void EndDrag() { Dragging = false; }
    bool Dragging = false;
    int PressPos = 0;
    double PressMin = 0;
    double PressMax = 0;
    double DragUnit = 0;
    TGrip Grip = gripMove;
    bool Coarse = false;

private:
    double Raw(double v, bool fromZero) const;
    int Map(double v, bool forTick) const;
};

// Everything of a scale that its ticks and its value -> pixel mapping depend on: two scales
// with equal keys draw the same ticks and put every value on the same pixel.
struct TScaleKey {
    double Min = 0, Max = 0, Step = 0, FirstTick = 0, PixelsPerUnit = 0;
    int Offset = 0, EndMargin = 0, Length = 0, StepCount = 0;
    TStepMode StepMode = stmDecimal;
    bool Inverted = false, AsDateTime = false, RoundFirst = false, IsMain = false, Valid = false,
         Vertical = false;
    bool operator==(const TScaleKey&) const = default;
};
TScaleKey ScaleKey(const TScaleMath& s);

// One tick of a scale's walk, in the order the walk meets them.
struct TTick {
    double Value;
    int Pixel;
    bool Major;
    bool Middle; // the middle minor tick, drawn longer
};
// Walks the ticks as a scale draws them: every inside major tick followed by the inside
// minor ticks before it; the walk ends at the first major tick outside the scale.
std::vector<TTick> ScaleTicks(TScaleMath& scale);
// Grid line positions of a plot box: p = NextTick - subtract while 0 <= p <= limit; the
// first line past the limit is included, as the walk draws it before testing.
std::vector<int> GridLines(TScaleMath& scale, int subtract, int limit);
// The label rule of a horizontal scale: a label is drawn when it is the first or its
// centre is far enough from the last drawn one.
inline bool LabelFits(bool first, int p, int pLast, int hLast, int h) {
    return first || (p > pLast ? p - pLast : pLast - p) > hLast + h;
}
// Where a horizontal scale's label of width w starts: centred on its tick at p, but moved in
// from either end of a scale `length` long so that it stands whole (from the start when it is
// wider than the scale).
inline int LabelLeft(int p, int w, int length) {
    const int centred = p - w / 2;
    const int last = length - w;
    return centred > last ? (last > 0 ? last : 0) : (centred < 0 ? 0 : centred);
}
