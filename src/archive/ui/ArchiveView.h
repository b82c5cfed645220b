// The archived-cycle viewer: one stored cycle's curves on the program's chart with its time
// windows marked, the stored heights and concentrations beside a re-measurement with the
// windows and calibration in force (or edited here), and the cycle's exports. It never writes
// to the tables: a re-measured result can be exported, never stored over what was delivered.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "analysis/Remeasure.h"
#include "analysis/StoredSignal.h"
#include "chart/ChartTable.h"
#include "settings/HromoData.h"

class QTableWidget;
class TRChart;
class TScale;
class ITimeWindowEditor;

class TArchiveView : public QDialog {
public:
    // Chart arrays: the time of each sample (s), both channels' curves and window marks.
    static constexpr int16_t TimeArray = 1, Integral1 = 10, Real1 = 11, Integral2 = 12, Real2 = 13,
                             Marks1 = 14, Marks2 = 15;

    // `current`: the settings in force (names, windows, calibration) to re-measure with.
    TArchiveView(QString connection, QString fileName, const THromoData& current,
                 ITimeWindowEditor* editor, QWidget* parent = nullptr);
    ~TArchiveView() override;

    // Loads the cycle that started at `startText`; false with the reason (no stored signal,
    // a damaged one) and nothing shown.
    bool Load(const QString& startText, QString& message);

    // Re-measures with the settings held now and fills the table.
    void RemeasureNow();
    // Lets the operator edit the windows (copy of the settings; nothing is saved), then
    // re-measures.
    void EditWindows();
    const TRemeasured& Stored() const { return stored_; }
    const TRemeasured& Remeasured() const { return remeasured_; }
    const TStoredSignal& Signal() const { return signal_; }
    QTableWidget* Table() const { return sgResults_; }
    TRChart* Chart() const { return chart_; }

    // Replaceable file dialog and message boxes, so the exports can be driven without an
    // operator: the title, the suggested name and the filter give the chosen name or "".
    std::function<QString(const QString&, const QString&, const QString&)> AskSaveFile;
    std::function<void(const QString&)> ShowError;
    std::function<void(const QString&)> ShowInfo;

private:
    bool save(const QString& file, const QByteArray& bytes);
    void fillChart();
    void fillTable();
    void exportSignal(bool cdf);
    void exportResults();

    QString connection_;
    QString fileName_;
    QString start_;
    THromoData settings_;
    ITimeWindowEditor* editor_ = nullptr;
    TStoredSignal signal_;
    TRemeasured stored_;
    TRemeasured remeasured_;
    TChartTable table_;
    TRChart* chart_ = nullptr;
    std::array<TScale*, 2> values_{}; // channel I, channel II
    QTableWidget* sgResults_ = nullptr;
};

// A cycle's stored start-time text as the program shows a moment (dd.MM.yyyy HH:mm:ss); a
// text that is no date is shown as it stands.
QString ShownCycleStart(const QString& startText);

// Asks which of the day's cycles to open (every Gass row of the day) and shows it in a
// viewer; says so when the day has none or the chosen cycle has no stored signal.
void OpenArchivedCycle(QWidget* parent, const QString& connection, const QString& fileName,
                       const QDate& day, const THromoData& current, ITimeWindowEditor* editor);
