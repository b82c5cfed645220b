// The day's apex times against the windows' edges, drawn: one row per component, its window
// as a band, each cycle's apex as a dot (hollow where no top was found inside the window).
#pragma once

#include <QDialog>
#include <QWidget>

#include "records/ApexTrend.h"

class TApexTrendPlot : public QWidget {
    Q_OBJECT
public:
    explicit TApexTrendPlot(QWidget* parent = nullptr);
    void SetTrend(TApexTrend trend);
    const TApexTrend& Trend() const { return trend_; }
    QSize sizeHint() const override { return {720, 420}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TApexTrend trend_;
};

class TApexTrendDlg : public QDialog {
    Q_OBJECT
public:
    // Reads the day's apexes from the Peaks table on the connection; a table that cannot be
    // read leaves the trend empty and says why in the dialog.
    TApexTrendDlg(const QString& connection, const QString& fileName, const QDate& day,
                  const THromoData& settings, QWidget* parent = nullptr);
    TApexTrendPlot* Plot() const { return plot_; }
    const QString& Error() const { return error_; }

private:
    TApexTrendPlot* plot_ = nullptr;
    QString error_;
};
