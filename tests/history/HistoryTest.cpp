// The composition tab: stored days brought back, the data and scale switches, the component
// list with its colour and name dialog, and the export of the live curves to the clipboard.
#include <QClipboard>
#include <QDateEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimeZone>
#include <cmath>

#include "HistoryFixture.h"
#include "chart/Series.h"
#include "chart/ui/Scale.h"
#include "run/Texts.h"
#include "storage/Averages.h"

namespace {

// Answers the colour dialog as an operator would, and remembers what it was shown.
struct TFakeColors : IColorDialog {
    int calls = 0, number = 0;
    QString shownName;
    bool ok = true;
    QString newName = QStringLiteral("Метан-2");
    TColor newColour = 0x00123456;
    bool Edit(int n, QString& name, TColor& colour) override {
        ++calls;
        number = n;
        shownName = name;
        if (!ok)
            return false;
        name = newName;
        colour = newColour;
        return true;
    }
};

QDateTime At(QDate day, int minute) {
    return QDateTime(day, QTime(0, 0)).addSecs(60LL * minute + 7);
}

} // namespace

TEST_F(THistoryWindow, DayWithMoreRowsThanACurveHolds_ShowsItsLast1440) {
    const QDate day(2026, 3, 14);
    Store(At(day.addDays(-1), 1439), 900); // the days around it stay out
    for (int k = 0; k < 1500; ++k)
        Store(QDateTime(day, QTime(0, 0)).addSecs(k * 57), k);
    Store(At(day.addDays(1), 0), 901);
    Click("rgDataMode1");
    Find<QDateEdit>("dtDataPointing")->setDate(day);
    Click("bbLoadOld");

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    TPointArray* times = Gas(TRunControl::GasTimeArray);
    ASSERT_EQ(times->Count(), 1440);
    for (int i = 0; i < 3; ++i) {
        TPointArray* values = Gas(static_cast<int16_t>(TRunControl::GasFirstArray + i));
        ASSERT_EQ(values->Count(), 1440);
        EXPECT_DOUBLE_EQ(values->ValueAt(0), 60 + i);
        EXPECT_DOUBLE_EQ(values->ValueAt(1439), 1499 + i);
    }
    TScale* axis = view->Percent()->MainScale();
    EXPECT_DOUBLE_EQ(axis->Min(), ToDateTime(QDateTime(day, QTime(0, 0)).addSecs(60 * 57)));
    EXPECT_DOUBLE_EQ(axis->Max(), times->ValueAt(1439));
    EXPECT_TRUE(view->Run().RetroView);
}

