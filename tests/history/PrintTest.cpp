// Printing the live chart with the results memo: to a PDF file read back with poppler's
// tools, the refusal without a printer, and the print copy's lifetime against the window's.
#include <QDateEdit>
#include <QDir>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimeZone>
#include <cmath>

#include "HistoryFixture.h"
#include "chart/ui/Scale.h"
#include "run/Texts.h"
#include "storage/Averages.h"

namespace {

QString Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The words pdftotext finds on the first page, each with its box, and the page's size (points,
// y down). Characters drawn outside the page are not found at all.
struct TPageWords {
    QSizeF Size;
    std::vector<std::pair<QString, QRectF>> Words;
    QRectF BoxOf(const QString& word) const {
        for (const auto& [text, box] : Words)
            if (text == word)
                return box;
        return {};
    }
};

TPageWords PageWords(const QString& pdf) {
    TPageWords page;
    const QString html = Tool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    static const QRegularExpression size(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    if (const auto m = size.match(html); m.hasMatch())
        page.Size = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                       "yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        page.Words.emplace_back(m.captured(5), QRectF(topLeft, bottomRight));
    }
    return page;
}

QString ScreenshotDir() {
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

class TPrinting : public THistoryWindow {
protected:
    void SetUp() override {
        THistoryWindow::SetUp();
        if (HasFatalFailure())
            return;
        pdf = dir.filePath("page.pdf");
        // "Установки": the operator picks printing to a file.
        view->PrinterSetupFn = [this](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        };
        view->AskPrint = [this](const QString& q) {
            questions << q;
            return true;
        };
        view->SetRunMode(rmViewOnly);
        view->StartRun();
        view->Run().RunMode = rmCyclic;
        Cycle(300);
        // The live chart as an operator would look at it: the whole cycle, all of both curves.
        TChartTable& live = view->Run().Data();
        view->Video()->MainScale()->SetRange(0,
                                             live.FindArray(TRunControl::TimeArray)->ValueAt(299));
        double low = 0, high = 0;
        for (int16_t n : {TRunControl::Real1, TRunControl::Real2})
            for (int i = 0; i < live.FindArray(n)->Count(); ++i) {
                low = std::min(low, live.FindArray(n)->ValueAt(i));
                high = std::max(high, live.FindArray(n)->ValueAt(i));
            }
        view->Video()->Field(0)->GetScale(0)->SetRange(low - 1, high + 1);
        // Sixteen components and a line longer than the memo is wide: more than the memo
        // shows on screen.
        QString results = "Состав:\n";
        for (int i = 0; i < MaxComponents; ++i)
            results += QStringLiteral("Газ%1 : %2%\n").arg(i).arg(0.25 + i);
        results += "Строка длиннее ширины поля результатов до самого конца";
        auto* memo = Find<QPlainTextEdit>("mOutResults");
        memo->setPlainText(results);
        // A memo as short as a small screen leaves it: fewer lines show than it holds.
        memo->setFixedHeight(8 * QFontMetrics(memo->font()).lineSpacing());
        QApplication::processEvents();
    }
    QString pdf;
    QStringList questions;
};

} // namespace

TEST_F(TPrinting, PrintToAFile_OnePageWithTheChartAndTheResults) {
    // The fixture holds more result lines than the memo shows on screen.
    const auto* memo = Find<QPlainTextEdit>("mOutResults");
    ASSERT_LT(memo->height(), (MaxComponents + 2) * QFontMetrics(memo->font()).lineSpacing());
    ASSERT_GT(memo->verticalScrollBar()->maximum(), 0);
    Click("bbPrinterSetup");
    Click("bbPrint");
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(questions, QStringList{RunTexts::PrintQuestion + pdf + " ?"});
    ASSERT_TRUE(QFileInfo::exists(pdf));

    EXPECT_TRUE(Tool("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\n")));
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    QFile::remove(ScreenshotDir() + "/history_printed_page.pdf");
    QFile::copy(pdf, ScreenshotDir() + "/history_printed_page.pdf");
    // Every result line is on the page, the last component's as well as the first's.
    QStringList lines{"Состав:", "Строка", "конца"};
    for (int i = 0; i < MaxComponents; ++i)
        lines << QStringLiteral("Газ%1 : %2%").arg(i).arg(0.25 + i);
    for (const QString& line : lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    // The foot line: when, in which mode, and the start of the cycle shown.
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    EXPECT_TRUE(
        text.contains(QRegularExpression("Напечатано " + today +
                                         " [0-9:]{8}\\.\\s+Режим: Нормальный циклический\\.\\s+"
                                         "Начало цикла: " +
                                         today + " [0-9:]{8}")))
        << text.toStdString();

    // Nothing stands past the page's edges; the results stand at the right edge, from the top,
    // and the foot line below the chart.
    const TPageWords words = PageWords(pdf);
    ASSERT_GT(words.Size.width(), 0);
    ASSERT_FALSE(words.Words.empty());
    const QRectF pageBox(QPointF(0, 0), words.Size);
    for (const auto& [word, box] : words.Words)
        EXPECT_TRUE(pageBox.contains(box))
            << word.toStdString() << " at " << box.x() << "," << box.y();
    const QRectF first = words.BoxOf("Состав:"), last = words.BoxOf("Газ15");
    EXPECT_LT(first.top(), 0.1 * words.Size.height());
    // The memo is as wide as its longest line, which ends at the page's right edge.
    EXPECT_GT(last.left(), 0.5 * words.Size.width());
    EXPECT_GT(words.BoxOf("конца").right(), 0.9 * words.Size.width());
    const QRectF foot = words.BoxOf("Напечатано");
    EXPECT_GT(foot.top(), 0.9 * words.Size.height());

    // The page as an image: the chart's curve and grid at the top left, the memo at the right.
    const QString png = ScreenshotDir() + "/history_printed_page";
    Tool("pdftoppm", {"-png", "-r", "60", "-singlefile", pdf, png});
    QImage page(png + ".png");
    ASSERT_FALSE(page.isNull());
    int red = 0, green = 0, blue = 0;
    QRect curves; // where the curves are drawn: the chart's plot box
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            const bool isRed = c.red() > 160 && c.green() < 110 && c.blue() < 110;
            const bool isGreen = c.green() > 90 && c.red() < 90 && c.blue() < 90;
            red += isRed;
            green += isGreen;
            blue += c.blue() > 160 && c.red() < 110 && c.green() < 110;
            if (isRed || isGreen)
                curves |= QRect(x, y, 1, 1);
        }
    EXPECT_GT(red, 50);   // channel II's real curve
    EXPECT_GT(green, 50); // channel I's real curve
    EXPECT_LT(blue, 10);  // channel II's integral curve is switched off on screen
    // The chart fills the page's width and all of its height above the foot line: its curves
    // (the whole cycle, the whole value range) span most of it, not a corner.
    EXPECT_GT(curves.width(), 0.75 * page.width()) << curves.width() << " of " << page.width();
    EXPECT_GT(curves.height(), 0.6 * page.height()) << curves.height() << " of " << page.height();
    EXPECT_LT(curves.bottom(), foot.top() / words.Size.height() * page.height());
    // The live window itself is untouched by printing.
    EXPECT_EQ(Find<QPlainTextEdit>("mOutResults")->frameShape(), QFrame::StyledPanel);
    EXPECT_FALSE(view->ForPrint()->Updating());
}

