// The calibration dialog's point handling; see CalibrSheet.h.
#include "CalibrSheet.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calibration/Calibration.h"
#include "analysis/TimeWind.h"
#include "calibration/Texts.h"
#include "settings/Decimal.h"

namespace {
// Both options act on the copy: OmitGroupSeparator keeps 12345 from coming out as "12,345" in a
// locale that groups digits, and RejectGroupSeparator matters only when reading.
QLocale plain(QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}
} // namespace

QString GeneralText(double value, const QLocale& locale) {
    // With four significant digits, 12345 comes out as "1.235e+04"; its exponent text "+04" reads
    // as 4, which gives "1.235E4". A value such as 0.5 has no exponent and is returned unchanged
    // at the check below.
    QString s = plain(locale).toString(value, 'g', 4);
    // The exponent as the program has always written it: "E", its sign only when negative, no
    // leading zeros.
    const qsizetype e = s.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e < 0)
        return s;
    const int exp = s.mid(e + 1).toInt();
    return s.left(e) + QStringLiteral("E") + QString::number(exp);
}

QString FixedText(double value, int decimals, const QLocale& locale) {
    return plain(locale).toString(value, 'f', decimals);
}

QString CodeText(double height) {
    // Truncation goes toward zero, so 12.9 gives "12" and -3.7 gives "-3". NaN and the infinities
    // fail isfinite and give OutOfBound, while -2^63 itself still fits and is kept.
    const double t = std::trunc(height);
    // 2^63 is the first value that no longer fits.
    if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return CalibrationTexts::OutOfBound;
    return QString::number(static_cast<qint64>(t));
}

std::optional<QString> RecomputeCalculator(TGridCells& calc, int count, const QString& coefficient,
                                           const QString& dilution) {
    // The coefficient is read before the dilution, so when both are bad only the coefficient's
    // message comes back.
    const std::optional<double> x = ReadDecimal(coefficient);
    if (!x)
        return CalibrationTexts::BadCoefficient.arg(coefficient.trimmed());
    bool ok = false;
    const int d = dilution.trimmed().toInt(&ok);
    if (!ok || d <= 0)
        return CalibrationTexts::BadDilution.arg(dilution.trimmed());
    // Row 0 is the header, so at most RowCount() - 1 data rows exist and a larger count is cut to
    // that.
    count = std::min(count, calc.RowCount() - 1);
    std::optional<QString> bad;
    std::vector<std::pair<int, QString>> results;
    for (int row = 1; row <= count; ++row) {
        const QString text = calc.Cell(row, 0).trimmed();
        if (text.isEmpty())
            continue;
        const std::optional<double> balloon = ReadDecimal(text);
        // For example, a "Баллон" of 50 with coefficient 2 and dilution 10 gives 50 × 2 / 10 = 10,
        // written as "10".
        const double syringe = balloon ? *balloon * *x / d : 0;
        // A product that overflows to infinity is treated like text that does not read. Only the
        // first bad row is named; later bad rows are skipped without a message.
        if (!balloon || !std::isfinite(syringe)) {
            if (!bad)
                bad = CalibrationTexts::BadBalloon.arg(row).arg(text);
            continue;
        }
        // A negative "Баллон" reads fine but is skipped without a message, so its "Шприц" keeps
        // its old text.
        if (*balloon < 0)
            continue;
        results.emplace_back(row, GeneralText(syringe));
    }
    // Results are written only after every row has been read.
    for (const auto& [row, text] : results)
        calc.SetCell(row, 1, text);
    return bad;
}

std::optional<QString> ReadReferences(const std::function<QString(const QString&)>& readInternal,
                                      int count, std::vector<double>& references) {
    std::vector<double> read;
    // Slot i is looked up under "Gas" followed by its index, so slot 0 uses "Gas0". A blank text
    // stands for a reference of 0.
    for (int slot = 0; slot < count; ++slot) {
        const QString key = QStringLiteral("Gas%1").arg(slot);
        const QString text = readInternal(key).trimmed();
        if (text.isEmpty()) {
            read.push_back(0);
            continue;
        }
        const std::optional<double> value = ReadDecimal(text);
        if (!value)
            return CalibrationTexts::BadReference.arg(key, text);
        read.push_back(*value);
    }
    // The caller's vector is replaced only when every slot has read; an early return leaves it as
    // it was.
    references = std::move(read);
    return std::nullopt;
}

