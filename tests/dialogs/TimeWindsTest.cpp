// The time-window editor driven offscreen through its grid and buttons, and the decimal texts
// it shows and reads.
#include <gtest/gtest.h>

#include <limits>

#include "ModalDriver.h"
#include "analysis/Texts.h"
#include "analysis/ui/DecimalText.h"
#include "analysis/ui/StringGrid.h"
#include "analysis/ui/TimeWinds.h"
#include "support/Printers.h"

namespace {

std::array<TTimeWindowRec, MaxComponents> someWindows() {
    std::array<TTimeWindowRec, MaxComponents> w{};
    for (int i = 0; i < MaxComponents; ++i) {
        auto& r = w[static_cast<size_t>(i)];
        r.WStart = 1000 * i + 500;
        r.WStop = 1000 * i + 900;
        r.Channel = i % 8;
        r.Name = QStringLiteral("Газ %1").arg(i);
        r.Color = 0x10203 * i;
        r.BeforeInc = 0.25 * i;
        r.SensorID = 100 + i;
    }
    return w;
}

class TimeWindsDialog : public ::testing::Test {
protected:
    TimeWindsDialog() {
        dlg.ShowError = [this](const QString& t) { errors << t; };
    }
    TStringGrid& grid() { return *dlg.findChild<TStringGrid*>(QStringLiteral("sgTimeWinds")); }
    // Opens the editor on `records`, lets `act` edit the grid, then presses OK.
    bool editAndConfirm(std::array<TTimeWindowRec, MaxComponents>& records, int count,
                        const std::function<void()>& act = {}) {
        run = WhenShown(dlg, [&] {
            if (act)
                act();
            Click(dlg, "bbOk");
        });
        return dlg.Edit(records, count);
    }

    TTimeWinds dlg;
    QStringList errors;
    std::shared_ptr<TModalRun> run;
};

} // namespace

TEST(DecimalText, SecondsShownWithEveryDecimalTheyHaveAndReadBackExactly) {
    const std::pair<int32_t, const char*> cases[] = {{1500, "1.5"},
                                                     {1234, "1.234"},
                                                     {16250, "16.25"},
                                                     {23750, "23.75"},
                                                     {1000, "1.0"},
                                                     {0, "0.0"},
                                                     {40, "0.04"},
                                                     {-40, "-0.04"},
                                                     {-1500, "-1.5"},
                                                     {12345678, "12345.678"},
                                                     {2147483647, "2147483.647"},
                                                     {-2147483647 - 1, "-2147483.648"}};
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(SecondsText(ms, QLocale::c()), QString::fromLatin1(text)) << ms;
        EXPECT_EQ(ReadSeconds(SecondsText(ms, QLocale::c()), QLocale::c()), ms) << ms;
    }
    const QLocale russian(QLocale::Russian);
    EXPECT_EQ(SecondsText(16250, russian), QStringLiteral("16,25"));
    EXPECT_EQ(ReadSeconds(SecondsText(16250, russian), russian), 16250);
}

TEST(DecimalText, SecondsReadToTheNearestWholeMillisecond) {
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"2.3", 2300},
        {"16.3", 16300},
        {"0.0005", 0},
        {"0.0015", 2},
        {"0.00051", 1},
        {"-0.0005", 0},
        {" 1.5 ", 1500},
        {"+7", 7000},
        {".5", 500},
        {"3.", 3000},
        {"1e3", 1000000},
        {"25E-3", 25},
        {"1e-200", 0},
        {"2147483.647", 2147483647},
        {"-2147483.648", -2147483647 - 1},
        {"2147483.648", std::nullopt},
        {"1e200", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1 000", std::nullopt}};
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(ReadSeconds(QString::fromLatin1(text), QLocale::c()), ms) << text;
    EXPECT_EQ(ReadSeconds(QStringLiteral("16,3"), QLocale(QLocale::Russian)), 16300);
}

