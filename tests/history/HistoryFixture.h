// The measurement window offscreen with a storage service in a temporary program directory,
// three components, and a few helpers to reach its controls by name.
#pragma once

#include <QApplication>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "chart/ui/RChart.h"
#include "run/ui/View.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"
#include "storage/Service.h"
#include "support/ProgramDir.h"
#include "support/Defaults.h"
#include "support/QuietReceiver.h"

// Three components on channel 1 of a short demo cycle.
inline THromoData HistorySettings() {
    THromoData d = DemoCycleSettings(3);
    const TColor colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    const char* names[] = {"Метан", "Этан", "Пропан"};
    for (int i = 0; i < 3; ++i) {
        auto& w = d.TimeWindow[static_cast<size_t>(i)];
        w.WStart = 2000 + i * 5000;
        w.WStop = w.WStart + 4000;
        w.Channel = 0;
        w.Name = QString::fromUtf8(names[i]);
        w.Color = colours[i];
        d.Calibr[static_cast<size_t>(i)][0] = TCalibrPart{1e-4, 0, 1 << 30};
    }
    return d;
}

class THistoryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings = HistorySettings();
        SaveSettings(settings);
        service = std::make_unique<TService>([] {});
        TView::TServices s;
        s.Service = service.get();
        s.Receiver = &receiver;
        view = std::make_unique<TView>(s, settings);
        view->ShowError = [this](const QString& t) { errors << t; };
        view->ShowMessage = [this](const QString& t) { messages << t; };
        view->resize(1024, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The composition tab in front, so that its controls take the operator's clicks.
        view->findChild<QTabWidget*>(QStringLiteral("pcGraficsSwich"))->setCurrentIndex(1);
        QApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        service.reset();
    }

    template <class T> T* Find(const char* name) {
        T* w = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    TPointArray* Gas(int16_t n) { return view->Run().GasTable().FindArray(n); }

    // One stored result at `when` with the concentration `base + i` for component i.
    void Store(const QDateTime& when, double base) {
        THromoData d = settings;
        d.StartTime = ToDateTime(when);
        std::array<int, MaxComponents> found{};
        std::array<double, MaxComponents> heights{}, conc{};
        for (int i = 0; i < d.Count; ++i) {
            found[static_cast<size_t>(i)] = 1;
            conc[static_cast<size_t>(i)] = base + i;
        }
        service->StoreResult(d, found, heights, conc);
    }

    // Feeds a whole cycle of `samples` lines per channel through the run's line handler, as
    // the link would.
    void Cycle(int samples) {
        THandling& h = view->Run().Handler();
        h.Add(QStringLiteral("BEGIN"));
        for (int k = 0; k < samples; ++k)
            for (int ch = 1; ch <= 2; ++ch)
                h.Add(QStringLiteral("ADC") + QString::number(ch) + QStringLiteral("00002") +
                      QStringLiteral("%1")
                          .arg(8388608 + (ch == 1 ? 1000 : 500) * k, 6, 16, QLatin1Char('0'))
                          .toUpper());
        h.Add(QStringLiteral("END"));
        h.ProcessLines();
    }

    TTempProgramDir dir;
    THromoData settings;
    TQuietReceiver receiver;
    std::unique_ptr<TService> service;
    std::unique_ptr<TView> view;
    QStringList errors, messages;
};
