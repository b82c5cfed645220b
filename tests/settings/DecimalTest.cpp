// Numbers written for the settings file and the exports: the shortest text that reads back to
// the same double, in the locale's form without group separators.
#include "settings/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

TEST(DecimalTextTest, ShortestTextThatReadsBack) {
    struct TCase {
        double value;
        const char* locale;
        const char* text;
    };
    const TCase cases[] = {
        {99.8, "C", "99.8"},
        {99.8, "ru_RU", "99,8"},
        {0.1 + 0.2, "C", "0.30000000000000004"},
        {78147.1, "ru_RU", "78147,1"},
        {78147.1, "en_US", "78147.1"}, // no group separator
        {-1234567.25, "ru_RU", "-1234567,25"},
        {16777215, "C", "16777215"},
        {1e16, "C", "10000000000000000"},
        {97, "C", "97"},
        {0, "C", "0"},
        {-0.5, "C", "-0.5"},
        {0.00012, "C", "0.00012"},
        // Far from everyday magnitudes an exponent is shorter than a run of zeros.
        {1e-7, "C", "1e-07"},
        {2.5e-9, "ru_RU", "2,5e-09"},
        {1e300, "C", "1e+300"},
        {5e-324, "C", "5e-324"},
        {std::numeric_limits<double>::max(), "C", "1.7976931348623157e+308"},
    };
    for (const TCase& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        const QString text = DecimalText(c.value, locale);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.locale << ' ' << c.text;
        const std::optional<double> back = ReadDecimal(text, locale);
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        EXPECT_EQ(std::memcmp(&*back, &c.value, sizeof(double)), 0) << text.toStdString();
    }
    EXPECT_EQ(DecimalText(99.8), QStringLiteral("99.8")); // the settings file's form by default
}

TEST(DecimalTextTest, EveryFiniteDoubleReadsBackBitForBit) {
    std::mt19937_64 rng(27);
    const QLocale ru(QStringLiteral("ru_RU"));
    int tried = 0;
    while (tried < 20000) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v))
            continue;
        ++tried;
        for (const QLocale& locale : {QLocale::c(), ru}) {
            const QString text = DecimalText(v, locale);
            const std::optional<double> back = ReadDecimal(text, locale);
            ASSERT_TRUE(back.has_value()) << text.toStdString();
            ASSERT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text.toStdString();
        }
    }
}

} // namespace
