// The stability rule of an automatic calibration series: cycles run until the first
// component's last N peak heights agree within the chosen precision, or until the maximum
// number of cycles.
#pragma once

#include <cstdint>
#include <vector>

class TAutoCalibration {
public:
    // Prepares a series: a window of N heights (at least 1) filled with 0, 1, ..., N - 1, the
    // precision as a fraction (15 % is 0.15), the maximum number of cycles; no cycle run.
    void Start(int32_t N, double Precision, int32_t MaxCycleCount);

    // Takes the peak height of component slot 0 from one finished cycle; true when the
    // series stops. A window whose largest and smallest heights sum to 0 has no defined
    // spread and counts as not stable.
    bool AutoCalibrationStep(double Height);

    // A series that ran up to its maximum has failed, even when its last cycle was stable.
    bool Failed() const { return CycleCount >= MaxCycleCount; }

    std::vector<double> Window;
    double Precision = 0;
    int32_t MaxCycleCount = 0;
    int32_t CycleCount = 0;
    bool LowSignal = false; // the largest height in the window is below 350
    double Spread = 0;      // of the last step; 0 before the first
};
