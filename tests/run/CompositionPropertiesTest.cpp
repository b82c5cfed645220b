// The calorific value and the Wobbe index on the composition page, through the real window
// offscreen with a real database: a stored day's values as they were stored, breaks where a
// cycle has none, the live points of a cycle, and nothing at all without gas quality.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTabWidget>
#include <QTest>
#include <cmath>

#include "chart/ui/RChart.h"
#include "chart/ui/Scale.h"
#include "gas/GasSettings.h"
#include "gas/Texts.h"
#include "run/ui/View.h"
#include "settings/Settings.h"
#include "storage/DbTime.h"
#include "storage/GasStore.h"
#include "storage/Service.h"
#include "support/Defaults.h"
#include "support/ProgramDir.h"
#include "support/QuietReceiver.h"

namespace {

// Where the tests leave their pictures: screens/ in the build directory.
QString ScreensDir() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
}

THromoData ThreeComponents() {
    THromoData d = DemoCycleSettings(3);
    const char* names[] = {"Метан", "Этан", "Пропан"};
    for (int i = 0; i < 3; ++i) {
        auto& w = d.TimeWindow[static_cast<size_t>(i)];
        w.WStart = 1000 + i * 5500;
        w.WStop = w.WStart + 3500;
        w.Channel = 0;
        w.Name = QString::fromUtf8(names[i]);
        w.Color = 0x00808080;
        d.Calibr[static_cast<size_t>(i)][0] = TCalibrPart{1e-4, 0, 1 << 30};
    }
    return d;
}

gas::TGasSettings Hydrocarbons() {
    gas::TGasSettings s;
    const char* tokens[] = {"CH4", "C2H6", "C3H8"};
    for (size_t i = 0; i < 3; ++i)
        s.Species[i] = *gas::FindSpecies(tokens[i]);
    return s;
}

// The curves' colours as the chart paints them (0x00BBGGRR in the view).
const QColor HeatColour(0xD0, 0x40, 0x00), WobbeColour(0x80, 0x00, 0xA0);

