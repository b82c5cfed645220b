// The measurement window "Обработка данных": the live chromatogram, the composition chart, the
// results and history memos, the warning labels and the service controls. The run itself is
// TRunControl's; this window shows what the run reports and passes the operator's actions on.
#pragma once

#include <QDate>
#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/TimeWindowEditor.h"
#include "run/RunControl.h"
#include "run/RunWindow.h"
#include "settings/DateTime.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class TComPort;
class TRChart;
class TScale;
class TService;
class TShowWarn;
class TTransferProc;

class QSplitter;

class TView : public QDialog, public IRunWindow, private IRunView {
    Q_OBJECT
public:
    struct TServices {
        TService* Service = nullptr; // tables and timers
        IDataReceiver* Receiver = nullptr;
        // The main window's link when asked, or null.
        std::function<TComPort*()> Link;
        TShowWarn* Warning = nullptr; // the program's warning window
        ITimeWindowEditor* TimeWindows = nullptr;
        IColorDialog* Colors = nullptr;
        TTransferProc* Transfer = nullptr; // the export buffer; the window keeps one if null
        QWidget* MainWindow = nullptr;     // minimised with this window
        // Shows one of the day's stored cycles (the archive's viewer, wired by the program).
        std::function<void(QWidget* parent, const QDate& day, const THromoData& settings,
                           ITimeWindowEditor* editor)>
            OpenCycle;
    };

    // `mainSettings` is the main window's record, copied as the first CycleSettings.
    TView(TServices services, const THromoData& mainSettings, QWidget* parent = nullptr);
    ~TView() override;

    // IRunWindow
    void SetRunMode(TRunMode mode) override { run_->RunMode = mode; }
    TRunMode RunMode() const override { return run_->RunMode; }
    THromoData& CycleSettings() override { return run_->CycleSettings; }
    void StartRun() override;
    bool ShowModal() override;
    void AddHistory(const QString& text) override { run_->AddHistory(text); }
    void SetOnCalibrationCycle(std::function<bool(double)> step) override {
        run_->OnCalibrationCycle = std::move(step);
    }
    void SetOnSettingsSaved(std::function<void(const THromoData&)> saved) override {
        run_->OnSettingsSaved = std::move(saved);
    }
    int Found(int slot) const override;
    double Height(int slot) const override;
    double Concentration(int slot) const override;
    void SetReferenceGas(const TReferenceGas& gas) override { run_->Reference = gas; }
    TReferenceVerdict ReferenceVerdict() const override { return run_->LastReference; }

    void SetWarningWindow(TShowWarn* w) { services_.Warning = w; }
    void SetTimeWindowEditor(ITimeWindowEditor* e) { services_.TimeWindows = e; }
    void SetColorDialog(IColorDialog* d) { services_.Colors = d; }
    void SetTransfer(TTransferProc* t) { services_.Transfer = t; }

    TRunControl& Run() { return *run_; }
    TRChart* Video() const { return Video_; }
    TRChart* Percent() const { return rcPercent_; }
    TRChart* ForPrint() const { return rcForPrint_; }
    TScale* PercentValues() const { return percentValues_; }
    // The value scales of the calorific value's and the Wobbe index's curves on the
    // composition chart; null while gas quality is not set up.
    TScale* HeatValues() const { return propertyScales_[0]; }
    TScale* WobbeValues() const { return propertyScales_[1]; }
    // The program's printer, made on first use with the system's default printer.
    QPrinter& Printer();
    // Replaceable question box, so that the window can be driven without an operator.
    std::function<TCloseAnswer()> AskWaitForCycleFn;
    std::function<void(const QString&)> ShowError;
    std::function<void(const QString&)> ShowMessage;
    std::function<bool(const QString&)> AskPrint; // true prints
    // The system's printer setup on the program's printer; true when a printer was chosen.
    std::function<bool(QPrinter&)> PrinterSetupFn;

    // Fills the composition chart with the stored results of the calendar day of `day`;
    // false when the day holds fewer than two.
    bool LoadDayHistory(TDateTime day);
    // The stored data, as a run that drives nothing opens: the composition page with today's
    // compositions, the newest listed with its time, and the live axes at the settings' range.
    void ShowStoredData();
    void fitPercentPanel();
    void bbLoadOldClick();
    // Opens one of the day's stored cycles in the archive's viewer.
    void openCycleClick();
    void apexTrendClick();
    void ColorControlDblClick();
    void bbPrinterSetupClick();
    void bbPrintClick();
    void bbCopyClick();

    void bbTimeWindowsClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    class TLinkAdapter;
    class TTimersAdapter;
    class TStoreAdapter;
    class TArchiveAdapter;

    // IRunView
    void AppendHistory(const QString& line) override;
    void ReplaceLastHistory(const QString& line) override;
    void SetResults(const QStringList& lines) override;
    void AppendResult(const QString& line) override;
    void ShowLabel(TRunLabel label, bool visible) override;
    void SetOkButton(bool visible, bool enabled) override;
    void SetVoltageText(const QString& text) override;
    void EchoLine(const QString& line) override;
    void ShowThermostat(const QString* temperature, const QString* heater) override;
    void FillComponentList() override;
    void PrepareRunAxes(const THromoData& d) override;
    bool TrackingOn() const override;
    void TrackSignal(double value, double time) override;
    void SetupCompositionChart(const THromoData& d) override;
    void FollowComposition(double time) override;
    void ShowPowerUp() override;
    void ShowLinkLost() override;
    void ShowGasAlarm(bool on) override;
    void ShowDriftWarning(const QString& text) override;
    bool WarningVisible() const override;
    TCloseAnswer AskWaitForCycle() override;
    void CloseWithOk() override;
    void Beep() override;
    void ProcessEvents() override;
    void Repaint() override;

