// The measurement window as an operator meets it: opened on the stored data it shows today's
// compositions with the newest listed, and at 1024 x 768 with every group open each caption is
// whole and the window fits the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "chart/ui/RChart.h"
#include "chart/ui/Scale.h"
#include "link/Protocol.h"
#include "run/ReferenceCheck.h"
#include "run/Texts.h"
#include "run/ui/View.h"
#include "storage/ReferenceStore.h"
#include "support/ArchiveRun.h"

using namespace archive_test;

namespace {

THromoData LongNames() {
    THromoData d = DemoSettings();
    d.TimeWindow[2].Name = QStringLiteral("Диоксид углерода");
    d.TimeWindow[5].Name = QStringLiteral("Изобутан + н-бутан");
    return d;
}

TEST(ViewScreensTest, StoredDataOpenOnTheCompositionPageWithTodaysNewest) {
    TTempProgramDir dir;
    TService service(nullptr);
    const THromoData d = DemoSettings();
    TView::TServices vs;
    vs.Service = &service;
    TView v(vs, d);
    auto* memo = v.findChild<QPlainTextEdit*>(QStringLiteral("mOutResults"));
    auto* pages = v.findChild<QTabWidget*>(QStringLiteral("pcGraficsSwich"));
    ASSERT_TRUE(memo && pages);

    // No cycle today: said so, on the composition page all the same.
    v.SetRunMode(rmViewOnly);
    v.StartRun();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(memo->toPlainText(), RunTexts::NoCycleToday);

    // Two cycles today, the newest a reference-gas test with its comparison kept.
    THromoData row = d;
    std::array<int, MaxComponents> found{};
    std::array<double, MaxComponents> heights{}, conc{};
    for (int i = 0; i < 8; ++i) {
        found[size_t(i)] = i == 6 ? 0 : 1;
        conc[size_t(i)] = 10 + i;
    }
    const TDateTime today = ToDateTime(QDate::currentDate(), QTime(0, 0));
    row.StartTime = today + 1.0 / 86400;
    service.StoreResult(row, found, heights, conc);
    // One cycle today: its composition lies on the chart's time axis.
    v.SetRunMode(rmViewOnly);
    v.StartRun();
    EXPECT_LT(v.Percent()->MainScale()->Min(), row.StartTime);
    EXPECT_GT(v.Percent()->MainScale()->Max(), row.StartTime);
    conc[0] = 42.125;
    row.StartTime = today + 2.0 / 86400;
    service.StoreResult(row, found, heights, conc);
    TReferenceGas gas;
    gas.Count = 2;
    gas.Certified = {42, 11};
    const auto lines = CompareReference(gas, found, conc);
    TReferenceStore(service.ConnectionName(), service.FileName()).Store(row.StartTime, lines);

    pages->setCurrentIndex(0);
    v.SetRunMode(rmViewOnly);
    v.StartRun();
    EXPECT_EQ(v.RunMode(), rmViewOnly);
    EXPECT_EQ(pages->currentIndex(), 1);
    const QStringList shown = memo->toPlainText().split('\n');
    ASSERT_GE(shown.size(), 2 + 7);
    EXPECT_EQ(shown[0], RunTexts::NewestCycle.arg(
                            QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) +
                            QStringLiteral(" 00:00:02")));
    EXPECT_EQ(shown[1], RunTexts::ResultsHeader);
    EXPECT_EQ(shown[2],
              RunTexts::ResultLine.arg(d.TimeWindow[0].Name, FormatFixed(42.125, 8, 5, QLocale())));
    // The component the cycle did not measure is not listed.
    EXPECT_FALSE(memo->toPlainText().contains(d.TimeWindow[6].Name));
    EXPECT_EQ(shown.mid(2 + 7), ReferenceReport(lines, d));
    // Both of today's compositions on the chart.
    EXPECT_EQ(v.Run().GasTable().FindArray(TRunControl::GasTimeArray)->Count(), 2);
    // The live page's axes: the cycle's time and the settings' value range, not what no run
    // left behind.
    EXPECT_EQ(v.Video()->Min(), 0);
    EXPECT_DOUBLE_EQ(v.Video()->Max(), (d.GasOut + d.GasLoad + 1) / 1000.0);
    TScale* values = v.Video()->Field(0)->GetScale(0);
    EXPECT_EQ(values->Min(), d.Min * 1000);
    EXPECT_EQ(values->Max(), d.Max * 1000);
}

// Whether a control shows its whole text at its present width.
bool Whole(QWidget* w, QString& text) {
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        text = g->title();
        return g->width() >= g->fontMetrics().horizontalAdvance(text.trimmed()) + 8;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    else if (auto* e = qobject_cast<QDateEdit*>(w))
        text = e->text();
    else
        return true;
    return w->width() >= w->sizeHint().width();
}

TEST(ViewScreensTest, AtTheSmallestScreenEveryTextIsWholeAndTheWindowFits) {
    TTempProgramDir dir;
    TService service(nullptr);
    TView::TServices vs;
    vs.Service = &service;
    vs.OpenCycle = [](QWidget*, const QDate&, const THromoData&, ITimeWindowEditor*) {};
    TView v(vs, LongNames());
    for (const char* box : {"chTracking", "chTerminal", "cbMagic"})
        v.findChild<QCheckBox*>(QString::fromLatin1(box))->setChecked(true);
    v.findChild<QRadioButton*>(QStringLiteral("rgDataMode1"))->click();
    v.resize(1024, 768);
    v.show();
    QCoreApplication::processEvents();
    EXPECT_LE(v.minimumSizeHint().height(), 768);
    EXPECT_LE(v.height(), 768);

    auto* pages = v.findChild<QTabWidget*>(QStringLiteral("pcGraficsSwich"));
    for (int page : {0, 1}) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
        const char* panel = page == 0 ? "pLeft" : "pPercentLeft";
        QWidget* p = v.findChild<QWidget*>(QString::fromLatin1(panel));
        ASSERT_NE(p, nullptr) << panel;
        int checked = 0;
        for (QWidget* w : p->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            QString text;
            EXPECT_TRUE(Whole(w, text)) << panel << ": " << text.toStdString() << " " << w->width()
                                        << " < " << w->sizeHint().width();
            checked += text.isEmpty() ? 0 : 1;
        }
        EXPECT_GT(checked, 8) << panel;
    }
    // The component list shows each name whole beside its colour square.
    auto* list = v.findChild<QListWidget*>(QStringLiteral("ColorControl"));
    for (int i = 0; i < list->count(); ++i)
        EXPECT_GE(list->viewport()->width(),
                  16 + 4 + list->fontMetrics().horizontalAdvance(" - " + list->item(i)->text()))
            << list->item(i)->text().toStdString();
}

} // namespace