TEST(DecimalText, SecondsWithFarExponentsReadByTheirValue) {
    // The exponent alone says nothing: zero digits are 0 s, and leading zeros shift it back.
    const QString zeros(104, QLatin1Char('0'));
    const std::pair<QString, std::optional<int32_t>> cases[] = {
        {"0e101", 0},
        {"-0.000e999999999999999999999", 0},
        {"1e-99999999999999999999", 0},
        {"1e99999999999999999999", std::nullopt},
        {"0." + zeros + "1e105", 1000},
        {"0." + zeros + "25e102", 2}, // 2.5 ms: the tie goes to the even neighbour
        {"123" + zeros + "e-105", 12300},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(ReadSeconds(text, QLocale::c()), ms) << text.toStdString();
}

TEST(DecimalText, ExtendedReadsTheNearestNumberEvenWhenTiny) {
    const QLocale c = QLocale::c();
    EXPECT_EQ(ReadExtended(QStringLiteral("2.5"), c), 2.5L);
    EXPECT_EQ(ReadExtended(QStringLiteral("2,5"), QLocale(QLocale::Russian)), 2.5L);
    // Below the smallest extended number: the nearest one is zero, not "not a number".
    EXPECT_EQ(ReadExtended(QStringLiteral("1e-5400"), c), 0.0L);
    EXPECT_EQ(ReadExtended(QStringLiteral("-1e-5400"), c), 0.0L);
    // In the subnormal range: small, but not zero.
    const std::optional<long double> subnormal = ReadExtended(QStringLiteral("1e-4940"), c);
    ASSERT_TRUE(subnormal.has_value());
    EXPECT_GT(*subnormal, 0.0L);
    EXPECT_LT(*subnormal, std::numeric_limits<long double>::min());
    EXPECT_EQ(ReadExtended(QStringLiteral("1e5000"), c), std::nullopt);
    EXPECT_EQ(ReadExtended(QStringLiteral("1,5"), c), std::nullopt);
}

TEST_F(TimeWindsDialog, ShowsTheRowsAndHandsBackWhatOkReads) {
    auto records = someWindows();
    records[0].WStart = 1500;
    records[1].WStart = 1234;
    records[1].WStop = 23750;
    const auto before = records;
    QStringList shown;
    ASSERT_TRUE(editAndConfirm(records, 3, [&] {
        TStringGrid& g = grid();
        EXPECT_EQ(g.RowCount(), 4);
        for (int c = 0; c < 4; ++c)
            shown << g.Cell(0, c);
        shown << g.Cell(1, 0) << g.Cell(1, 1) << g.Cell(2, 1) << g.Cell(3, 2) << g.Cell(3, 3);
        g.SetCell(3, 1, QStringLiteral("2.3"));
        g.SetCell(3, 2, QStringLiteral("16.3"));
        g.SetCell(1, 2, QStringLiteral("0.0005"));
        g.SetCell(2, 3, QStringLiteral(" 9 "));
    }));
    EXPECT_FALSE(run->LeftOpen);
    EXPECT_EQ(shown, (QStringList{"Временные окна", "Начало", "Конец", "Канал", "Газ 0", "1.5",
                                  "1.234", "2.9", "2"}));
    EXPECT_TRUE(errors.isEmpty());

    auto expected = before; // 1234 and 23750 ms were not edited and keep their milliseconds
    expected[2].WStart = 2300;
    expected[2].WStop = 16300;
    expected[0].WStop = 0;
    expected[1].Channel = 9;
    EXPECT_EQ(records, expected); // names, colours, carried fields and rows beyond Count kept
}

TEST_F(TimeWindsDialog, ABadCellKeepsTheDialogOpenAndHandsNothingBack) {
    auto records = someWindows();
    const auto before = records;
    run = WhenShown(dlg, [&] {
        grid().SetCell(1, 1, QStringLiteral("7"));
        grid().SetCell(3, 2, QString());
        Click(dlg, "bbOk");
        EXPECT_TRUE(dlg.isVisible());
    });
    EXPECT_FALSE(dlg.Edit(records, 5));
    EXPECT_TRUE(run->LeftOpen);
    EXPECT_EQ(errors, QStringList{AnalysisTexts::NotANumber(QString())});
    EXPECT_EQ(errors.value(0),
              "Строка '' не являеться числом\n\rили выходит за граници допустимых значений");
    EXPECT_EQ(records, before);
}

TEST_F(TimeWindsDialog, ACellThatIsNotANumberIsNamedInTheMessage) {
    auto records = someWindows();
    run = WhenShown(dlg, [&] {
        grid().SetCell(2, 3, QStringLiteral(" x1 "));
        Click(dlg, "bbOk");
    });
    EXPECT_FALSE(dlg.Edit(records, 3));
    EXPECT_EQ(errors, QStringList{AnalysisTexts::NotANumber("x1")});
}

TEST_F(TimeWindsDialog, NoComponentsShowsOnlyTheHeaderAndReturnsTheArrayUnchanged) {
    auto records = someWindows();
    const auto before = records;
    int rows = -1;
    ASSERT_TRUE(editAndConfirm(records, 0, [&] { rows = grid().RowCount(); }));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(records, before);
}

TEST_F(TimeWindsDialog, CancelKeepsTheCallersRecords) {
    auto records = someWindows();
    const auto before = records;
    run = WhenShown(dlg, [&] {
        grid().SetCell(1, 1, QStringLiteral("99"));
        Click(dlg, "bbCancel");
    });
    EXPECT_FALSE(dlg.Edit(records, 2));
    EXPECT_FALSE(run->LeftOpen);
    EXPECT_EQ(records, before);
}
