#include "MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "RadioGroup.h"
#include "ResumeCountdown.h"
#include "Texts.h"
#include "storage/Journal.h"
#include "link/ComPort.h"
#include "run/Texts.h"
#include "settings/Autostart.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"

namespace {
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// A small chromatogram for the maker's label, drawn rather than shipped as a file.
QPixmap makerPicture() {
    QPixmap pm(96, 48);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 127), 2));
    QPainterPath path(QPointF(2, 42));
    const double peaks[][3] = {{20, 30, 3}, {45, 18, 4}, {70, 34, 5}};
    for (int x = 2; x <= 94; ++x) {
        double y = 42;
        for (const auto& pk : peaks)
            y -= pk[1] * std::exp(-(x - pk[0]) * (x - pk[0]) / (2 * pk[2] * pk[2]));
        path.lineTo(x, y);
    }
    p.drawPath(path);
    return pm;
}
} // namespace

TMainForm::TMainForm(IDataReceiver& receiver, TMainWindows windows, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      receiver_(receiver) {
    SetWindows(windows);
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(AppTexts::Title);

    AskYesNo = [this](const QString& text) {
        return QMessageBox::warning(this, AppTexts::Title, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, AppTexts::Title, text); };
    ShowInfo = [this](const QString& text) {
        QMessageBox::information(this, AppTexts::Title, text);
    };

    rgMode_ = new TRadioGroup(AppTexts::ModeGroup,
                              {AppTexts::ModeCyclic, AppTexts::ModeSingle, AppTexts::ModeTest,
                               AppTexts::ModeCalibration, AppTexts::ModeLastData},
                              this);
    rgMode_->setObjectName(QStringLiteral("rgMode"));
    rgMode_->SetItemIndex(0);

    bbRun_ = new QPushButton(AppTexts::Run, this);
    bbRun_->setObjectName(QStringLiteral("bbRun"));
    bbRun_->setDefault(true);
    bbSetup_ = new QPushButton(AppTexts::Setup, this);
    bbSetup_->setObjectName(QStringLiteral("bbSetup"));
    bbExit_ = new QPushButton(AppTexts::Exit, this);
    bbExit_->setObjectName(QStringLiteral("bbExit"));
    connect(bbRun_, &QPushButton::clicked, this, &TMainForm::bbRunClick);
    connect(bbSetup_, &QPushButton::clicked, this, &TMainForm::bbSetupClick);
    connect(bbExit_, &QPushButton::clicked, this, &QWidget::close);
    bbJournal_ = new QPushButton(AppTexts::JournalButton, this);
    bbJournal_->setObjectName(QStringLiteral("bbJournal"));
    bbJournal_->hide();
    connect(bbJournal_, &QPushButton::clicked, this, &TMainForm::bbJournalClick);

    lbVersionInfo_ = new QLabel(this);
    lbVersionInfo_->setObjectName(QStringLiteral("lbVersionInfo"));
    lbLastColibr_ = new QLabel(AppTexts::CalibrUnknown, this);
    lbLastColibr_->setObjectName(QStringLiteral("lbLastColibr"));

    const QString link = QStringLiteral("<a href=\"%1\">%1</a>").arg(AppTexts::MakerSite);
    auto* lbSite = new QLabel(link, this);
    lbSite->setObjectName(QStringLiteral("lbWebSite"));
    lbSite->setOpenExternalLinks(true);
    auto* lbPicture = new QLabel(this);
    lbPicture->setObjectName(QStringLiteral("lbWebPicture"));
    lbPicture->setPixmap(makerPicture());
    lbPicture->setToolTip(AppTexts::MakerSite);
    auto* lbPictureLink = new QLabel(link, this);
    lbPictureLink->setObjectName(QStringLiteral("lbWebPictureLink"));
    lbPictureLink->setOpenExternalLinks(true);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bbRun_);
    buttons->addWidget(bbSetup_);
    buttons->addWidget(bbJournal_);
    buttons->addStretch();
    buttons->addWidget(bbExit_);
    auto* top = new QHBoxLayout;
    top->addWidget(rgMode_, 1);
    top->addLayout(buttons);
    auto* picture = new QVBoxLayout;
    picture->addWidget(lbPicture, 0, Qt::AlignHCenter);
    picture->addWidget(lbPictureLink, 0, Qt::AlignHCenter);
    picture->addStretch();
    top->addLayout(picture);

    auto* info = new QGridLayout;
    info->addWidget(new QLabel(AppTexts::VersionCaption, this), 0, 0);
    info->addWidget(lbVersionInfo_, 0, 1);
    info->addWidget(new QLabel(AppTexts::LastCalibrCaption, this), 1, 0);
    info->addWidget(lbLastColibr_, 1, 1);
    info->addWidget(new QLabel(AppTexts::MakerSiteCaption, this), 2, 0);
    info->addWidget(lbSite, 2, 1);
    info->setColumnStretch(1, 1);

    // The reference-gas verdict stays here after the test run's window has closed.
    gbReference_ = new QGroupBox(AppTexts::ReferenceCaption, this);
    gbReference_->setObjectName(QStringLiteral("gbReference"));
    twReference_ = new QTableWidget(0, 6, gbReference_);
    twReference_->setObjectName(QStringLiteral("twReference"));
    twReference_->setHorizontalHeaderLabels(
        {AppTexts::ReferenceComponent, AppTexts::ReferenceMeasured, AppTexts::ReferenceCertified,
         AppTexts::ReferenceDeviation, AppTexts::ReferenceTolerance, AppTexts::ReferenceVerdict});
    twReference_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twReference_->verticalHeader()->hide();
    twReference_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    twReference_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    twReference_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    lbReferenceSummary_ = new QLabel(gbReference_);
    lbReferenceSummary_->setObjectName(QStringLiteral("lbReferenceSummary"));
    QFont bold = lbReferenceSummary_->font();
    bold.setBold(true);
    lbReferenceSummary_->setFont(bold);
    auto* rl = new QVBoxLayout(gbReference_);
    rl->addWidget(twReference_);
    rl->addWidget(lbReferenceSummary_);
    gbReference_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(info);
    layout->addWidget(gbReference_);

    countdown_ = new TResumeCountdown(this);
    connect(countdown_, &TResumeCountdown::Expired, this, &TMainForm::resumeCyclic);
    connect(countdown_, &TResumeCountdown::Cancelled, this, [this] {
        resumeWanted_ = false;
        ClearCyclicRunMark();
        noteResume(AppTexts::ResumeCancelled);
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { sessionEnding_ = true; });

    lbVersionInfo_->setText(VersionText());
    setFixedSize(sizeHint());
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// What a run saves (a corrected window, a new name or colour) becomes the window's own record,
// as confirmed settings and calibrations do: every activation hands the record to the next run
// and the calibration, and the old one would undo the operator's correction.
void TMainForm::SetWindows(TMainWindows windows) {
    windows_ = windows;
    if (windows_.View)
        windows_.View->SetOnSettingsSaved(
            [this](const THromoData& saved) { settings_.TimeWindow = saved.TimeWindow; });
}

TMainForm::~TMainForm() {
    closeLink();
}

void TMainForm::Create() {
    QStringList warnings;
    try {
        LoadSettings(settings_, &warnings);
    } catch (const std::exception& e) {
        warnings << what(e);
    }
    if (!warnings.isEmpty())
        ShowError(
            AppTexts::SettingsWarning.arg(SettingsFileName(), warnings.join(QLatin1Char('\n'))));
    showLastCalibration(settings_.CalibrTime);
    // Nobody may be there to close a message box: a port missing at start is then told in
    // the history, and tried again when the run is to resume.
    resumePending_ = LoadAutostart().Cyclic && CyclicRunMarked();
    portFailure_ = openLink(settings_.Sourse, resumePending_);
    QCoreApplication::processEvents();
}

QString TMainForm::openLink(const QString& port, bool quiet) {
    link_.reset();
    if (BeforeLinkOpens)
        BeforeLinkOpens(port);
    try {
        auto link = std::make_unique<TComPort>(port, nullptr, 19200);
        link->SetDTR();
        link_ = std::move(link);
        offerSetup_ = false;
        return {};
    } catch (const std::exception& e) {
        offerSetup_ = !quiet;
        if (!quiet)
            ShowError(what(e));
        return what(e);
    }
}

void TMainForm::noteResume(const QString& text) {
    if (windows_.View)
        windows_.View->AddHistory(text);
    Journal().Event(text);
}

void TMainForm::OfferResume() {
    if (!resumePending_)
        return;
    resumePending_ = false;
    resumeWanted_ = true;
    if (!portFailure_.isEmpty())
        noteResume(portFailure_ + QStringLiteral(": ") + settings_.Sourse);
    // After the main window has been shown, so that the countdown stands over it.
    const int delay = LoadAutostart().DelaySec;
    QTimer::singleShot(0, this, [this, delay] { countdown_->Start(delay); });
}

void TMainForm::resumeCyclic() {
    // The operator is in a dialog or a run of their own: the resume waits for them.
    if (busy_) {
        QTimer::singleShot(1000, this, &TMainForm::resumeCyclic);
        return;
    }
    if (!resumeWanted_ || !CyclicRunMarked())
        return; // cancelled, or the operator took over
    if (!link_) {
        // The adapter may still be on its way after a power-up: no message box, which nobody
        // would close; the history has said why once.
        if (const QString failure = openLink(settings_.Sourse, true); !failure.isEmpty()) {
            if (!waitingForPort_)
                qWarning().noquote()
                    << "resuming waits for the port" << settings_.Sourse << ":" << failure;
            waitingForPort_ = true;
            QTimer::singleShot(TComPort::ReopenIntervalMs, this, &TMainForm::resumeCyclic);
            return;
        }
    }
    waitingForPort_ = false;
    std::optional<TDateTime> last;
    try {
        if (LastStoredStart)
            last = LastStoredStart();
    } catch (const std::exception&) {
        // The line still says the run resumed.
    }
    const QDateTime lastTime = last ? FromDateTime(*last) : QDateTime();
    noteResume(AppTexts::ResumeAfterUncleanEnd.arg(
        lastTime.isValid() ? lastTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                           : AppTexts::NoStoredCycle));
    if (windows_.View)
        windows_.View->CycleSettings() = settings_;
    resumeWanted_ = false;
    rgMode_->SetItemIndex(ModeCyclic);
    bbRunClick();
}

// The old thread has ended (and closed its port) before anything else may open the port.
void TMainForm::closeLink() {
    if (!link_)
        return;
    link_->Terminate();
    link_->WaitFor();
    link_.reset();
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // Leaving while the countdown runs is the operator's choice not to resume.
    if (countdown_->Counting())
        countdown_->reject();
    closeLink();
    QWidget::closeEvent(e);
    emit Closed();
}

bool TMainForm::event(QEvent* e) {
    // Acted on once the activation has settled, and only if the window is still the active one.
    if (e->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] {
            if (isActiveWindow())
                FormActivate();
        });
    return QWidget::event(e);
}

// A plain window has no default or cancel button of its own: Enter presses the focused button,
// or "Пуск" when no button has the focus; Esc presses "Выход".
void TMainForm::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled())
            b->click();
        else if (bbRun_->isEnabled())
            bbRun_->click();
        e->accept();
        return;
    case Qt::Key_Escape:
        bbExit_->click();
        e->accept();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void TMainForm::FormActivate() {
    if (busy_)
        return;
    if (windows_.Setup)
        windows_.Setup->Data() = settings_;
    if (windows_.View)
        windows_.View->CycleSettings() = settings_;
    showLastCalibration(settings_.CalibrTime);
    if (!link_ && offerSetup_) {
        offerSetup_ = false;
        bbSetupClick();
    }
}

