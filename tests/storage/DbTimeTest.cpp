// Date-time text in the tables: exact texts an outside reader sees and the way back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "storage/DbTime.h"

// Each value counts days from 1899-12-30, its fraction being the time of day. A negative value
// keeps its whole day and adds the fraction's size, so -1.25 gives 1899-12-29 plus 06:00. Each
// text must also read back to its value.
TEST(DbTime, TextOfKnownValues) {
    struct Case {
        TDateTime t;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "1899-12-30T00:00:00.000"},
        {45415.5, "2024-05-03T12:00:00.000"},
        {-1.25, "1899-12-29T06:00:00.000"},
        {45415.0 + 86399999.0 / 86400000.0, "2024-05-03T23:59:59.999"},
        // 02:30 on a spring-forward day exists on no clock; it must still come back as written.
        {45382.0 + 2.5 / 24, "2024-03-31T02:30:00.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DbTimeText(c.t), QString::fromLatin1(c.text)) << c.t;
        // Starting from -7 shows that a successful read really overwrote the result.
        TDateTime back = -7;
        ASSERT_TRUE(DbTimeValue(QString::fromLatin1(c.text), back)) << c.text;
        EXPECT_NEAR(back, c.t, 1e-9) << c.text;
    }
}

TEST(DbTime, RefusesWhatIsNotATime) {
    EXPECT_TRUE(DbTimeText(std::numeric_limits<double>::quiet_NaN()).isNull());
    EXPECT_TRUE(DbTimeText(std::numeric_limits<double>::infinity()).isNull());
    EXPECT_TRUE(DbTimeText(1e9).isNull());
    for (const QVariant& v :
         {QVariant(), QVariant(QStringLiteral("abc")),
          QVariant(QStringLiteral("2024-13-03T12:00:00.000")),
          QVariant(QStringLiteral("2024-05-03T25:00:00")),
          QVariant(QStringLiteral("2024-05-03T12:00:00.")), QVariant(45415.5)}) {
        TDateTime t = 5;
        EXPECT_FALSE(DbTimeValue(v, t)) << v.toString().toStdString();
        // A refused value leaves 0 behind, not what was there before.
        EXPECT_EQ(t, 0);
    }
    TDateTime t = 0;
    // A space in place of the T, with no milliseconds, is still read.
    EXPECT_TRUE(DbTimeValue(QStringLiteral("2024-05-03 12:00:00"), t));
    EXPECT_DOUBLE_EQ(t, 45415.5);
}