    // Runs `action` now, or once the batch of lines being handled is handed back: a dialog
    // opened inside a batch would hold the link thread until it closes.
    void afterBatch(std::function<void()> action);
    bool returnInField(QObject* field, QKeyEvent* e);
    void recountClick();
    void buildPanel();
    void buildServiceControls(QWidget* left, QVBoxLayout* leftLayout);
    QWidget* buildLivePage();
    QWidget* buildPercentPage();
    void setupLiveChart();
    void tryClose(bool ok);
    void dataModeChanged();
    void logPercentsChanged();
    // The property curves follow the gas-quality settings: their switches and scales are there
    // only while the settings name a substance, so without them the page is as it always was.
    void syncPropertyCurves();
    void showPropertyCurve(int k, bool on);
    // Fits curve k's value scale around its values: all of them, or only widened for the
    // newest one.
    void fitPropertyScale(int k, bool all);
    void printPage(QPrinter& printer);
    bool retroSelected() const;
    // The averages of the hours of `day` (kind Hour) or of the gas days of the 31 days up to
    // it (kind Day) in place of the cycles; incomplete periods are marked on the first curve.
    // False when fewer than two periods were found.
    bool loadAverages(TPeriodKind kind, const QDate& day);
    // The composition chart's arrays, emptied for a new fill: the times, one per shown
    // component and the two property curves (null where the table has none). Times is null,
    // and nothing emptied, when the table has no time array.
    struct TGasArrays {
        TPointArray* Times = nullptr;
        std::vector<TPointArray*> Values;
        std::array<TPointArray*, 2> Properties{};
    };
    TGasArrays clearGasArrays();
    // Cycles, hours or gas days, as chosen, for the day shown.
    bool loadShown(const QDate& day);
    void periodChanged();
    void dayReportClick();
    QLabel* warnLabel(const QString& name, const QString& text, bool green);
    // Widens the right-hand panel, up to half the window, until its longest result line fits.
    void fitResults();

    TServices services_;
    std::unique_ptr<TLinkAdapter> link_;
    std::unique_ptr<TTimersAdapter> timers_;
    std::unique_ptr<TStoreAdapter> store_;
    std::unique_ptr<TArchiveAdapter> archive_;
    std::unique_ptr<TRunControl> run_;
    bool closing_ = false;
    bool asking_ = false; // the close question is open
    bool closeOkPending_ = false;

    QTabWidget* pcGraficsSwich_ = nullptr;
    TRChart* Video_ = nullptr;
    TScale* videoValues_ = nullptr;
    TRChart* rcPercent_ = nullptr;
    TScale* percentValues_ = nullptr;
    QPlainTextEdit* mOutResults_ = nullptr;
    QWidget* pControlls_ = nullptr;
    QSplitter* spControlls_ = nullptr;
    QPlainTextEdit* mHistory_ = nullptr;
    QLabel* LWaitRestart_ = nullptr;
    QLabel* LErrorWarn_ = nullptr;
    QLabel* LWarning_ = nullptr;
    QLabel* LGasAlarm_ = nullptr;
    bool gasAlarm_ = false;
    QLabel* LExitIndicator_ = nullptr;
    QPushButton* bbOk_ = nullptr;
    QPushButton* bbHalt_ = nullptr;
    QPushButton* bbTestlimits_ = nullptr;
    QCheckBox* chTracking_ = nullptr;
    QCheckBox* chTerminal_ = nullptr;
    QCheckBox* cbMagic_ = nullptr;
    QGroupBox* gbInfo_ = nullptr;
    QGroupBox* gbTerminal_ = nullptr;
    QGroupBox* gbMagic_ = nullptr;
    QCheckBox* cbReal1_ = nullptr;
    QCheckBox* cbReculc1_ = nullptr;
    QCheckBox* cbReal2_ = nullptr;
    QCheckBox* cbReculc2_ = nullptr;
    QLineEdit* edAlfa_ = nullptr;
    QLineEdit* Edit1_ = nullptr;
    QLineEdit* Edit2_ = nullptr;
    QLabel* stOutVoltage_ = nullptr;
    QLabel* stTerm_ = nullptr;
    QLabel* stWarm_ = nullptr;
    QWidget* percentPanel_ = nullptr;
    int percentCount_ = 0; // components with a curve on the composition chart
    QButtonGroup* rgLogPercents_ = nullptr;
    QButtonGroup* rgDataMode_ = nullptr;
    QButtonGroup* rgPeriod_ = nullptr; // cycles, hours, gas days
    QGroupBox* gbRetroData_ = nullptr;
    QDateEdit* dtDataPointing_ = nullptr;
    QListWidget* ColorControl_ = nullptr;
    QGroupBox* gbGasCurves_ = nullptr;
    std::array<QCheckBox*, 2> propertyChecks_{};
    std::array<TScale*, 2> propertyScales_{}; // calorific value, Wobbe index
    TRChart* rcForPrint_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<TTransferProc> ownTransfer_;
};
