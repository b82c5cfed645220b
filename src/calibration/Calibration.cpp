// Calibration parts from calibration points; see Calibration.h.
#include "Calibration.h"

#include <QRegularExpression>
#include <cmath>
#include <utility>

#include "calibration/Texts.h"
#include "settings/Decimal.h"

std::optional<TCalibrPoint> ReadCalibrPoint(const QString& Code, const QString& Value,
                                            const QLocale& Locale) {
    // A code is a whole number of converter counts: digits with an optional sign only.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString code = Code.trimmed();
    bool okR = false;
    TCalibrPoint p;
    if (whole.match(code).hasMatch())
        p.R = code.toInt(&okR, 10);
    const std::optional<double> value = ReadDecimal(Value, Locale);
    if (!okR || !value)
        return std::nullopt;
    p.X = p.R;
    p.Y = *value;
    return p;
}

TCalibrBuild BuildCalibration(std::vector<TCalibrPoint> Points) {
    TCalibrBuild out;
    const size_t n = Points.size();
    if (n < 2 || n - 1 > static_cast<size_t>(MaxCalibrParts)) {
        out.Reason = CalibrationTexts::NoiseAboveSignal;
        return out;
    }
    // A bubble sort exchanges only out-of-order neighbours, so equal codes keep their order.
    for (size_t pass = 0; pass < n; ++pass)
        for (size_t i = 0; i + 1 < n; ++i)
            if (Points[i].R > Points[i + 1].R)
                std::swap(Points[i], Points[i + 1]);

    for (size_t p = 0; p + 1 < n; ++p) {
        const TCalibrPoint& a = Points[p];
        const TCalibrPoint& b = Points[p + 1];
        TCalibrPart part;
        part.RightSide = b.R;
        part.A = (a.Y - b.Y) / (a.X - b.X);
        part.B = a.Y - part.A * a.X;
        if (a.R == b.R || !(part.A > 0) || !std::isfinite(part.A) || !std::isfinite(part.B)) {
            out.Parts.clear();
            out.Reason = CalibrationTexts::NoiseAboveSignal;
            return out;
        }
        out.Parts.push_back(part);
    }
    out.Ok = true;
    return out;
}

bool InstallCalibration(THromoData& Data, const std::vector<std::vector<TCalibrPart>>& Parts,
                        TDateTime Time) {
    if (Parts.empty() || Parts.size() > static_cast<size_t>(MaxComponents))
        return false;
    const size_t count = Parts.front().size();
    if (count < 1 || count > static_cast<size_t>(MaxCalibrParts))
        return false;
    for (const auto& c : Parts)
        if (c.size() != count)
            return false;
    for (size_t i = 0; i < Parts.size(); ++i)
        for (size_t k = 0; k < count; ++k)
            Data.Calibr[i][k] = Parts[i][k];
    Data.CalibrCount = static_cast<int32_t>(count);
    Data.CalibrTime = Time;
    return true;
}
