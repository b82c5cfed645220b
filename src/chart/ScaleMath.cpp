// Axis arithmetic: step rules, mapping, tick walk, drag.
#include "chart/ScaleMath.h"

#include "chart/PointArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
double Pow10(double e) {
    return std::pow(10.0, e);
}
bool Finite(double v) {
    return std::isfinite(v);
}
} // namespace

int RoundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

namespace {
// Round half to even for |v| <= 10000 without a library call: adding 1.5 * 2^52 leaves the
// rounded integer in the low bits of the sum (default rounding mode).
inline int RoundSmall(double v) {
    const double t = v + 6755399441055744.0;
    int64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    return static_cast<int>(static_cast<int32_t>(bits & 0xFFFFFFFF));
}
} // namespace

int DecimalExponent(double x, int* firstDigit) {
    int e = static_cast<int>(std::floor(std::log10(x))) + 1;
    // log10 can be off by one ulp at exact powers of ten; settle on 0.1 <= m < 1.
    double m = x / Pow10(e);
    if (m >= 1) {
        ++e;
        m /= 10;
    } else if (m < 0.1 * (1 - 1e-15)) {
        --e;
        m *= 10;
    }
    if (firstDigit)
        *firstDigit = std::clamp(static_cast<int>(std::floor(m * 10 * (1 + 1e-12))), 1, 9);
    return e;
}

double DecimalStep(double range) {
    int d = 0;
    const int e = DecimalExponent(range, &d);
    const int p = d < 5 ? e : e + 1;
    double step = Pow10(p - 1);
    if (range / step < 1.1)
        step /= 10;
    return step;
}

bool TScaleMath::RecalcSteps() {
    Valid = false;
    const double range = Max - Min;
    VisibleRange = range;
    if (!(range > 0) || !Finite(range))
        return false;
    double first = Min;
    double step = Step;
    switch (StepMode) {
    case stmFromZero:
        first = 0;
        break;
    case stmByCount:
        step = range / StepCount;
        break;
    case stmDecimal:
        step = DecimalStep(range);
        break;
    case stmLog:
        step = 1;
        break;
    case stmFixedScale:
    case stmFixed:
        break;
    }
    // A step that is not positive would never leave the first tick.
    if (!(step > 0) || !Finite(step))
        return false;
    Step = step;
    if (RoundFirst) {
        if (StepMode == stmFixedScale || StepMode == stmFixed || StepMode == stmDecimal) {
            first = std::ceil(Min / Step) * Step;
        } else if (StepMode == stmLog) {
            if (!(Min > 0))
                return false;
            first = DecimalExponent(Min) - 1;
        }
    }
    if (!Finite(first))
        return false;
    FirstTick = first;
    Valid = true;
    return true;
}

void TScaleMath::SetPixelFactor(int length) {
    Length = length;
    if (!Valid)
        return;
    const int span = length - Offset - EndMargin - 1;
    if (span <= 0) {
        Valid = false;
        return;
    }
    if (StepMode == stmFixedScale)
        return;
    double ppu = 0;
    if (StepMode == stmLog) {
        if (!(Min > 0) || !(Max > 0)) {
            Valid = false;
            return;
        }
        ppu = span / (std::log10(Max) - std::log10(Min));
    } else {
        ppu = span / (Max - Min);
    }
    if (!Finite(ppu)) {
        Valid = false;
        return;
    }
    PixelsPerUnit = ppu;
}

void TScaleMath::SetRange(double a, double b) {
    Min = std::min(a, b);
    Max = std::max(a, b);
}

void TScaleMath::SetLimits(double lower, double upper) {
    LowerLimit = lower;
    UpperLimit = upper;
    SetRange(upper, upper - VisibleRange);
}

double TScaleMath::Raw(double v, bool fromZero) const {
    if (StepMode == stmLog) {
        if (v <= 0)
            return 0;
        return (std::log10(v) - std::log10(Min)) * PixelsPerUnit;
    }
    return (fromZero ? v : v - Min) * PixelsPerUnit;
}

