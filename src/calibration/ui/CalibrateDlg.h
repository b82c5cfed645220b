// The calibration dialog "Калибровка.": the operator fills each component's calibration points
// by hand, with the dilution calculator, or from analysis cycles on a calibration gas, and
// confirms them; OK builds the parts, saves the settings and the grids and logs the
// calibration. It works on the measurement window's settings record and starts its runs.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "calibration/AutoCalibration.h"
#include "run/RunWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TService;
class TStringGrid;

class TCalibrateDlg : public QDialog, public IRecordDialog {
    Q_OBJECT
public:
    TCalibrateDlg(IRunWindow& view, TService& service, QWidget* parent = nullptr);

    // The record the dialog calibrates: the measurement window's CycleSettings. After a
    // confirmed calibration it holds what was saved to Lumeq.Ini.
    THromoData& Data() override;
    // Opens the dialog modally; true when a calibration was confirmed and saved.
    bool Execute() override;
    // Whether the last Execute ended with a confirmed calibration.
    bool Confirmed() const { return confirmed_; }

    // Replaceable message box, so the dialog can be driven without an operator.
    std::function<void(const QString&)> ShowError;
    // Asks for the explicit confirmation of a calibration beyond the limit; No is the default.
    std::function<bool(const QString&)> AskAccept;
    // The limit of a calibration's deviation from the one in force, in % ([Calibration]
    // MaxDeviation of Lumeq.Ini; 10 when missing or not a positive number).
    static double DeviationLimit();

    // Opening: history line, point count from the record, grids restored and named.
    void FormShow();
    // The number of points P (2..7): columns, current point, headers.
    void SetPointCount(int points);
    int PointCount() const;
    int CurrentPoint() const;
    void RecomputeCalculator();

    void bbFellClick();
    void bbLookUpClick();
    void bbProbeClick();

    void accept() override;
    void reject() override;

private:
    void currentPointChanged(int point);
    // Restores the saved cells of the calibration grid's columns from `first` on.
    void loadCalibrColumns(int first);
    void restoreGrids();
    bool readSelector(QComboBox* box, int& value);
    // The series' progress after its last cycle.
    QString progressText() const;

    IRunWindow& view_;
    TService& service_;
    TAutoCalibration auto_;
    bool confirmed_ = false;
    bool recomputing_ = false;
    // What an OK that failed half way had saved; a cancel after it says so.
    QStringList partlySaved_;

    QCheckBox* cbAutoFeel_;
    QLineEdit* eCofficent_;
    QComboBox* cbCofficent_;
    QLabel* lbPoint_;
    QPushButton* bbFell_;
    QComboBox* cbPointCount_;
    QSpinBox* udPointNumber_;
    QCheckBox* cbAutoRun_;
    QComboBox* cbPoints_;
    QComboBox* cbPrecezion_;
    QComboBox* cbMaxCycleCount_;
    QLabel* lbAutoProgress_;
    TStringGrid* sgAutoFeel_;
    TStringGrid* sgCalibr_;
};