// Property lines longer than the panel is wide are printed whole, each on its own line, the
// memo taking what it needs of the page's width.
TEST_F(TPrinting, LongPropertyLines_PrintedWholeOnOneLineEach) {
    const QStringList properties{
        QStringLiteral("Теплота сгорания высшая : 37.500 МДж/м³"),
        QStringLiteral("Число Воббе высшее : 48.750 МДж/м³"),
        QStringLiteral("Молярная масса : 17.125 кг/кмоль")};
    auto* memo = Find<QPlainTextEdit>("mOutResults");
    memo->setPlainText(QStringLiteral("Состав:\nМетан : 93.00000%\nСумма : 93.00000%\n") +
                       properties.join('\n'));
    memo->setFixedWidth(154);
    QApplication::processEvents();
    Click("bbPrinterSetup");
    Click("bbPrint");
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    QStringList printed;
    for (const QString& line : text.split('\n'))
        printed << line.simplified();
    for (const QString& line : properties) {
        bool whole = false;
        for (const QString& p : printed)
            whole = whole || p.endsWith(line);
        EXPECT_TRUE(whole) << line.toStdString() << "\n" << text.toStdString();
    }
    const TPageWords words = PageWords(pdf);
    const QRectF pageBox(QPointF(0, 0), words.Size);
    for (const auto& [word, box] : words.Words)
        EXPECT_TRUE(pageBox.contains(box)) << word.toStdString();
    const QString screens = QCoreApplication::applicationDirPath() + "/../screens";
    QDir().mkpath(screens);
    QFile::remove(screens + "/printed-page.png");
    Tool("pdftoppm", {"-png", "-r", "60", "-singlefile", pdf, screens + "/printed-page"});
    EXPECT_TRUE(QFileInfo::exists(screens + "/printed-page.png"));
}