void TMainForm::showReferenceVerdict(const TReferenceVerdict& verdict) {
    twReference_->setRowCount(static_cast<int>(verdict.Lines.size()));
    for (int r = 0; r < twReference_->rowCount(); ++r) {
        const TReferenceLine& l = verdict.Lines[static_cast<size_t>(r)];
        const QStringList cells = ReferenceRow(l, verdict.Names.value(r));
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                          : Qt::AlignRight | Qt::AlignVCenter);
            if (c == cells.size() - 1 && !l.Within)
                item->setForeground(Qt::red);
            twReference_->setItem(r, c, item);
        }
    }
    const int outside = verdict.Outside();
    lbReferenceSummary_->setText(outside == 0 ? RunTexts::ReferenceAllWithin
                                              : RunTexts::ReferenceSomeOutside.arg(outside));
    twReference_->resizeColumnsToContents();
    twReference_->resizeRowsToContents();
    int w = 2 * twReference_->frameWidth(),
        h = 2 * twReference_->frameWidth() + twReference_->horizontalHeader()->height();
    for (int c = 0; c < twReference_->columnCount(); ++c)
        w += twReference_->columnWidth(c);
    for (int r = 0; r < twReference_->rowCount(); ++r)
        h += twReference_->rowHeight(r);
    twReference_->setFixedSize(w, h);
    gbReference_->setVisible(!verdict.Lines.empty());
    // The window's size is fixed: it takes the box in, or gives its room back.
    setFixedSize(QSize(0, 0).expandedTo(layout()->totalSizeHint()));
}

