// The numbers typed into the dialogs' cells: the decimal reading of the time-window and setup
// dialogs (plain decimals, extended precision, seconds to milliseconds and back), the
// time-window grid's reading, the calibration dialog's points, calculator and grid reading,
// and the reference-gas dialog's check. The input is split at newlines into cell texts.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzCheck.h"
#include "analysis/ui/DecimalText.h"
#include "analysis/ui/TimeWinds.h"
#include "calibration/Calibration.h"
#include "calibration/ui/CalibrSheet.h"
#include "calibration/ui/DlgTestCompare.h"
#include "storage/GridCells.h"

namespace {

class TCells : public TGridCells {
public:
    TCells(int rows, int cols) : rows_(rows), cols_(cols), cells_(size_t(rows * cols)) {}
    int RowCount() const override { return rows_; }
    int ColCount() const override { return cols_; }
    int FixedRows() const override { return 1; }
    int FixedCols() const override { return 1; }
    QString Cell(int row, int col) const override {
        FUZZ_CHECK(row >= 0 && row < rows_ && col >= 0 && col < cols_);
        return cells_[size_t(row * cols_ + col)];
    }
    void SetCell(int row, int col, const QString& text) override {
        FUZZ_CHECK(row >= 0 && row < rows_ && col >= 0 && col < cols_);
        cells_[size_t(row * cols_ + col)] = text;
    }

private:
    int rows_, cols_;
    std::vector<QString> cells_;
};

// The plain form with "." as the separator, read by the C library as the reference.
long double reference(const QString& plain) {
    const QByteArray bytes = plain.toLatin1();
    return std::strtold(bytes.constData(), nullptr);
}

void checkDecimal(const QString& text, const QLocale& locale) {
    const std::optional<QString> plain = PlainDecimal(text, locale);
    const std::optional<long double> extended = ReadExtended(text, locale);
    const std::optional<int32_t> ms = ReadSeconds(text, locale);
    if (!plain) {
        FUZZ_CHECK(!extended && !ms);
        return;
    }
    FUZZ_CHECK(!plain->contains(locale.decimalPoint()) || locale.decimalPoint() == u'.');
    const long double v = reference(*plain);
    if (extended) {
        // Both round the same decimal to the nearest extended number.
        FUZZ_CHECK(*extended == v);
    } else {
        FUZZ_CHECK(!std::isfinite(v));
    }
    // Seconds: exact to the nearest millisecond, empty only beyond 32 bits.
    const long double wanted = v * 1000.0L;
    const long double slack = std::fabs(wanted) * 1e-15L + 1e-9L;
    if (ms) {
        FUZZ_CHECK(std::fabs(static_cast<long double>(*ms) - wanted) <= 0.5L + slack);
    } else {
        FUZZ_CHECK(!(std::fabs(wanted) < 2147483647.0L - 1));
    }
}

void checkSecondsText(int32_t ms, const QLocale& locale) {
    const QString text = SecondsText(ms, locale);
    const std::optional<int32_t> back = ReadSeconds(text, locale);
    FUZZ_CHECK(back.has_value());
    // A tenth of a second, or the fourth significant digit where that is coarser.
    const int64_t n = std::llabs(int64_t(ms));
    int64_t step = 100;
    for (int64_t limit = 10000; n >= limit; limit *= 10)
        step *= 10;
    FUZZ_CHECK(std::llabs(int64_t(*back) - int64_t(ms)) <= step / 2);
}

void checkPoints(const QStringList& fields, const QLocale& locale) {
    std::vector<TCalibrPoint> points;
    for (qsizetype i = 0; i + 1 < fields.size() && points.size() < 20; i += 2) {
        const std::optional<TCalibrPoint> p = ReadCalibrPoint(fields[i], fields[i + 1], locale);
        if (!p)
            continue;
        FUZZ_CHECK(std::isfinite(p->X) && std::isfinite(p->Y));
        // The code is one text read two ways.
        FUZZ_CHECK(p->X == double(p->R));
        points.push_back(*p);
    }
    const TCalibrBuild b = BuildCalibration(points);
    if (!b.Ok) {
        FUZZ_CHECK(b.Parts.empty() && !b.Reason.isEmpty());
        return;
    }
    FUZZ_CHECK(points.size() >= 2 && b.Parts.size() == points.size() - 1);
    for (size_t k = 0; k < b.Parts.size(); ++k) {
        const TCalibrPart& p = b.Parts[k];
        FUZZ_CHECK(p.A > 0 && std::isfinite(p.A) && std::isfinite(p.B));
        if (k > 0)
            FUZZ_CHECK(p.RightSide > b.Parts[k - 1].RightSide);
    }
}

void checkSheet(const QStringList& fields) {
    const int rows = 1 + static_cast<int>(std::min<qsizetype>(fields.size(), 17));
    TCells calc(rows, 2);
    for (int r = 1; r < rows; ++r)
        calc.SetCell(r, 0, fields[r - 1]);
    const QString coefficient = fields.value(0);
    const QString dilution = fields.value(1);
    RecomputeCalculator(calc, rows + 2, coefficient, dilution);
    for (int r = 1; r < rows; ++r) {
        const QString out = calc.Cell(r, 1);
        if (out.isEmpty())
            continue;
        // Written in the general format: it reads back as a finite number.
        QString t = out;
        t.replace(QLatin1Char('E'), QLatin1Char('e'));
        bool ok = false;
        const double v = QLocale().toDouble(t, &ok);
        FUZZ_CHECK(ok && std::isfinite(v));
    }

    // A calibration grid of up to four components with two points each.
    TCells grid(5, 5);
    for (int i = 0; i < 4; ++i)
        for (int c = 1; c <= 4; ++c)
            grid.SetCell(i + 1, c, fields.value(i * 4 + c - 1));
    THromoData d{};
    d.Count = 4;
    std::vector<std::vector<TCalibrPart>> parts;
    const std::optional<QString> error = BuildFromGrid(grid, d, 2, parts);
    if (!error) {
        FUZZ_CHECK(parts.size() == 4);
        for (const auto& c : parts)
            FUZZ_CHECK(c.size() == 1);
        THromoData installed{};
        FUZZ_CHECK(InstallCalibration(installed, parts, 0));
        FUZZ_CHECK(installed.CalibrCount == 1);
    } else {
        FUZZ_CHECK(parts.empty());
    }
}

// The time-window grid: rows of start, stop (seconds) and channel, read up to the first cell
// that does not read, which is named.
void checkWindowRows(const QStringList& fields) {
    const int count = static_cast<int>(std::min<qsizetype>(fields.size() / 3, MaxComponents));
    TCells grid(count + 1, 4);
    for (int i = 0; i < count; ++i)
        for (int c = 1; c <= 3; ++c)
            grid.SetCell(i + 1, c, fields[i * 3 + c - 1]);
    std::array<TTimeWindowRec, MaxComponents> records{};
    for (auto& r : records)
        r = {-7, -7, 0, -7, QStringLiteral("n"), 5, 9};
    const std::optional<QString> bad = ReadTimeWindRows(grid, count, records);
    int read = count;
    if (bad) {
        // The named cell is the first that does not read.
        read = -1;
        for (int i = 0; i < count && read < 0; ++i) {
            for (int c = 1; c <= 3; ++c) {
                const QString t = grid.Cell(i + 1, c).trimmed();
                bool ok = false;
                const bool good = c < 3 ? ReadSeconds(t).has_value() : (t.toInt(&ok, 10), ok);
                if (!good) {
                    FUZZ_CHECK(t == *bad);
                    read = i;
                    break;
                }
            }
        }
        FUZZ_CHECK(read >= 0);
    }
    for (int i = 0; i < MaxComponents; ++i) {
        const TTimeWindowRec& r = records[size_t(i)];
        FUZZ_CHECK(r.Name == QLatin1String("n") && r.Color == 5 && r.SensorID == 9);
        if (i < read) {
            FUZZ_CHECK(r.WStart == *ReadSeconds(grid.Cell(i + 1, 1).trimmed()));
            FUZZ_CHECK(r.WStop == *ReadSeconds(grid.Cell(i + 1, 2).trimmed()));
        } else if (i > read) {
            FUZZ_CHECK(r.WStart == -7 && r.WStop == -7 && r.Channel == -7);
        }
    }
}

// The reference-gas dialog: the first row whose percentage does not read.
void checkPercentages(const QStringList& fields) {
    const int count = static_cast<int>(std::min<qsizetype>(fields.size(), 16));
    TCells grid(count + 1, 2);
    for (int i = 0; i < count; ++i)
        grid.SetCell(i + 1, 1, fields[i]);
    const int bad = FirstBadPercentage(grid, count);
    FUZZ_CHECK(bad >= 0 && bad <= count);
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    for (int row = 1; row <= (bad ? bad : count); ++row) {
        bool ok = false;
        (void)locale.toDouble(grid.Cell(row, 1).trimmed(), &ok);
        FUZZ_CHECK(ok == (row != bad));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString all =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList fields = all.split(QLatin1Char('\n'));
    static const QLocale c = QLocale::c();
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    for (qsizetype i = 0; i < std::min<qsizetype>(fields.size(), 8); ++i) {
        checkDecimal(fields[i], c);
        checkDecimal(fields[i], russian);
        if (const std::optional<int32_t> ms = ReadSeconds(fields[i], c)) {
            checkSecondsText(*ms, c);
            checkSecondsText(*ms, russian);
        }
    }
    if (size >= 4) {
        int32_t ms = 0;
        std::memcpy(&ms, data, sizeof ms);
        checkSecondsText(ms, c);
        checkSecondsText(ms, russian);
    }
    checkPoints(fields, c);
    checkPoints(fields, russian);
    checkSheet(fields);
    checkWindowRows(fields);
    checkPercentages(fields);
    return 0;
}
