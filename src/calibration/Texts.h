// The calibration maths' own texts.
#pragma once

namespace CalibrationTexts {
// Why a component's points give no usable calibration.
inline constexpr char NoiseAboveSignal[] = "Шум выше сигнала";
} // namespace CalibrationTexts