TEST_F(THistoryWindow, DayWithFewerThanTwoRows_SaysSoAndKeepsTheAxis) {
    const QDate day(2026, 5, 1);
    Store(At(day, 600), 5);
    Click("rgDataMode1");
    EXPECT_TRUE(Find<QWidget>("gbRetroData")->isVisible());
    TScale* axis = view->Percent()->MainScale();
    const double min = axis->Min(), max = axis->Max();
    for (const QDate d : {day, day.addDays(1)}) {
        messages.clear();
        Find<QDateEdit>("dtDataPointing")->setDate(d);
        Click("bbLoadOld");
        EXPECT_EQ(messages, QStringList{RunTexts::NoDayData});
        EXPECT_EQ(axis->Min(), min);
        EXPECT_EQ(axis->Max(), max);
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(THistoryWindow, RetrospectiveKeepsLiveCyclesOutUntilCurrentIsChosen) {
    const QDate today = QDate::currentDate();
    const QDate past = today.addDays(-3);
    for (int m = 0; m < 3; ++m)
        Store(At(past, 100 + m), 10 * m);
    Store(At(today, 1), 1);
    Store(At(today, 2), 2);
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    view->Run().RunMode = rmCyclic;

    Click("rgDataMode1");
    Find<QDateEdit>("dtDataPointing")->setDate(past);
    Click("bbLoadOld");
    EXPECT_TRUE(view->Run().RetroView);
    TPointArray* times = Gas(TRunControl::GasTimeArray);
    ASSERT_EQ(times->Count(), 3);
    Cycle(40); // a live result must not land in the past day
    EXPECT_EQ(times->Count(), 3);

    Click("rgDataMode0");
    EXPECT_FALSE(view->Run().RetroView);
    EXPECT_FALSE(Find<QWidget>("gbRetroData")->isVisible());
    EXPECT_EQ(times->Count(), 2); // today again
    Cycle(40);
    // Hours without cycles lie between the stored rows and the live one: the curves break there.
    ASSERT_EQ(times->Count(), 4);
    EXPECT_TRUE(std::isnan(Gas(TRunControl::GasFirstArray)->ValueAt(2)));
    EXPECT_FALSE(std::isnan(Gas(TRunControl::GasFirstArray)->ValueAt(3)));
}

TEST_F(THistoryWindow, LogarithmicScaleLiftsTheLowerEndAndLinearPutsItBack) {
    TScale* values = view->PercentValues();
    ASSERT_EQ(values->Min(), 0);
    ASSERT_EQ(values->Max(), 101);
    Click("rgLogPercents1");
    EXPECT_EQ(values->Min(), 0.0001);
    EXPECT_EQ(values->LowerLimit(), 0.0001);
    EXPECT_EQ(values->StepMode(), stmLog);
    EXPECT_EQ(values->FormatString(), "0.##");
    Click("rgLogPercents0");
    EXPECT_EQ(values->Min(), 0);
    EXPECT_EQ(values->LowerLimit(), 0);
    EXPECT_EQ(values->StepMode(), stmDecimal);
}

TEST_F(THistoryWindow, RenamingAComponent_ChangesItsItemCurveAndSettingsFileAtOnce) {
    TFakeColors colours;
    view->SetColorDialog(&colours);
    auto* list = Find<QListWidget>("ColorControl");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), "Этан");
    const QRect r = list->visualItemRect(list->item(0));
    EXPECT_EQ(r.height(), 16);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(colours.calls, 1);
    EXPECT_EQ(colours.number, 1);
    EXPECT_EQ(colours.shownName, "Метан");

    EXPECT_EQ(list->item(0)->text(), "Метан-2");
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toUInt(), 0x00123456u);
    auto* curve = dynamic_cast<TLineSeries*>(view->PercentValues()->Series(0));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->Color(), 0x00123456u);
    EXPECT_EQ(curve->Caption(), "Метан-2");
    for (THromoData* d : {&view->Run().CycleSettings, &view->Run().WorkSettings}) {
        EXPECT_EQ(d->TimeWindow[0].Name, "Метан-2");
        EXPECT_EQ(d->TimeWindow[0].Color, 0x00123456);
    }
    THromoData file;
    LoadSettings(file);
    EXPECT_EQ(file.TimeWindow[0].Name, "Метан-2");
    EXPECT_EQ(file.TimeWindow[0].Color, 0x00123456);
    EXPECT_EQ(file.TimeWindow[1].Name, "Этан");

    // The list paints the square in the new colour.
    const QImage img = list->viewport()->grab().toImage();
    EXPECT_EQ(img.pixelColor(r.left() + 8, r.top() + 8), QColor(0x56, 0x34, 0x12));

    colours.ok = false; // Cancel changes nothing
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(colours.calls, 2);
    EXPECT_EQ(list->item(2)->text(), "Пропан");
    EXPECT_EQ(view->Run().CycleSettings.TimeWindow[2].Color, 0xFF0000);
}

TEST_F(THistoryWindow, DoubleClickBelowTheLastItemWithNothingSelected_DoesNothing) {
    TFakeColors colours;
    view->SetColorDialog(&colours);
    auto* list = Find<QListWidget>("ColorControl");
    list->clearSelection();
    const QRect last = list->visualItemRect(list->item(2));
    ASSERT_LT(last.bottom() + 20, list->viewport()->height());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, last.bottom() + 20));
    EXPECT_EQ(colours.calls, 0);
    EXPECT_EQ(list->item(0)->text(), "Метан");
}

TEST_F(THistoryWindow, CopyBeforeTheFirstCycle_IsOneEmptyLine) {
    QGuiApplication::clipboard()->setText("old");
    Click("bbCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\r\n");
}

TEST_F(THistoryWindow, CopyAfterACycle_GivesOneLinePerSampleThenAnEmptyLine) {
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    view->Run().RunMode = rmCyclic;
    Cycle(650);
    const TPointArray* one = view->Run().Data().FindArray(TRunControl::Integral1);
    const TPointArray* two = view->Run().Data().FindArray(TRunControl::Integral2);
    ASSERT_EQ(one->Count(), 650);
    ASSERT_EQ(two->Count(), 650);

    // Ctrl+C reaches the same export.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    const QString text = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(text.endsWith("\r\n\r\n"));
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 652); // 650 lines, the empty one, and what follows its CR LF
    for (int i : {0, 1, 325, 649}) {
        const QStringList cells = lines[i].split('\t');
        ASSERT_EQ(cells.size(), 2) << lines[i].toStdString();
        bool ok1 = false, ok2 = false;
        EXPECT_DOUBLE_EQ(cells[0].toDouble(&ok1), one->ValueAt(i)) << lines[i].toStdString();
        EXPECT_DOUBLE_EQ(cells[1].toDouble(&ok2), two->ValueAt(i)) << lines[i].toStdString();
        EXPECT_TRUE(ok1 && ok2);
    }
    EXPECT_EQ(lines[650], "");

    // Channel 2 one sample short: its cell of the last row stays empty.
    view->Run().Data().FindArray(TRunControl::Integral2)->Delete(649);
    Click("bbCopy");
    const QStringList shorter = QGuiApplication::clipboard()->text().split("\r\n");
    ASSERT_EQ(shorter.size(), 652);
    EXPECT_TRUE(shorter[649].endsWith('\t'));
    EXPECT_FALSE(shorter[648].endsWith('\t'));
}