int TScaleMath::Map(double v, bool forTick) const {
    const double raw = Raw(v, forTick && StepMode == stmFromZero);
    if (std::isnan(raw))
        return PixelFailure;
    const int c = raw > PixelLimit ? PixelLimit : raw < -PixelLimit ? -PixelLimit : RoundEven(raw);
    if (forTick || !IsMain)
        return Inverted ? Length - EndMargin - c - 1 : c + Offset;
    return Inverted ? Length - EndMargin - c - 1 - Offset : c;
}

int TScaleMath::TickToPixel(double v) const {
    return Map(v, true);
}

int TScaleMath::ValueToPixel(double v) const {
    return Map(v, false);
}

int TScaleMath::FillPoints(const TPointArray& array, TPoint* points, int count, bool isX) const {
    const int n = std::min(array.Count(), count);
    int base = 0;
    if (IsMain)
        base = Inverted ? Length - EndMargin - Offset - 1 : 0;
    else
        base = Inverted ? Length - EndMargin - 1 : Offset;
    const int sign = Inverted ? -1 : 1;
    const double ppu = PixelsPerUnit;
    const bool log = StepMode == stmLog;
    const double origin = log ? std::log10(Min) : Min;
    constexpr double limit = PixelLimit;
    int TPoint::*const field = isX ? &TPoint::X : &TPoint::Y;
    int done = 0;
    // This runs over every value of every curve on each repaint: the choices are made once
    // per run, so the loop body is plain arithmetic.
    auto convert = [&](const TChartValue* run, int runCount, auto toRaw) {
        TPoint* out = points + done;
        for (int i = 0; i < runCount; ++i) {
            const double raw = toRaw(run[i].Value);
            if (std::isnan(raw)) {
                done += i;
                return false;
            }
            out[i].*field = base + sign * RoundSmall(std::clamp(raw, -limit, limit));
        }
        done += runCount;
        return true;
    };
    auto convertRun = [&](const TChartValue* run, int runCount) {
        if (log)
            return convert(run, runCount,
                           [&](double v) { return v <= 0 ? 0 : (std::log10(v) - origin) * ppu; });
        return convert(run, runCount, [&](double v) { return (v - origin) * ppu; });
    };
    const auto first = array.FirstRun();
    const int n1 = std::min(first.Count, n);
    if (convertRun(first.Data, n1) && n > n1)
        convertRun(array.SecondRun().Data, n - n1);
    return done;
}

TScaleKey ScaleKey(const TScaleMath& s) {
    TScaleKey k;
    k.Min = s.Min;
    k.Max = s.Max;
    k.Step = s.Step;
    k.FirstTick = s.FirstTick;
    k.PixelsPerUnit = s.PixelsPerUnit;
    k.Offset = s.Offset;
    k.EndMargin = s.EndMargin;
    k.Length = s.Length;
    k.StepCount = s.StepCount;
    k.StepMode = s.StepMode;
    k.Inverted = s.Inverted;
    k.AsDateTime = s.AsDateTime;
    k.RoundFirst = s.RoundFirst;
    k.IsMain = s.IsMain;
    k.Valid = s.Valid;
    k.Vertical = s.Vertical;
    return k;
}

void TScaleMath::BeginTicks() {
    CurrentTick = FirstTick;
    MinorCount = 10;
    if (StepMode == stmLog) {
        // Start at the first decade inside the scale, so that a minimum which is not a
        // power of ten still gets its ticks.
        for (int i = 0;
             i < MaxTicksPerWalk && Min > 0 && Pow10(std::trunc(CurrentTick)) < Min * (1 - 1e-9);
             ++i)
            CurrentTick += Step;
        MinorStep = Pow10(std::trunc(CurrentTick)) / 10;
    } else if (AsDateTime) {
        const double frac = Step - std::trunc(Step);
        const long long ms = std::llround(std::fabs(frac) * 86400000.0);
        const long long hours = ms / 3600000;
        const long long minutes = (ms / 60000) % 60;
        if (hours > 0) {
            MinorStep = 1.0 / 144;
            MinorCount = 6;
        } else if (minutes > 0) {
            MinorStep = 10.0 / 86400;
            MinorCount = 6;
        } else {
            MinorStep = 0.1 / 86400;
        }
    } else {
        MinorStep = Step / 10;
    }
}