void TMainForm::showLastCalibration(TDateTime t) {
    lbLastColibr_->setText(t == 0
                               ? AppTexts::CalibrUnknown
                               : QLocale().toString(FromDateTime(t).date(), QLocale::ShortFormat));
}

void TMainForm::notAvailable(const QString& what) {
    ShowInfo(AppTexts::NotAvailable.arg(what));
}

void TMainForm::SetJournal(std::function<void()> open) {
    openJournal_ = std::move(open);
    bbJournal_->setVisible(static_cast<bool>(openJournal_));
}

void TMainForm::bbJournalClick() {
    if (openJournal_)
        openJournal_();
}

void TMainForm::bbSetupClick() {
    resumeWanted_ = false; // the operator is here and takes over
    if (countdown_->Counting())
        countdown_->Stop();
    if (!windows_.Setup) {
        notAvailable(AppTexts::SettingsDialogName);
        return;
    }
    THromoData fresh{};
    try {
        LoadSettings(fresh);
    } catch (const std::exception& e) {
        ShowError(what(e));
    }
    windows_.Setup->Data() = fresh;
    busy_ = true;
    const bool ok = windows_.Setup->Execute();
    busy_ = false;
    if (!ok)
        return;
    const THromoData confirmed = windows_.Setup->Data();
    closeLink();
    if (windows_.View)
        windows_.View->CycleSettings() = confirmed;
    // The confirmed record becomes the window's own, so the next activation hands the new
    // settings to the run rather than those read at start.
    settings_ = confirmed;
    // The operator has confirmed these settings: they replace even a file that could not be
    // read. A new password that could not be sealed is said, the rest is saved.
    QStringList warnings;
    try {
        const TJournalReason reason(AppTexts::JournalSettingsReason);
        SaveSettings(confirmed, &warnings, TUnreadableFile::Replace);
    } catch (const std::exception& e) {
        warnings << what(e);
    }
    if (!warnings.isEmpty())
        ShowError(
            AppTexts::SettingsWarning.arg(SettingsFileName(), warnings.join(QLatin1Char('\n'))));
    openLink(confirmed.Sourse);
}