TEST_F(THistoryWindow, CopyWritesNumbersInTheGeneralFormatWithTheLocalesSeparator) {
    struct TCase {
        double value;
        const char* text;
    };
    const TCase cases[] = {
        {0.1, "0,1"},
        {-2.5, "-2,5"},
        {1234567, "1234567"},
        {0.00001, "0,00001"},
        {0.000001, "1E-6"},
        {1.0 / 3, "0,333333333333333"},
        {1.5e-7, "1,5E-7"},
        {123456789012345678.0, "1,23456789012346E17"},
        {999999999999999.0, "999999999999999"},
        {0, "0"},
    };
    TChartTable& live = view->Run().Data();
    TPointArray* one = live.FindArray(TRunControl::Integral1);
    TPointArray* two = live.FindArray(TRunControl::Integral2);
    one->SetCapacity(16);
    two->SetCapacity(16);
    for (const TCase& c : cases) {
        one->Add(c.value);
        two->Add(-c.value);
    }
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    Click("bbCopy");
    QLocale::setDefault(before);
    const QStringList lines = QGuiApplication::clipboard()->text().split("\r\n");
    ASSERT_EQ(lines.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString text = QString::fromUtf8(cases[i].text);
        const QString negated = cases[i].value == 0    ? text
                                : text.startsWith('-') ? text.mid(1)
                                                       : "-" + text;
        const QStringList cells = lines[static_cast<qsizetype>(i)].split('\t');
        ASSERT_EQ(cells.size(), 2);
        EXPECT_EQ(cells[0], text);
        EXPECT_EQ(cells[1], negated);
    }
}

// "Часы" and "Сутки" redraw the curves from the stored averages of the day shown, each period
// at its start, incomplete ones marked; "Циклы" brings the cycles back.
TEST_F(THistoryWindow, PeriodChoiceDrawsTheAveragesWithIncompleteOnesMarked) {
    const QDate day(2026, 3, 14);
    for (int m = 0; m < 3; ++m)
        Store(At(day, 100 + m), 10 * m);
    {
        TAverages avg(service->ConnectionName(), service->FileName());
        auto store = [&](TPeriodKind kind, const QDateTime& at, double v, bool incomplete) {
            TAverage a;
            a.Period = TPeriod::Of(kind, at, QTimeZone::systemTimeZone(), 10);
            a.Values[0] = v;
            a.Values[1] = v + 1;
            a.Coverage = incomplete ? 40 : 100;
            a.Incomplete = incomplete;
            avg.Store(a);
        };
        store(TPeriodKind::Hour, At(day, 60), 1, false);
        store(TPeriodKind::Hour, At(day, 120), 2, true);
        store(TPeriodKind::Hour, At(day, 180), 3, false);
        store(TPeriodKind::Hour, At(day.addDays(1), 60), 9, false); // another day
        store(TPeriodKind::Day, At(day.addDays(-2), 720), 4, false);
        store(TPeriodKind::Day, At(day, 720), 5, true);
    }
    Click("rgDataMode1");
    Find<QDateEdit>("dtDataPointing")->setDate(day);
    Find<QRadioButton>("rgPeriod1")->click();
    TPointArray* times = Gas(TRunControl::GasTimeArray);
    TPointArray* first = Gas(TRunControl::GasFirstArray);
    TPointArray* second = Gas(TRunControl::GasFirstArray + 1);
    ASSERT_EQ(times->Count(), 3) << messages.join("; ").toStdString()
                                 << errors.join("; ").toStdString();
    EXPECT_DOUBLE_EQ(times->ValueAt(1), ToDateTime(QDateTime(day, QTime(2, 0))));
    EXPECT_EQ(first->ValueAt(2), 3);
    EXPECT_EQ(second->ValueAt(0), 2);
    TSeries* curve = view->PercentValues()->Series(0);
    ASSERT_EQ(curve->Marks.Count(), 1);
    EXPECT_DOUBLE_EQ(curve->Marks[0]->Argument, times->ValueAt(1));
    EXPECT_EQ(curve->Marks[0]->Text, RunTexts::IncompleteMark.arg("40"));
    EXPECT_TRUE(view->Run().RetroView);

    Find<QRadioButton>("rgPeriod2")->click();
    ASSERT_EQ(times->Count(), 2);
    EXPECT_DOUBLE_EQ(times->ValueAt(0), ToDateTime(QDateTime(day.addDays(-2), QTime(10, 0))));
    EXPECT_EQ(first->ValueAt(1), 5);
    EXPECT_EQ(curve->Marks.Count(), 1);

    Find<QRadioButton>("rgPeriod0")->click();
    ASSERT_EQ(times->Count(), 3);
    EXPECT_EQ(first->ValueAt(2), 20);
    EXPECT_EQ(curve->Marks.Count(), 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}
