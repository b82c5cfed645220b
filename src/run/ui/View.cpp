// The measurement window itself: its panel of memos, warning labels and buttons, the adapters
// through which the run reaches the link, timers and tables, and the way the window closes.
#include "View.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "ViewParts.h"
#include "chart/ui/RChart.h"
#include "link/ComPort.h"
#include "records/PeakStore.h"
#include "run/Texts.h"
#include "run/ui/ShowWarn.h"
#include "run/ui/TransferProc.h"
#include "settings/AppError.h"
#include "storage/Service.h"
#include "storage/SignalArchive.h"

using namespace viewparts;

// The serial link as the run sees it.
class TView::TLinkAdapter : public IInstrumentLink {
public:
    // The run's Link callback sets this each time it asks for the link, and the adapter is handed
    // out only while a port exists.
    TComPort* Port = nullptr;
    void SendCommand(const QString& text) override { Port->SendCommand(text); }
    void ClearInput() override { Port->ClearInput(); }
    void SetHandler(TPimpka* handler) override { Port->SetHandler(handler); }
    void SetDTR() override { Port->SetDTR(); }
    void ClearDTR() override { Port->ClearDTR(); }
};

class TView::TTimersAdapter : public IRunTimers {
public:
    // Keeps a reference to the service's timers and forwards every call unchanged.
    explicit TTimersAdapter(TServiceTimers& t) : t_(t) {}
    void SetOnTimeOut(TAction a) override { t_.SetOnTimeOut(std::move(a)); }
    void SetTimeOut(int ms) override { t_.SetTimeOut(ms); }
    void StartTimeOut() override { t_.StartTimeOut(); }
    void StopTimeOut() override { t_.StopTimeOut(); }
    void KickTimeOut() override { t_.KickTimeOut(); }
    void ScheduleCall(int ms, TAction a) override { t_.ScheduleCall(ms, std::move(a)); }
    void CancelCall() override { t_.CancelCall(); }
    void PulseCall(TAction first, TAction second) override {
        t_.PulseCall(std::move(first), std::move(second));
    }

private:
    TServiceTimers& t_;
};

class TView::TStoreAdapter : public IResultStore {
public:
    explicit TStoreAdapter(TService& s) : s_(s) {}
    void StoreResult(const THromoData& data, const std::array<int, MaxComponents>& found,
                     const std::array<double, MaxComponents>& heights,
                     const std::array<double, MaxComponents>& conc) override {
        s_.StoreResult(data, found, heights, conc);
    }
    // The table is made at the first properties, so a plant without them never gets it.
    void StoreGasProperties(TDateTime start, const TStoredGasProperties& p) override {
        if (!gas_)
            gas_ = std::make_unique<TGasStore>(s_.ConnectionName(), s_.FileName());
        gas_->Store(start, p);
    }
    void StoreReference(TDateTime start, const std::vector<TReferenceLine>& lines) override {
        // Unlike the gas, peak and average stores, a reference store is made afresh for each call
        // and not kept.
        TReferenceStore(s_.ConnectionName(), s_.FileName()).Store(start, lines);
    }
    void StorePeaks(TDateTime start, const TPeakDiagnostics& d) override {
        if (!peaks_)
            peaks_ = std::make_unique<TPeakStore>(s_.ConnectionName(), s_.FileName());
        peaks_->Store(start, d);
    }

    std::vector<TAverage> CloseAverages(TDateTime start, TCycleKind kind, int cycleMs) override {
        if (!averages_) {
            averages_ = std::make_unique<TAverages>(s_.ConnectionName(), s_.FileName());
            // The settings are read once, when the averages are first opened; later calls keep
            // using them.
            averages_->Settings = TAveragesSettings::Read();
        }
        // One instant serves both the kind record and the closing, so the two agree on the time.
        const QDateTime now = NowInstant();
        averages_->StoreKind(start, kind, now);
        return averages_->Close(now, cycleMs, start);
    }

private:
    TService& s_;
    std::unique_ptr<TGasStore> gas_;
    std::unique_ptr<TPeakStore> peaks_;
    std::unique_ptr<TAverages> averages_;
};