void TMainForm::runView(TRunMode mode, bool hideMain, bool deliver) {
    IRunWindow* view = windows_.View;
    if (deliver) {
        receiver_.Setup(view->CycleSettings().Net.Path);
        receiver_.Start();
        receiver_.Clear();
    }
    if (hideMain)
        hide();
    view->SetRunMode(mode);
    const bool cyclic = (mode & rmCyclic) != 0;
    try {
        view->StartRun();
        // A mark that cannot be written costs only the resume after a crash; the run goes on.
        if (cyclic && !MarkCyclicRun())
            view->AddHistory(AppTexts::ResumeMarkFailed.arg(CyclicRunMarkFile()));
        (void)view->ShowModal();
        // The operator ended it (the only way out of a cyclic run), unless the desktop session
        // is ending under it.
        if (cyclic && !sessionEnding_)
            ClearCyclicRunMark();
    } catch (const std::exception& e) {
        ShowError(what(e));
    }
    if (deliver)
        receiver_.Stop();
}

void TMainForm::bbRunClick() {
    if (busy_)
        return;
    resumeWanted_ = false; // the operator is here and takes over
    if (countdown_->Counting())
        countdown_->Stop();
    const int mode = rgMode_->ItemIndex();
    const TRunMode runMode = RunModeFor(mode);
    const QString modeName =
        rgMode_->title().trimmed() + QStringLiteral(": ") +
        QStringList{AppTexts::ModeCyclic, AppTexts::ModeSingle, AppTexts::ModeTest,
                    AppTexts::ModeCalibration, AppTexts::ModeLastData}
            .value(mode);
    busy_ = true;
    switch (mode) {
    case ModeCyclic:
    case ModeSingle:
    case ModeLastData:
        if (!windows_.View)
            notAvailable(modeName);
        else
            runView(runMode, true, mode == ModeCyclic);
        break;
    case ModeTest:
        if (!windows_.View || !windows_.Test) {
            notAvailable(modeName);
            break;
        }
        windows_.View->SetRunMode(runMode);
        windows_.Test->Data() = windows_.Setup ? windows_.Setup->Data() : settings_;
        windows_.Test->Fill();
        if (windows_.Test->Execute()) {
            windows_.View->SetReferenceGas(windows_.Test->ReferenceGas());
            try {
                windows_.View->StartRun();
                (void)windows_.View->ShowModal();
                showReferenceVerdict(windows_.View->ReferenceVerdict());
            } catch (const std::exception& e) {
                ShowError(what(e));
            }
        }
        break;
    case ModeCalibration:
        if (!windows_.View || !windows_.Calibration) {
            notAvailable(modeName);
            break;
        }
        if (AskYesNo(AppTexts::CalibrQuestion)) {
            windows_.View->SetRunMode(runMode);
            // A confirmed calibration was saved; it becomes the window's own record, or the
            // next activation would hand the old coefficients back to the run.
            if (windows_.Calibration->Execute())
                settings_ = windows_.Calibration->Data();
            showLastCalibration(windows_.View->CycleSettings().CalibrTime);
        }
        break;
    default:
        break;
    }
    busy_ = false;
    show();
}
