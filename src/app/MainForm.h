// The main window: picks one of the five operating modes, starts the run through the
// measurement window, opens the settings and owns the instrument link.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "run/RunMode.h"
#include "run/RunWindow.h"
#include "settings/HromoData.h"

class QLabel;
class QPushButton;
class QGroupBox;
class QTableWidget;
class TRadioGroup;
class IDataReceiver;
class TComPort;
class TResumeCountdown;

// The windows that the main window starts; those a version does not have are null.
struct TMainWindows {
    IRunWindow* View = nullptr;
    IRecordDialog* Setup = nullptr;
    IRecordDialog* Calibration = nullptr;
    ITestDialog* Test = nullptr;
};

class TMainForm : public QWidget {
    Q_OBJECT
public:
    static TRunMode RunModeFor(int mode) { return ::RunModeFor(mode); }

    explicit TMainForm(IDataReceiver& receiver, TMainWindows windows = {},
                       QWidget* parent = nullptr);
    // The windows are made after the main window has loaded its settings.
    void SetWindows(TMainWindows windows);
    ~TMainForm() override;

    // Shows the version, loads the settings and opens the instrument link. A settings file
    // with faults and a port that cannot be opened are reported through ShowError; the window
    // goes on with what could be read and without a link.
    void Create();

    // Replaceable message boxes, so that the window can be driven without an operator.
    std::function<bool(const QString&)> AskYesNo;
    std::function<void(const QString&)> ShowError;
    std::function<void(const QString&)> ShowInfo;
    // Called just before a port is opened, with its name (a seam for tests of the order in
    // which the old link ends and the new one opens).
    std::function<void(const QString&)> BeforeLinkOpens;
    // Opens the program's log ("Журнал"); the button is hidden while there is none.
    void SetJournal(std::function<void()> open);

    // The start of the last cycle stored, for the history line of a resumed run (the program
    // asks its storage); none when nothing was stored or it cannot say.
    std::function<std::optional<TDateTime>()> LastStoredStart;

    // Called once the windows are made. When the autostart is on and the last cyclic run
    // ended without the operator's choice (its mark is still there), shows the countdown and,
    // unless it is cancelled, starts cyclic mode as "&Пуск" would. A port that is not there
    // yet (an adapter still being found after a power-up) is tried again until it is.
    void OfferResume();
    TResumeCountdown* Countdown() const { return countdown_; }

    const THromoData& Settings() const { return settings_; }
    // The instrument link, or null while none could be opened.
    TComPort* Link() const { return link_.get(); }

    void bbRunClick();
    void bbJournalClick();
    void bbSetupClick();
    // What the window does each time it becomes the active window.
    void FormActivate();

signals:
    // The window was closed ("Выход" or its close box): the program ends.
    void Closed();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showLastCalibration(TDateTime t);
    // The last test run's verdict per component; hidden when it gave none.
    void showReferenceVerdict(const TReferenceVerdict& verdict);
    void notAvailable(const QString& what);
    void runView(TRunMode mode, bool hideMain, bool deliver);
    // Opens the link on `port`; a failure goes through ShowError unless `quiet`, and is
    // returned.
    QString openLink(const QString& port, bool quiet = false);
    void resumeCyclic();
    // Every line about resuming goes to the history (and with it the run's log) here.
    void noteResume(const QString& text);
    void closeLink();

    IDataReceiver& receiver_;
    TMainWindows windows_;
    THromoData settings_;
    TRadioGroup* rgMode_ = nullptr;
    QPushButton* bbRun_ = nullptr;
    QPushButton* bbSetup_ = nullptr;
    QPushButton* bbExit_ = nullptr;
    QLabel* lbVersionInfo_ = nullptr;
    QLabel* lbLastColibr_ = nullptr;
    QGroupBox* gbReference_ = nullptr;
    QTableWidget* twReference_ = nullptr;
    QLabel* lbReferenceSummary_ = nullptr;
    QPushButton* bbJournal_ = nullptr;
    std::function<void()> openJournal_;
    bool busy_ = false;
    std::unique_ptr<TComPort> link_;
    // After a link could not be opened the settings are offered once, not on every activation,
    // so that an operator who cancels them can still reach the other buttons.
    bool offerSetup_ = false;
    TResumeCountdown* countdown_ = nullptr;
    // Worked out when the settings are loaded: a cyclic run is to be resumed.
    bool resumePending_ = false;
    QString portFailure_; // why the port did not open at start, while a resume is pending
    bool waitingForPort_ = false;
    // A resume is offered and neither cancelled nor taken over by the operator.
    bool resumeWanted_ = false;
    // The desktop session is ending (a logout): the run it closes did not end by choice.
    bool sessionEnding_ = false;
};