int TScaleMath::NextTick() {
    if (StepMode == stmLog) {
        TickValue = Pow10(std::trunc(CurrentTick));
        MinorStep = TickValue / 10;
    } else {
        TickValue = CurrentTick;
    }
    const int p = TickToPixel(TickValue);
    CurrentTick += Step;
    return p;
}

std::vector<TTick> ScaleTicks(TScaleMath& s) {
    std::vector<TTick> ticks;
    if (!s.Valid)
        return ticks;
    s.BeginTicks();
    int p = s.Offset;
    for (int n = 0; n < MaxTicksPerWalk && s.Inside(p); ++n) {
        p = s.NextTick();
        if (p == PixelFailure)
            break;
        const double major = s.TickValue;
        const double minorStep = s.MinorStep;
        if (s.Inside(p))
            ticks.push_back({major, p, true, false});
        for (int i = 1; i < s.MinorCount; ++i) {
            const double v = major - i * minorStep;
            const int q = s.TickToPixel(v);
            if (s.Inside(q))
                ticks.push_back({v, q, false, i == s.MinorCount / 2});
        }
    }
    return ticks;
}

std::vector<int> GridLines(TScaleMath& s, int subtract, int limit) {
    std::vector<int> lines;
    if (!s.Valid)
        return lines;
    s.BeginTicks();
    int p = 0;
    for (int n = 0; n < MaxTicksPerWalk && 0 <= p && p <= limit; ++n) {
        const int t = s.NextTick();
        if (t == PixelFailure)
            break;
        p = t - subtract;
        lines.push_back(p);
    }
    return lines;
}

bool TScaleMath::BeginDrag(int pos, int size, bool coarse, bool canMove) {
    Dragging = false;
    Coarse = coarse;
    if (!canMove || !Valid || size <= 0)
        return false;
    PressPos = pos;
    PressMin = Min;
    PressMax = Max;
    DragUnit = Step / 10;
    if (StepMode == stmFixedScale) {
        Grip = gripMin;
    } else if (StepMode == stmLog) {
        Grip = gripMax;
        DragUnit = Max / 10;
    } else {
        const int zone = static_cast<int>(static_cast<double>(pos) / size * 3);
        Grip = zone <= 0 ? gripMin : zone == 1 ? gripMove : gripMax;
        if (Inverted && Grip != gripMove)
            Grip = Grip == gripMin ? gripMax : gripMin;
    }
    Dragging = true;
    return true;
}

bool TScaleMath::DragTo(int pos) {
    if (!Dragging)
        return false;
    const int n = (PressPos - pos) / 4; // C++ division truncates towards zero
    double delta = n * DragUnit;
    if (Inverted)
        delta = -delta;
    if (Coarse)
        delta *= 10;
    const double g = 10 * DragUnit;
    auto snap = [&](double v) {
        if (!Coarse)
            return v;
        // A tolerance keeps 0.3 * 10 from snapping to 4.
        const double q = v / g;
        return delta >= 0 ? std::ceil(q - 1e-9) * g : std::trunc(q + (q < 0 ? -1e-9 : 1e-9)) * g;
    };
    double newMin = Min;
    double newMax = Max;
    switch (Grip) {
    case gripMove: {
        const double width = Max - Min;
        newMin = snap(PressMin + delta);
        newMax = newMin + width;
        if (UpperLimit - LowerLimit < width) {
            newMin = LowerLimit;
            newMax = UpperLimit;
        } else if (newMin < LowerLimit) {
            newMin = LowerLimit;
            newMax = LowerLimit + width;
        } else if (newMax > UpperLimit) {
            newMax = UpperLimit;
            newMin = UpperLimit - width;
        }
        break;
    }
    case gripMin:
        newMin = snap(PressMin + delta);
        if (!(newMin < Max))
            return false;
        newMin = std::max(newMin, LowerLimit);
        newMax = std::min(Max, UpperLimit);
        break;
    case gripMax:
        newMax = snap(PressMax + delta);
        if (!(newMax > Min))
            return false;
        newMin = std::max(Min, LowerLimit);
        newMax = std::min(newMax, UpperLimit);
        break;
    }
    if (!Finite(newMin) || !Finite(newMax)) {
        Dragging = false;
        return false;
    }
    const bool changed = newMin != Min || newMax != Max;
    SetRange(newMin, newMax);
    VisibleRange = Max - Min;
    return changed;
}