TEST_F(TPrinting, NoPrinterChosen_RefusesWithoutAsking) {
    view->Printer().setOutputFormat(QPrinter::NativeFormat);
    view->Printer().setPrinterName(QString());
    Click("bbPrint");
    EXPECT_EQ(errors, QStringList{RunTexts::NoPrinter});
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(TPrinting, AnsweringNo_PrintsNothing) {
    Click("bbPrinterSetup");
    view->AskPrint = [](const QString&) { return false; };
    Click("bbPrint");
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The print copy draws from data of its own: it outlives the live chart's table, and the
// window's parts may go in any order after printing (AddressSanitizer watches).
class TPrintCopyLifetime : public TPrinting, public ::testing::WithParamInterface<bool> {};

TEST_P(TPrintCopyLifetime, PrintThenCloseInEitherOrder) {
    Click("bbPrinterSetup");
    Click("bbPrint");
    ASSERT_TRUE(errors.isEmpty());
    TRChart* copy = view->ForPrint();
    const TPointArray* live = view->Run().Data().FindArray(TRunControl::Integral1);
    ASSERT_NE(copy->Table(), &view->Run().Data());
    ASSERT_NE(copy->Table(), nullptr);
    const TPointArray* printed = copy->Table()->FindArray(TRunControl::Integral1);
    ASSERT_NE(printed, live);
    ASSERT_EQ(printed->Count(), live->Count());

    Cycle(20); // the live arrays change; the copy keeps what was printed
    EXPECT_EQ(printed->Count(), 300);
    copy->grab();

    if (GetParam()) {
        delete copy; // the copy first, the window and its tables after
        view.reset();
    } else {
        view.reset(); // the run's tables go before the window's charts
    }
    SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Orders, TPrintCopyLifetime, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CopyFirst" : "WindowFirst"; });

TEST_F(THistoryWindow, LoadedDayOnTheCompositionTab_Screenshot) {
    const QDate day = QDate::currentDate().addDays(-1);
    for (int m = 0; m < 600; ++m)
        Store(QDateTime(day, QTime(8, 0)).addSecs(60 * m), 20 + 15 * std::sin(m / 60.0));
    Click("rgDataMode1");
    Find<QDateEdit>("dtDataPointing")->setDate(day);
    Click("bbLoadOld");
    ASSERT_TRUE(messages.isEmpty());
    Find<QTabWidget>("pcGraficsSwich")->setCurrentIndex(1);
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    shot.save(ScreenshotDir() + "/history_composition.png");

    // Each component's curve is in the plot box, in its colour.
    const QImage box = view->Percent()->Field(0)->Box()->grab().toImage();
    for (QColor c : {QColor(0xFF, 0, 0), QColor(0, 0xFF, 0), QColor(0, 0, 0xFF)}) {
        bool seen = false;
        for (int y = 0; y < box.height() && !seen; ++y)
            for (int x = 0; x < box.width() && !seen; ++x)
                seen = box.pixelColor(x, y) == c;
        EXPECT_TRUE(seen) << c.name().toStdString();
    }
}

// "Отчет за сутки": the gas day that starts on the day shown, its hours and its average, with
// every component, on one landscape page.
TEST_F(TPrinting, DailyReport_OneLandscapePageOfTheGasDay) {
    const QDate day(2026, 3, 14);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    {
        TAverages avg(service->ConnectionName(), service->FileName());
        auto period = [&](TPeriodKind kind, const QDateTime& at, int k) {
            TAverage a;
            a.Period = TPeriod::Of(kind, at, zone, 10);
            for (int i = 0; i < MaxComponents; ++i)
                a.Values[static_cast<size_t>(i)] = 0.25 + i + k / 100.0;
            a.Properties = {{"total", 99.5 + k / 100.0}, {"Hv_G", 37.5}, {"W_G", 49.75},
                            {"D", 0.7384}};
            a.Cycles = k == 5 ? 4 : 15;
            a.Expected = 15;
            a.Coverage = 100.0 * a.Cycles / a.Expected;
            a.Incomplete = k == 5;
            return a;
        };
        const QDateTime start(day, QTime(10, 0), zone);
        for (int k = 0; k < 24; ++k)
            avg.Store(period(TPeriodKind::Hour, start.addSecs(3600LL * k), k));
        avg.Store(period(TPeriodKind::Day, start, 50));
    }
    Click("bbPrinterSetup");
    Click("rgDataMode1");
    Find<QDateEdit>("dtDataPointing")->setDate(day.addDays(1)); // no gas day stored yet
    Click("bbDayReport");
    EXPECT_EQ(messages, QStringList{RunTexts::NoDayReport});
    EXPECT_FALSE(QFileInfo::exists(pdf));
    Find<QDateEdit>("dtDataPointing")->setDate(day);
    Click("bbDayReport");
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    const QString info = Tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    const TPageWords page = PageWords(pdf);
    EXPECT_GT(page.Size.width(), page.Size.height()); // landscape
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    QFile::remove(ScreenshotDir() + "/history_daily_report.pdf");
    QFile::copy(pdf, ScreenshotDir() + "/history_daily_report.pdf");
    const QLocale l;
    for (const QString& part :
         {RunTexts::ReportTitle.arg("14.03.2026 10:00", "15.03.2026 10:00"),
          RunTexts::ReportDayAverage, QStringLiteral("10:00"), QStringLiteral("09:00"),
          // The last component of the last hour and of the day, the day's total.
          l.toString(15.25 + 0.23, 'f', 4), l.toString(15.25 + 0.5, 'f', 4),
          l.toString(99.5 + 0.5, 'f', 3),
          // The incomplete hour, 15:00, is starred and explained.
          l.toString(100.0 * 4 / 15, 'f', 0) + " *", RunTexts::ReportIncomplete.arg("75")})
        EXPECT_TRUE(text.simplified().contains(part.simplified()))
            << part.toStdString() << "\n" << text.toStdString();
}