// The archive is opened at its first signal, so a database that cannot take the table costs
// the signals (told in the history) but never the window or its composition rows.
class TView::TArchiveAdapter : public ISignalArchive {
public:
    explicit TArchiveAdapter(TService& s) : s_(s) {}
    void StoreSignal(TDateTime start, const QByteArray& signal) override {
        if (!a_) {
            a_ = std::make_unique<TSignalArchive>(s_.ConnectionName(), s_.FileName());
            a_->KeepDays = TSignalArchive::ReadKeepDays();
        }
        a_->StoreSignal(start, signal);
    }
    void PruneStep() override {
        // Pruning waits for the archive to exist; before the first signal there is nothing open to
        // prune.
        if (a_)
            a_->PruneStep(Now());
    }

private:
    TService& s_;
    std::unique_ptr<TSignalArchive> a_;
};

TView::TView(TServices services, const THromoData& mainSettings, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      services_(std::move(services)), link_(std::make_unique<TLinkAdapter>()) {
    setObjectName(QStringLiteral("View"));
    setWindowTitle(RunTexts::Caption);
    setModal(true);

    // Without a service, the timer, store and archive adapters stay null, and the run receives
    // null pointers for them.
    if (services_.Service) {
        timers_ = std::make_unique<TTimersAdapter>(services_.Service->Timers());
        store_ = std::make_unique<TStoreAdapter>(*services_.Service);
        archive_ = std::make_unique<TArchiveAdapter>(*services_.Service);
    }
    TRunControl::TServices rs;
    rs.View = this;
    rs.Timers = timers_.get();
    rs.Receiver = services_.Receiver;
    rs.Store = store_.get();
    rs.Archive = archive_.get();
    // The port is looked up at each call, so the run sees a port that was opened or closed after
    // the window was built.
    rs.Link = [this]() -> IInstrumentLink* {
        TComPort* port = services_.Link ? services_.Link() : nullptr;
        link_->Port = port;
        return port ? link_.get() : nullptr;
    };
    run_ = std::make_unique<TRunControl>(rs, mainSettings);

    AskWaitForCycleFn = [this] {
        const auto b = QMessageBox::question(
            this, RunTexts::Caption, RunTexts::WaitForCycle,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // Any answer other than Yes or No, including closing the box, counts as Cancel, which is
        // also the default button.
        return b == QMessageBox::Yes  ? TCloseAnswer::Yes
               : b == QMessageBox::No ? TCloseAnswer::No
                                      : TCloseAnswer::Cancel;
    };
    ShowError = [this](const QString& text) {
        QMessageBox::critical(this, RunTexts::Caption, text);
    };
    ShowMessage = [this](const QString& text) {
        QMessageBox::information(this, RunTexts::Caption, text);
    };
    AskPrint = [this](const QString& text) {
        return QMessageBox::question(this, RunTexts::Caption, text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    PrinterSetupFn = [this](QPrinter& printer) {
        QPrintDialog d(&printer, this);
        // PrintToFile lets the operator print to a file; only an accepted dialog returns true.
        d.setOptions(QAbstractPrintDialog::PrintToFile);
        return d.exec() == QDialog::Accepted;
    };

    buildPanel();
    setupLiveChart();
    SetupCompositionChart(run_->CycleSettings);
    // The list shows the components before the first run too; each run start refills it.
    FillComponentList();
    // Both are cleared here; StartRun later reads RunMode for its view-only bit.
    run_->RunMode = 0;
    run_->RetroView = false;
    run_->AddHistory(RunTexts::Started);
    // The integral curves start hidden; the real ones are shown.
    cbReal1_->setChecked(false);
    cbReal2_->setChecked(false);
    // This is the size until ShowModal maximises the window, and it matches the splitter's 870 +
    // 154 split.
    resize(1024, 700);
}

TView::~TView() {
    // The run detaches its handler from the link before the window's parts go.
    run_.reset();
}

void TView::buildPanel() {
    // Right-hand panel: results, history, warnings, buttons.
    auto* pControlls = new QWidget(this);
    pControlls->setObjectName(QStringLiteral("pControlls"));
    auto* right = new QVBoxLayout(pControlls);
    right->setContentsMargins(2, 2, 2, 2);
    auto* gasCaption = new QLabel(QStringLiteral("Газовая смесь:"), pControlls);
    gasCaption->setAlignment(Qt::AlignCenter);
    mOutResults_ = memo(QStringLiteral("mOutResults"), pControlls);
    // Each result line whole on its line: the panel widens to the longest one instead.
    mOutResults_->setLineWrapMode(QPlainTextEdit::NoWrap);
    mOutResults_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Kept so that fitResults can measure how much of the panel is frame rather than text.
    pControlls_ = pControlls;
    QStringList initial;
    for (const QString& l : RunTexts::ResultsInitial)
        initial << l;
    mOutResults_->setPlainText(initial.join(QLatin1Char('\n')));
    auto* historyCaption = new QLabel(QStringLiteral("История:"), pControlls);
    historyCaption->setAlignment(Qt::AlignCenter);
    mHistory_ = memo(QStringLiteral("mHistory"), pControlls);
    // The history holds at most HistoryLines blocks; older lines drop off the top.
    mHistory_->setMaximumBlockCount(TRunControl::HistoryLines);

    auto* memos = new QSplitter(Qt::Vertical, pControlls);
    auto* top = new QWidget(memos);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(gasCaption);
    topLayout->addWidget(mOutResults_);
    auto* bottom = new QWidget(memos);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(historyCaption);
    bottomLayout->addWidget(mHistory_);
    memos->addWidget(top);
    memos->addWidget(bottom);
    right->addWidget(memos, 1);

    // A tiny 9×9 button that never takes focus, so only a mouse click reaches it; the click lists
    // the run's limits.
    bbTestlimits_ = new QPushButton(pControlls);
    bbTestlimits_->setObjectName(QStringLiteral("bbTestlimits"));
    bbTestlimits_->setFixedSize(9, 9);
    bbTestlimits_->setFocusPolicy(Qt::NoFocus);
    right->addWidget(bbTestlimits_, 0, Qt::AlignRight);

    // Only ever painted onto the printer, never shown.
    rcForPrint_ = new TRChart(pControlls);
    rcForPrint_->setObjectName(QStringLiteral("rcForPrint"));
    rcForPrint_->SetOrientation(foHorizontal);
    rcForPrint_->SetGridColor(clGray);
    rcForPrint_->hide();

    // The last argument picks green over red: waiting to restart and the exit indicator are green,
    // and the others are red.
    LWaitRestart_ = warnLabel(QStringLiteral("LWaitRestart"), RunTexts::WaitRestart, true);
    LErrorWarn_ = warnLabel(QStringLiteral("LErrorWarn"), RunTexts::ErrorWarn, false);
    LWarning_ = warnLabel(QStringLiteral("LWarning"), RunTexts::Warning, false);
    LExitIndicator_ = warnLabel(QStringLiteral("LExitIndicator"), RunTexts::ExitIndicator, true);
    LExitIndicator_->hide();
    LGasAlarm_ = warnLabel(QStringLiteral("LGasAlarm"), RunTexts::GasAlarm, false);
    LGasAlarm_->hide();
    // warnLabel parents each label to the window, so each one is moved into the panel before it is
    // laid out there.
    for (QLabel* l : {LWaitRestart_, LErrorWarn_, LWarning_, LExitIndicator_, LGasAlarm_}) {
        l->setParent(pControlls);
        right->addWidget(l);
    }

    auto* buttons = new QHBoxLayout;
    bbOk_ = new QPushButton(QStringLiteral("&Ok"), pControlls);
    bbOk_->setObjectName(QStringLiteral("bbOk"));
    // Ok stays hidden until the run shows it through SetOkButton.
    bbOk_->hide();
    bbHalt_ = new QPushButton(QStringLiteral("&Выход"), pControlls);
    bbHalt_->setObjectName(QStringLiteral("bbHalt"));
    bbHalt_->setDefault(true);
    buttons->addWidget(bbOk_);
    buttons->addWidget(bbHalt_);
    right->addLayout(buttons);
    // Both buttons go through afterBatch, so a close never cuts into a batch of lines. Ok closes
    // the dialog as accepted and Exit as rejected.
    connect(bbOk_, &QPushButton::clicked, this, [this] { afterBatch([this] { tryClose(true); }); });
    connect(bbHalt_, &QPushButton::clicked, this,
            [this] { afterBatch([this] { tryClose(false); }); });
    connect(bbTestlimits_, &QPushButton::clicked, this, [this] { run_->ListLimits(); });

    pcGraficsSwich_ = new QTabWidget(this);
    pcGraficsSwich_->setObjectName(QStringLiteral("pcGraficsSwich"));
    pcGraficsSwich_->setTabPosition(QTabWidget::South);
    pcGraficsSwich_->addTab(buildLivePage(), QStringLiteral("Контроль работы хроматографа"));
    pcGraficsSwich_->addTab(buildPercentPage(), QStringLiteral("Процентный состав компонентов"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spControlls"));
    split->addWidget(pcGraficsSwich_);
    split->addWidget(pControlls);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    // The panel cannot be collapsed and stays at least 60 pixels wide.
    split->setCollapsible(1, false);
    pControlls->setMinimumWidth(60);
    split->setSizes({870, 154});
    spControlls_ = split;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
}

QLabel* TView::warnLabel(const QString& name, const QString& text, bool green) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, green ? QColor(0, 128, 0) : QColor(255, 0, 0));
    l->setPalette(p);
    return l;
}

void TView::StartRun() {
    // Clearing closing_ lets a window that closed after an earlier run close again.
    closing_ = false;
    run_->StartRun();
    // In view-only mode the stored data are shown at once.
    if (run_->RunMode & rmViewOnly)
        ShowStoredData();
}

bool TView::ShowModal() {
    closing_ = false;
    setWindowState(windowState() | Qt::WindowMaximized);
    // Returns true only when the dialog ends accepted, which happens through tryClose with ok set,
    // directly or from a pending request.
    return exec() == QDialog::Accepted;
}

int TView::Found(int slot) const {
    // A slot outside 0..MaxComponents-1 gives -1 here, and 0 for height and concentration, instead
    // of indexing the arrays.
    return slot >= 0 && slot < MaxComponents ? run_->Found[static_cast<size_t>(slot)] : -1;
}
double TView::Height(int slot) const {
    return slot >= 0 && slot < MaxComponents ? run_->Heights[static_cast<size_t>(slot)] : 0;
}
double TView::Concentration(int slot) const {
    return slot >= 0 && slot < MaxComponents ? run_->Concentrations[static_cast<size_t>(slot)] : 0;
}

// Every way out goes through the run's question, then its closing steps, once. A request
// made while the question is open is the same request again.
void TView::tryClose(bool ok) {
    // Once a close has begun, further requests do nothing.
    if (closing_)
        return;
    // CloseQuery's question keeps events running, so a second request can arrive here while the
    // first is still being asked.
    if (asking_) {
        // The run itself closing (its cycle ended while the question was open) is kept and
        // done once the question is answered, with its result.
        closeOkPending_ = closeOkPending_ || ok;
        return;
    }
    bool close = false;
    {
        asking_ = true;
        closeOkPending_ = false;
        // The guard clears asking_ however CloseQuery ends, including by an exception.
        const auto asked = qScopeGuard([this] { asking_ = false; });
        close = run_->CloseQuery();
    }
    // A run-side OK that arrives during the question overrides a refusal. If the operator picks
    // Cancel but the cycle ended meanwhile and called CloseWithOk, close and ok both become true.
    if (std::exchange(closeOkPending_, false)) {
        close = true;
        ok = true;
    }
    if (!close)
        return;
    closing_ = true;
    // FormClose runs exactly once, before done() ends the modal loop.
    run_->FormClose();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void TView::reject() {
    // Escape and other rejects take the same deferred path as the Exit button.
    afterBatch([this] { tryClose(false); });
}

void TView::closeEvent(QCloseEvent* e) {
    // The event is always refused; tryClose decides, and it ends the dialog through done(). A
    // request on a hidden window is dropped.
    e->ignore();
    if (isVisible())
        afterBatch([this] { tryClose(false); });
}

void TView::afterBatch(std::function<void()> action) {
    // Between two batches of lines, after any action asked for before it; by then the run may
    // have closed the window itself.
    run_->Handler().AfterBatch([this, wasVisible = isVisible(), action = std::move(action)] {
        // The action runs if the window is still up, or if it was already hidden when the request
        // was made. It is dropped only when the window went from visible to hidden in between,
        // that is, when the run closed it.
        if (isVisible() || !wasVisible)
            action();
    });
}

void TView::changeEvent(QEvent* e) {
    // Minimising the run minimises the whole program.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        services_.MainWindow && services_.MainWindow->isVisible())
        services_.MainWindow->showMinimized();
    QDialog::changeEvent(e);
}

void TView::bbTimeWindowsClick() {
    if (!services_.TimeWindows)
        return;
    // Errors from editing are shown in a message box instead of escaping the slot; without a
    // time-window service the click does nothing.
    try {
        run_->EditTimeWindows(*services_.TimeWindows);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

// IRunView

void TView::AppendHistory(const QString& line) {
    mHistory_->appendPlainText(line);
}

void TView::ReplaceLastHistory(const QString& line) {
    // Selects the text of the last block and types over it, so the number of history lines stays
    // the same.
    QTextCursor c(mHistory_->document()->lastBlock());
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(line);
}

void TView::SetResults(const QStringList& lines) {
    mOutResults_->setPlainText(lines.join(QLatin1Char('\n')));
    // The panel is widened after the text changes, because the width depends on the longest line.
    fitResults();
}

// A cycle's lines start with its composition and total; the lines after them (the properties)
// are added below without moving the view away from those.
void TView::AppendResult(const QString& line) {
    // The scroll position is restored after appending, so new property lines do not scroll the
    // composition out of view.
    QScrollBar* bar = mOutResults_->verticalScrollBar();
    const int top = bar->value();
    mOutResults_->appendPlainText(line);
    bar->setValue(top);
    fitResults();
}

void TView::fitResults() {
    // Before buildPanel has stored the splitter and panel, nothing is fitted.
    if (!spControlls_ || !pControlls_)
        return;
    const QFontMetrics fm(mOutResults_->font());
    int widest = 0;
    for (QTextBlock b = mOutResults_->document()->begin(); b.isValid(); b = b.next())
        widest = std::max(widest, fm.horizontalAdvance(b.text()));
    // The text's margins, the memo's frame and bar, the panel's margins, and a little air.
    const int chrome = pControlls_->width() - mOutResults_->viewport()->width();
    // For a widest line of 300 px, a margin of 4, chrome of 40 and an average character of 7,
    // needed = 300+8+40+7 = 355.
    const int needed = widest + 2 * static_cast<int>(mOutResults_->document()->documentMargin()) +
                       std::max(chrome, 0) + fm.averageCharWidth();
    QList<int> sizes = spControlls_->sizes();
    // The panel is only ever widened; one that is already wide enough is left alone.
    if (sizes.size() != 2 || sizes[1] >= needed)
        return;
    const int total = sizes[0] + sizes[1];
    // The panel takes at most half the splitter: with 1024 in total, it stops at 512 even if 600
    // are needed.
    const int wanted = std::min(needed, total / 2);
    // If the panel is already wider than that cap, it is not shrunk.
    if (wanted <= sizes[1])
        return;
    spControlls_->setSizes({total - wanted, wanted});
}

void TView::ShowLabel(TRunLabel label, bool visible) {
    // Any label other than the first three maps to the exit indicator.
    QLabel* l = label == TRunLabel::WaitRestart ? LWaitRestart_
                : label == TRunLabel::ErrorWarn ? LErrorWarn_
                : label == TRunLabel::Warning   ? LWarning_
                                                : LExitIndicator_;
    l->setVisible(visible);
}

void TView::SetOkButton(bool visible, bool enabled) {
    bbOk_->setVisible(visible);
    bbOk_->setEnabled(enabled);
}

void TView::ShowPowerUp() {
    if (services_.Warning)
        services_.Warning->ShowPowerUp();
}

void TView::ShowLinkLost() {
    if (services_.Warning)
        services_.Warning->ShowLinkLost();
}

// The warning window comes up when the total leaves its limits, not again every cycle it
// stays out: the label keeps saying so.
void TView::ShowGasAlarm(bool on) {
    LGasAlarm_->setVisible(on);
    if (on && !gasAlarm_ && services_.Warning)
        services_.Warning->ShowGasTotal();
    // The last state is remembered, so only a change from off to on opens the warning window.
    gasAlarm_ = on;
}

void TView::ShowDriftWarning(const QString& text) {
    if (services_.Warning)
        services_.Warning->ShowDrift(text);
}

bool TView::WarningVisible() const {
    // False when there is no warning window.
    return services_.Warning && services_.Warning->isVisible();
}

TCloseAnswer TView::AskWaitForCycle() {
    // With no question function set, the answer is No.
    return AskWaitForCycleFn ? AskWaitForCycleFn() : TCloseAnswer::No;
}

void TView::CloseWithOk() {
    // The window is painted first, then the request goes straight through tryClose as an accepted
    // close, without waiting for a batch.
    repaint();
    tryClose(true);
}

void TView::Beep() {
    QApplication::beep();
}

void TView::ProcessEvents() {
    // Runs pending events in place, so clicks and timers can reach the window while the run is
    // working.
    QCoreApplication::processEvents();
}

void TView::Repaint() {
    // update() only schedules a paint for the next event loop pass, unlike the immediate repaint
    // in CloseWithOk.
    update();
}