class CompositionPropertiesTest : public ::testing::Test {
protected:
    void Open(bool gasQuality) {
        view.reset();
        service.reset();
        dir.reset();
        dir = std::make_unique<TTempProgramDir>();
        errors.clear();
        settings = ThreeComponents();
        SaveSettings(settings);
        if (gasQuality)
            gas::SaveGasSettings(Hydrocarbons());
        service = std::make_unique<TService>([] {});
        TView::TServices s;
        s.Service = service.get();
        s.Receiver = &receiver;
        view = std::make_unique<TView>(s, settings);
        view->ShowError = [this](const QString& t) { errors << t; };
        view->ShowMessage = [](const QString&) {};
        view->resize(1024, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->findChild<QTabWidget*>(QStringLiteral("pcGraficsSwich"))->setCurrentIndex(1);
        view->SetRunMode(rmViewOnly);
        view->StartRun();
        QApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        service.reset();
        dir.reset();
    }

    QDateTime At(int minute) const { return QDateTime(day, QTime(8, 0)).addSecs(60LL * minute); }
    void StoreRow(int minute) { StoreRowAt(At(minute)); }
    void StoreRowAt(const QDateTime& when) {
        THromoData d = settings;
        d.StartTime = ToDateTime(when);
        std::array<int, MaxComponents> found{};
        std::array<double, MaxComponents> heights{}, conc{};
        for (int i = 0; i < 3; ++i) {
            found[static_cast<size_t>(i)] = 1;
            conc[static_cast<size_t>(i)] = 30 + i;
        }
        service->StoreResult(d, found, heights, conc);
    }
    void StoreProperties(int minute, double heat, double wobbe) {
        TStoredGasProperties p;
        p.Combustion = 25;
        p.Metering = 20;
        p.Values = {{QStringLiteral("Hv_G"), heat}, {QStringLiteral("W_G"), wobbe}};
        StorePropertiesAt(At(minute), p);
    }
    void StorePropertiesAt(const QDateTime& when, const TStoredGasProperties& p) {
        TGasStore(service->ConnectionName(), service->FileName()).Store(ToDateTime(when), p);
    }
    QString Results() {
        return view->findChild<QPlainTextEdit*>(QStringLiteral("mOutResults"))->toPlainText();
    }
    void LoadDay() {
        QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("rgDataMode1")),
                          Qt::LeftButton);
        view->findChild<QDateEdit*>(QStringLiteral("dtDataPointing"))->setDate(day);
        QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("bbLoadOld")),
                          Qt::LeftButton);
    }
    QCheckBox* Check(const char* name) { return view->findChild<QCheckBox*>(name); }
    TPointArray* Gas(int16_t n) { return view->Run().GasTable().FindArray(n); }
    // Pixels of this colour in the composition chart's plot box as it is on screen (the
    // scales are drawn in their curve's colour too).
    int Pixels(const QColor& c) {
        QApplication::processEvents();
        const QImage image = view->Percent()->Field(0)->Box()->grab().toImage().convertToFormat(
            QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == c;
        return n;
    }
    // Feeds one cycle with a peak in each component's window, as the link would.
    void Cycle() {
        THandling& h = view->Run().Handler();
        h.Add(QStringLiteral("BEGIN"));
        for (int k = 0; k < 100; ++k) {
            const double t = k * 0.185;
            const double peak = 200000 * std::exp(-0.5 * std::pow(std::fmod(t, 5.5) - 2.75, 2));
            const auto code = static_cast<int32_t>(std::lround(1000 + peak)) + 8388608;
            for (int ch = 1; ch <= 2; ++ch)
                h.Add(QStringLiteral("ADC") + QString::number(ch) + QStringLiteral("00002") +
                      QStringLiteral("%1").arg(code, 6, 16, QLatin1Char('0')).toUpper());
        }
        h.Add(QStringLiteral("END"));
        h.ProcessLines();
    }

    std::unique_ptr<TTempProgramDir> dir;
    THromoData settings;
    TQuietReceiver receiver;
    std::unique_ptr<TService> service;
    std::unique_ptr<TView> view;
    QStringList errors;
    const QDate day{2026, 2, 11};
};

TEST_F(CompositionPropertiesTest, StoredDay_ShowsTheStoredValuesWithBreaksOnTheirOwnScales) {
    Open(true);
    // Minute 1 has no properties, minute 20 comes after cycles went missing.
    for (int m : {0, 1, 2, 20, 21})
        StoreRow(m);
    StoreProperties(0, 37.7123456789, 49.9876543211);
    StoreProperties(2, 38.05, 50.4);
    StoreProperties(20, 37.2, 49.6);
    StoreProperties(21, 37.4, 49.8);
    LoadDay();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    EXPECT_TRUE(view->findChild<QGroupBox*>(QStringLiteral("gbGasCurves"))->isVisible());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> heat{37.7123456789, nan, 38.05, nan, 37.2, 37.4};
    const std::vector<double> wobbe{49.9876543211, nan, 50.4, nan, 49.6, 49.8};
    ASSERT_EQ(Gas(TRunControl::GasTimeArray)->Count(), 6);
    for (const auto& [array, expected] : {std::pair{TRunControl::GasHeatArray, heat},
                                          std::pair{TRunControl::GasWobbeArray, wobbe}}) {
        const TPointArray* a = Gas(array);
        ASSERT_EQ(a->Count(), 6);
        for (int i = 0; i < 6; ++i)
            if (std::isnan(expected[size_t(i)]))
                EXPECT_TRUE(std::isnan(a->ValueAt(i))) << array << " at " << i;
            else
                EXPECT_EQ(a->ValueAt(i), expected[size_t(i)]) << array << " at " << i;
    }

    // Off until the operator switches them on; each on its own scale around its values.
    TScale* heatScale = view->HeatValues();
    TScale* wobbeScale = view->WobbeValues();
    ASSERT_TRUE(heatScale && wobbeScale);
    EXPECT_FALSE(heatScale->isVisible());
    EXPECT_EQ(Pixels(HeatColour), 0);
    const int boxTop = view->Percent()->Field(0)->Box()->y();
    Check("cbHeatCurve")->click();
    EXPECT_TRUE(heatScale->isVisible());
    EXPECT_FALSE(wobbeScale->isVisible());
    EXPECT_GT(view->Percent()->Field(0)->Box()->y(), boxTop); // the scale takes its room
    EXPECT_LE(heatScale->Min(), 37.2);
    EXPECT_GE(heatScale->Max(), 38.05);
    EXPECT_GT(heatScale->Max() - heatScale->Min(), 0.85);
    EXPECT_LT(heatScale->Max() - heatScale->Min(), 5); // not squashed next to percentages
    EXPECT_GT(Pixels(HeatColour), 10);
    EXPECT_EQ(Pixels(WobbeColour), 0);
    Check("cbWobbeCurve")->click();
    EXPECT_TRUE(wobbeScale->isVisible());
    EXPECT_LE(wobbeScale->Min(), 49.6);
    EXPECT_GE(wobbeScale->Max(), 50.4);
    EXPECT_GT(Pixels(WobbeColour), 10);
    // What the operator sees with both curves on.
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots");
    view->grab().save(QCoreApplication::applicationDirPath() +
                      "/screenshots/composition_properties.png");
    Check("cbHeatCurve")->click();
    EXPECT_FALSE(heatScale->isVisible());
    EXPECT_EQ(Pixels(HeatColour), 0);
}