void CopyCalculator(const TGridCells& calc, TGridCells& calibr, int count, int point) {
    // Rows past the last data row of either grid are not copied.
    count = std::min({count, calc.RowCount() - 1, calibr.RowCount() - 1});
    for (int row = 1; row <= count; ++row) {
        const QString syringe = calc.Cell(row, 1);
        // An empty "Шприц" leaves the calibration cell as it was, so rows the calculator skipped
        // keep their earlier value.
        if (!syringe.isEmpty())
            calibr.SetCell(row, 2 * point, syringe);
    }
}

void FillPoint(TGridCells& calibr, const std::vector<TProbeResult>& results, int point) {
    for (size_t slot = 0; slot < results.size(); ++slot) {
        const TProbeResult& r = results[slot];
        // Slot i goes to row i + 1, below the header. A slot that was not found, or that has no
        // row in the grid, keeps its cells.
        const int row = static_cast<int>(slot) + 1;
        if (!r.Found || row >= calibr.RowCount())
            continue;
        // Point k's code goes to column 2k - 1 and its value to column 2k; for point 3 these are
        // columns 5 and 6.
        calibr.SetCell(row, 2 * point - 1, CodeText(r.Height));
        calibr.SetCell(row, 2 * point, r.Value);
    }
}

std::optional<QString> BuildFromGrid(const TGridCells& calibr, const THromoData& data, int points,
                                     std::vector<std::vector<TCalibrPart>>& parts,
                                     std::vector<std::vector<TCalibrPoint>>* readOut) {
    // The component count is kept within 0..MaxComponents, so a negative Count reads no rows and
    // builds nothing.
    const int count = std::clamp(data.Count, 0, MaxComponents);
    std::vector<std::vector<TCalibrPoint>> read(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        for (int k = 1; k <= points; ++k) {
            const std::optional<TCalibrPoint> p =
                ReadCalibrPoint(calibr.Cell(i + 1, 2 * k - 1), calibr.Cell(i + 1, 2 * k));
            if (!p)
                return CalibrationTexts::BadPoint(calibr.Cell(i + 1, 0), k);
            read[static_cast<size_t>(i)].push_back(*p);
        }
    // Parts and readOut are assigned only after every component has built, so on any failure the
    // caller's vectors stay as they were.
    std::vector<std::vector<TCalibrPart>> built;
    for (int i = 0; i < count; ++i) {
        TCalibrBuild b = BuildCalibration(read[static_cast<size_t>(i)]);
        if (!b.Ok)
            return CalibrationTexts::BadComponent(data.TimeWindow[static_cast<size_t>(i)].Name);
        built.push_back(std::move(b.Parts));
    }
    parts = std::move(built);
    if (readOut)
        *readOut = std::move(read);
    return std::nullopt;
}

std::vector<double> CalibrationDeviations(const THromoData& data,
                                          const std::vector<std::vector<TCalibrPoint>>& points) {
    // A component is compared only when it has both a data slot and a row of points.
    const size_t count = std::min(points.size(), static_cast<size_t>(std::clamp(data.Count, 0, MaxComponents)));
    std::vector<double> r(count, std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < count; ++i)
        for (const TCalibrPoint& p : points[i]) {
            if (p.Y == 0 || !std::isfinite(p.Y))
                continue;
            const double old = Concentration(data.CalibrCount, data.Calibr[i], p.X);
            // For example, if the calibration in force gives 9.5 at a point whose value is 10, the
            // result is (9.5 - 10) / 10 × 100 = -5.
            const double d = (old - p.Y) / p.Y * 100;
            // The deviation largest in absolute size wins and keeps its sign, so -8 beats 5.
            if (std::isnan(r[i]) || std::abs(d) > std::abs(r[i]))
                r[i] = d;
        }
    return r;
}
