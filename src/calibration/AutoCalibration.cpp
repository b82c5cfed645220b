// Stability rule of an automatic calibration series; see AutoCalibration.h.
#include "AutoCalibration.h"

#include <algorithm>
#include <cmath>
#include <limits>

void TAutoCalibration::Start(int32_t N, double Precision_, int32_t MaxCycleCount_) {
    Window.resize(static_cast<size_t>(std::max(N, 1)));
    for (size_t i = 0; i < Window.size(); ++i)
        Window[i] = static_cast<double>(i);
    Precision = Precision_;
    MaxCycleCount = MaxCycleCount_;
    CycleCount = 0;
    LowSignal = false;
    Spread = 0;
}

bool TAutoCalibration::AutoCalibrationStep(double Height) {
    if (Window.empty())
        Window.push_back(0);
    std::rotate(Window.begin(), Window.begin() + 1, Window.end());
    Window.back() = Height;
    const auto [lo, hi] = std::minmax_element(Window.begin(), Window.end());
    const double mn = *lo, mx = *hi;
    LowSignal = mx < 350;
    const double mid = (mx + mn) / 2;
    Spread = mid == 0 ? std::numeric_limits<double>::infinity() : std::fabs((mx - mn) / mid);
    ++CycleCount;
    return Spread <= Precision || CycleCount >= MaxCycleCount;
}