// A run starts with none of the previous run's warnings on screen: here a cycle whose total
// was out of its limits, then "Последние данные" after the limits were put back.
TEST_F(CompositionPropertiesTest, RunStart_HidesEveryWarningLabelOfThePreviousRun) {
    gas::TGasSettings narrow = Hydrocarbons();
    narrow.Conditions.TotalLow = 200;
    narrow.Conditions.TotalHigh = 300;
    Open(true);
    gas::SaveGasSettings(narrow);
    view->Run().RunMode = rmCyclic;
    Cycle();
    ASSERT_TRUE(view->findChild<QLabel*>(QStringLiteral("LGasAlarm"))->isVisible());
    gas::SaveGasSettings(Hydrocarbons());
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    for (const char* name :
         {"LWaitRestart", "LErrorWarn", "LWarning", "LExitIndicator", "LGasAlarm"})
        EXPECT_FALSE(view->findChild<QLabel*>(name)->isVisible()) << name;
}

// "Последние данные": the newest composition of the day with the properties stored for it,
// its start as the rest of the program writes one, whatever the locale.
TEST_F(CompositionPropertiesTest, LastData_ShowsTheNewestCycleWithItsStoredProperties) {
    Open(true);
    const QDateTime when(QDate::currentDate(), QTime(0, 0, 5));
    StoreRowAt(when.addSecs(-1));
    StoreRowAt(when);
    TStoredGasProperties p;
    p.Combustion = 25;
    p.Metering = 20;
    p.Values = {{QStringLiteral("total"), 93},      {QStringLiteral("M"), 17.125},
                {QStringLiteral("Z"), 0.99781},     {QStringLiteral("Hv_G"), 37.5},
                {QStringLiteral("Hv_N"), 33.8},     {QStringLiteral("Hm_G"), 52.1},
                {QStringLiteral("Hm_N"), 47.0},     {QStringLiteral("D"), 0.7125},
                {QStringLiteral("G"), 0.5914},      {QStringLiteral("W_G"), 48.75},
                {QStringLiteral("W_N"), std::numeric_limits<double>::quiet_NaN()}};
    StorePropertiesAt(when, p);
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        QLocale::setDefault(locale);
        view->StartRun();
        const QString text = Results();
        const QLocale l;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Последний цикл ") +
                                    when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))))
            << text.toStdString();
        for (const QString& line :
             {QStringLiteral("Метан : %1%").arg(l.toString(30.0, 'f', 5)),
              GasTexts::TotalLine.arg(l.toString(93.0, 'f', 5)),
              GasTexts::ConditionsLine.arg(QStringLiteral("25"), QStringLiteral("20")),
              GasTexts::HvGLine.arg(l.toString(37.5, 'f', 3)),
              GasTexts::HvNLine.arg(l.toString(33.8, 'f', 3)),
              GasTexts::HmGLine.arg(l.toString(52.1, 'f', 3)),
              GasTexts::WGLine.arg(l.toString(48.75, 'f', 3)),
              GasTexts::DLine.arg(l.toString(0.7125, 'f', 4)),
              GasTexts::GLine.arg(l.toString(0.5914, 'f', 4)),
              GasTexts::MLine.arg(l.toString(17.125, 'f', 3)),
              GasTexts::ZLine.arg(l.toString(0.99781, 'f', 5))})
            EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
        // A property withheld (stored as NULL) has no line.
        EXPECT_FALSE(text.contains(QStringLiteral("Число Воббе низшее"))) << text.toStdString();
    }
    QLocale::setDefault(QLocale::c());
    QDir().mkpath(ScreensDir());
    view->grab().save(ScreensDir() + QStringLiteral("/last-data.png"));
}

