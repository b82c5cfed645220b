// Detector channel buffer and signal restoration; see Detector.h.
#include "Detector.h"

#include <cmath>

#include "settings/HromoData.h"

TDetector::TDetector() : Smoother(0), Points(MaxSamples) {
    Reset();
}

void TDetector::Reset() {
    Len = 0;
    Dropped = 0;
}

double TDetector::Restore(double Prev, double Cur) const {
    // The instrument's reference results come from an x87 evaluation: intermediates in
    // 80-bit extended precision, rounded to double only where a value is stored. long double
    // is that format on x86-64 with gcc and clang.
    const double c = static_cast<double>(static_cast<long double>(Period) / 1000.0L * ExchangeRate);
    if (c == 0.0 || !std::isfinite(c))
        return Cur;
    const double p = static_cast<double>(static_cast<long double>(c) / 2.0L + 1.0L);
    const double q = static_cast<double>(1.0L - static_cast<long double>(c) / 2.0L);
    const long double num = static_cast<long double>(Cur) * p - static_cast<long double>(Prev) * q;
    return static_cast<double>(num / c);
}

void TDetector::AddSample(int32_t Value) {
    const int32_t i = Len;
    Smoother.Add(Value);
    const double y = Smoother.Value();
    if (i >= static_cast<int32_t>(Points.size())) {
        ++Dropped;
        return;
    }
    TSamplePoint& pt = Points[i];
    pt.Raw = Value;
    pt.Integral = y;
    const double r = i > 0 ? Restore(Points[i - 1].Integral, y) : y;
    pt.RealCopy = r;
    pt.Real = r;
    Len = i + 1;
}

double LastValue(const TDetector& Detector, int32_t Kind) {
    if (Detector.Len <= 0)
        return 0.0;
    const TSamplePoint& pt = Detector.Points[Detector.Len - 1];
    switch (Kind) {
    case 0:
        return pt.Real;
    case 1:
        return pt.Integral;
    case 2:
        return pt.Raw;
    case 3:
        return pt.RealCopy;
    default:
        return 0.0;
    }
}
