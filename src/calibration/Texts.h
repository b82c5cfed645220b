// The calibration maths' own texts.
#pragma once

#include <QString>

namespace CalibrationTexts {
// Why a component's points give no usable calibration.
inline const QString NoiseAboveSignal = QStringLiteral("Шум выше сигнала");
} // namespace CalibrationTexts