// After a cycle the results panel starts at the cycle's composition with its total in view,
// however many property lines follow, and each line stands whole on one line of the panel.
TEST_F(CompositionPropertiesTest, LiveCycle_ResultsKeepTheCompositionInViewAndEachLineWhole) {
    Open(true);
    view->resize(1024, 560); // a small screen: the panel holds fewer lines than a cycle writes
    view->Run().RunMode = rmCyclic;
    for (int cycle = 0; cycle < 2; ++cycle) {
        Cycle();
        QApplication::processEvents();
        auto* memo = view->findChild<QPlainTextEdit*>(QStringLiteral("mOutResults"));
        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.value(0), QStringLiteral("Состав:"));
        qsizetype total = -1;
        for (qsizetype i = 0; i < lines.size() && total < 0; ++i)
            if (lines[i].startsWith(QStringLiteral("Сумма : ")))
                total = i;
        ASSERT_GT(total, 3) << lines.join('\n').toStdString();
        ASSERT_GT(memo->verticalScrollBar()->maximum(), 0) << "the panel shows every line";
        EXPECT_EQ(memo->verticalScrollBar()->value(), 0) << cycle;
        const QFontMetrics fm(memo->font());
        EXPECT_LT(total, memo->viewport()->height() / fm.lineSpacing()) << cycle;
        for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
            EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
            EXPECT_LE(fm.horizontalAdvance(b.text()) + 2 * memo->document()->documentMargin(),
                      memo->viewport()->width())
                << b.text().toStdString();
        }
    }
    // The panel never takes more than half the window from the charts.
    EXPECT_LE(view->findChild<QWidget*>(QStringLiteral("pControlls"))->width(), 512);
    QDir().mkpath(ScreensDir());
    view->grab().save(ScreensDir() + QStringLiteral("/results-panel.png"));
}

TEST_F(CompositionPropertiesTest, NoPropertiesOrGasQualityOff_ShowsNoPropertyCurve) {
    const struct {
        const char* what;
        bool gasQuality, stored;
    } cases[] = {{"day without properties", true, false}, {"gas quality off", false, true}};
    for (const auto& c : cases) {
        Open(c.gasQuality);
        for (int m : {0, 1, 2}) {
            StoreRow(m);
            if (c.stored)
                StoreProperties(m, 38, 50);
        }
        LoadDay();
        EXPECT_TRUE(errors.isEmpty()) << c.what;
        EXPECT_EQ(Gas(TRunControl::GasTimeArray)->Count(), 3) << c.what;
        auto* box = view->findChild<QGroupBox*>(QStringLiteral("gbGasCurves"));
        EXPECT_EQ(box->isVisible(), c.gasQuality) << c.what;
        if (c.gasQuality) {
            Check("cbHeatCurve")->click();
            Check("cbWobbeCurve")->click();
            EXPECT_TRUE(view->HeatValues()->isVisible()) << c.what;
        } else {
            // The page as it always was: the percentages' scale alone.
            EXPECT_EQ(view->HeatValues(), nullptr) << c.what;
            EXPECT_EQ(view->Percent()->Field(0)->ScaleCount(), 1) << c.what;
        }
        EXPECT_EQ(Pixels(HeatColour), 0) << c.what;
        EXPECT_EQ(Pixels(WobbeColour), 0) << c.what;
    }
}

