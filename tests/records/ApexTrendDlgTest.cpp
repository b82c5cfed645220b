// The apex-trend window over a real database: the day's stored apexes drawn against the
// windows, a day without any says so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>

#include "records/Texts.h"
#include "records/ui/ApexTrendDlg.h"
#include "storage/Service.h"
#include "support/ProgramDir.h"

namespace {

TEST(ApexTrendDlg, DrawsTheDaysStoredApexesAndSaysWhenThereAreNone) {
    TTempProgramDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        TService service([] {});
        THromoData settings;
        settings.Count = 1;
        settings.TimeWindow[0].Name = QStringLiteral("Метан");
        settings.TimeWindow[0].WStart = 1500;
        settings.TimeWindow[0].WStop = 6500;
        settings.TimeWindow[0].Color = 0x0000FF;
        const QDate day(2026, 12, 16);
        TPeakStore store(service.ConnectionName(), service.FileName());
        for (int h = 0; h < 24; ++h) {
            TPeakDiagnostics d;
            d.Count = 1;
            d.Peaks[0] = {true, true, 4000.0 + 100 * h, 1000, 0.5, 0, 0};
            store.Store(ToDateTime(day, QTime(h, 30)), d);
        }
        TApexTrendDlg dlg(service.ConnectionName(), service.FileName(), day, settings);
        ASSERT_EQ(dlg.Plot()->Trend().Series.size(), 1u);
        EXPECT_EQ(dlg.Plot()->Trend().Series[0].Points.size(), 24u);
        EXPECT_TRUE(dlg.Error().isEmpty());
        EXPECT_FALSE(dlg.findChild<QLabel*>("lTrendState")->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.findChild<QLabel*>("lTrendLegend")->text().contains("Метан"));
        dlg.resize(800, 480);
        dlg.show();
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots");
        EXPECT_TRUE(dlg.grab().save(QCoreApplication::applicationDirPath() +
                                    "/screenshots/apex-trend.png"));

        TApexTrendDlg empty(service.ConnectionName(), service.FileName(), day.addDays(1), settings);
        EXPECT_EQ(empty.findChild<QLabel*>("lTrendState")->text(), RecordsTexts::TrendEmpty);
        EXPECT_TRUE(empty.Plot()->Trend().Series[0].Points.empty());
    }
}

} // namespace
