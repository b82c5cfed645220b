// Typed decimal numbers; see Decimal.h.
#include "settings/Decimal.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {
// from_chars refuses a decimal too small for the format as it does one too large. The nearest
// number to a tiny one is a subnormal or zero, which the C library's reading (in the "C"
// locale, as the text has "." for its separator) gives; too large reads as infinite and is
// refused by the callers.
template <typename T> T readOutOfRange(const QByteArray& bytes) {
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    const locale_t previous = uselocale(cLocale);
    T v;
    if constexpr (sizeof(T) == sizeof(double))
        v = std::strtod(bytes.constData(), nullptr);
    else
        v = std::strtold(bytes.constData(), nullptr);
    uselocale(previous);
    return v;
}

template <typename T> std::optional<T> read(const QString& text, const QLocale& locale) {
    const std::optional<QString> plain = PlainDecimal(text, locale);
    if (!plain)
        return std::nullopt;
    QByteArray bytes = plain->toLatin1();
    // from_chars takes no leading "+".
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    T v = 0;
    const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), v);
    if (ec == std::errc::result_out_of_range)
        v = readOutOfRange<T>(bytes);
    else if (ec != std::errc() || end != bytes.data() + bytes.size())
        return std::nullopt;
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}
} // namespace

std::optional<QString> PlainDecimal(const QString& text, const QLocale& locale) {
    QString s = text.trimmed();
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        s.replace(point, QLatin1String("."));
    static const QRegularExpression plain(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!plain.match(s).hasMatch())
        return std::nullopt;
    return s;
}

std::optional<long double> ReadExtended(const QString& text, const QLocale& locale) {
    return read<long double>(text, locale);
}

std::optional<double> ReadDecimal(const QString& text, const QLocale& locale) {
    return read<double>(text, locale);
}

QString DecimalText(double v, const QLocale& locale) {
    if (!std::isfinite(v))
        return locale.toString(v);
    // to_chars without a precision gives the fewest digits that read back to v exactly.
    const double magnitude = std::fabs(v);
    const bool fixed = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e17);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v,
                                 fixed ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buf, r.ptr - buf);
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}