// A damaged database: values no gas has keep the scale within its limits and finite.
TEST_F(CompositionPropertiesTest, AbsurdStoredValues_KeepTheScaleWithinItsLimits) {
    Open(true);
    for (int m : {0, 1, 2})
        StoreRow(m);
    StoreProperties(0, 300, -7);
    StoreProperties(1, 250, -3);
    StoreProperties(2, 260, -5);
    LoadDay();
    Check("cbHeatCurve")->click();
    Check("cbWobbeCurve")->click();
    for (TScale* s : {view->HeatValues(), view->WobbeValues()}) {
        EXPECT_GE(s->Min(), s->LowerLimit());
        EXPECT_LE(s->Max(), s->UpperLimit());
        EXPECT_LT(s->Min(), s->Max());
    }
    EXPECT_EQ(Gas(TRunControl::GasHeatArray)->ValueAt(0), 300); // kept as stored
}

TEST_F(CompositionPropertiesTest, LiveCycles_AddTheirPropertiesAndFollowTheSettings) {
    Open(true);
    view->Run().RunMode = rmCyclic;
    Check("cbHeatCurve")->click();
    TRunControl& run = view->Run();
    // What the run computed from the concentrations of its newest cycle.
    const auto properties = [&] {
        return gas::Calculate(gas::Composition(Hydrocarbons(), 3, run.Found, run.Concentrations),
                              {});
    };
    Cycle();
    const gas::TGasProperties expected = properties();
    ASSERT_TRUE(expected.Valid);
    ASSERT_EQ(Gas(TRunControl::GasHeatArray)->Count(), 1);
    EXPECT_EQ(Gas(TRunControl::GasHeatArray)->ValueAt(0), expected.HvG);
    EXPECT_EQ(Gas(TRunControl::GasWobbeArray)->ValueAt(0), expected.WG);
    EXPECT_LE(view->HeatValues()->Min(), expected.HvG);
    EXPECT_GE(view->HeatValues()->Max(), expected.HvG);

    // Gas quality switched off between cycles: the page is back to percentages only, and the
    // property points stay in step with the times.
    gas::SaveGasSettings(gas::TGasSettings{});
    Cycle();
    EXPECT_FALSE(view->findChild<QGroupBox*>(QStringLiteral("gbGasCurves"))->isVisible());
    EXPECT_EQ(view->HeatValues(), nullptr);
    EXPECT_EQ(view->Percent()->Field(0)->ScaleCount(), 1);
    ASSERT_EQ(Gas(TRunControl::GasHeatArray)->Count(), 2);
    EXPECT_TRUE(std::isnan(Gas(TRunControl::GasHeatArray)->ValueAt(1)));

    // And on again: the curve comes back as the operator left it.
    gas::SaveGasSettings(Hydrocarbons());
    Cycle();
    ASSERT_NE(view->HeatValues(), nullptr);
    EXPECT_TRUE(view->HeatValues()->isVisible());
    EXPECT_EQ(Gas(TRunControl::GasHeatArray)->Count(), Gas(TRunControl::GasTimeArray)->Count());
    EXPECT_EQ(Gas(TRunControl::GasHeatArray)->ValueAt(2), properties().HvG);
}

} // namespace
