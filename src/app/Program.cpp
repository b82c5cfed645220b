#include "Program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <QTranslator>

#include "Texts.h"
#include "archive/ui/ArchiveView.h"
#include "output/OutPut.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "storage/Journal.h"

// The screens speak Russian whatever the system's language; Qt's own texts (standard buttons,
// file, print and message dialogs) must too. Installed once for the program's lifetime; a
// system without the translations keeps Qt's English.
void LoadQtTranslations() {
    static QTranslator* qt = [] {
        auto* t = new QTranslator(QCoreApplication::instance());
        if (t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(t);
        return t;
    }();
    (void)qt;
}

void ReportOldQueues(IDataReceiver& receiver, const QString& text, IRunWindow& history) {
    if (const auto queues = receiver.OldQueues(text))
        for (const TOldQueue& q : *queues)
            history.AddHistory(AppTexts::OldQueue.arg(q.Destination).arg(q.Cycles));
}

TProgram::~TProgram() {
    // The main window first: it ends the link thread, so no line reaches a window that is
    // going. Then the windows, which may still use the service and the receiver while closing
    // (and add to the log: a run's window says it ended).
    MainForm.reset();
    JournalView.reset();
    TestDlg.reset();
    TransferProc.reset();
    ColorDlg.reset();
    Warning.reset();
    CalibrateDlg.reset();
    SetupDlg.reset();
    View.reset();
    TimeWinds.reset();
    // The log's last word, written and handed to the receiver before the receiver goes.
    Journal().Event(AppTexts::JournalProgramEnd);
    SetSettingsChangeListener({});
    Journal().SetOnFailure({});
    Journal().Close();
    Journal().SetDelivery({});
    Service.reset();
    Receiver.reset();
}

namespace {
// The log is written beside the results and handed to the receiver as it is stored; every
// change to the settings file goes into it.
void openJournal(IDataReceiver& receiver, const QString& database) {
    int keepDays = 0;
    try {
        const TIniFile ini(SettingsFileName(), TIniFile::TUnreadable::Empty);
        keepDays = std::max(0, ini.ReadInteger(AppTexts::JournalSection,
                                               QStringLiteral("KeepDays"), 0));
    } catch (const std::exception&) {
    }
    Journal().SetDelivery(
        [&receiver](const QByteArray& json) { return receiver.SendRecord(OUTPUT_RECORD_EVENT, json); });
    SetSettingsChangeListener([](const QString& object, const QString& o, const QString& n) {
        const QString reason = TJournalReason::Current();
        Journal().Change(object, o, n,
                         reason.isEmpty() ? AppTexts::JournalSettingsReason : reason);
    });
    Journal().Open(database, keepDays);
    Journal().Event(AppTexts::JournalProgramStart);
}
} // namespace

std::unique_ptr<TProgram> CreateProgram(std::function<void(const QString&)> showError) {
    LoadQtTranslations();
    // The program ends only by the main window's "Выход". It is hidden while a cyclic run
    // goes on, so the measurement window closing itself at a cycle's end would otherwise be
    // the last window closing, and end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto p = std::make_unique<TProgram>();
    p->Receiver = std::make_unique<TOutPutLibrary>();
    TOutPutLibrary* receiver = p->Receiver.get();
    p->Service = std::make_unique<TService>([receiver] { receiver->Clear(); });
    openJournal(*receiver, p->Service->FileName());

    p->MainForm = std::make_unique<TMainForm>(*receiver);
    TMainForm* form = p->MainForm.get();
    QObject::connect(form, &TMainForm::Closed, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    if (showError)
        form->ShowError = std::move(showError);
    // The measurement window copies the main window's settings when it is made, so they must
    // be loaded first.
    form->Create();

    TView::TServices vs;
    vs.Service = p->Service.get();
    vs.Receiver = receiver;
    vs.Link = [form] { return form->Link(); };
    vs.MainWindow = form;
    vs.OpenCycle = [service = p->Service.get()](QWidget* parent, const QDate& day,
                                                const THromoData& settings,
                                                ITimeWindowEditor* editor) {
        OpenArchivedCycle(parent, service->ConnectionName(), service->FileName(), day, settings,
                          editor);
    };
    p->View = std::make_unique<TView>(vs, form->Settings());
    // The log's failure is told once in the history, like the archive's.
    Journal().SetOnFailure([view = QPointer<TView>(p->View.get())](const QString& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [view, text] {
                if (view)
                    view->AddHistory(text);
            },
            Qt::QueuedConnection);
    });
    ReportOldQueues(*receiver, form->Settings().Net.Path, *p->View);
    p->TimeWinds = std::make_unique<TTimeWinds>();
    p->SetupDlg = std::make_unique<TSetupDlg>(*receiver, *p->TimeWinds);
    p->CalibrateDlg = std::make_unique<TCalibrateDlg>(*p->View, *p->Service);
    p->Warning = std::make_unique<TShowWarn>();
    p->ColorDlg = std::make_unique<TChngColor>();
    p->TransferProc = std::make_unique<TTransferProc>();
    p->TestDlg = std::make_unique<TDlgTestCompare>();
    p->View->SetWarningWindow(p->Warning.get());
    p->View->SetTimeWindowEditor(p->TimeWinds.get());
    p->View->SetColorDialog(p->ColorDlg.get());
    p->View->SetTransfer(p->TransferProc.get());

    TMainWindows windows;
    windows.View = p->View.get();
    windows.Setup = p->SetupDlg.get();
    windows.Calibration = p->CalibrateDlg.get();
    windows.Test = p->TestDlg.get();
    form->SetWindows(windows);
    p->JournalView = std::make_unique<TJournalView>(p->Service->FileName());
    form->SetJournal([view = p->JournalView.get()] {
        // What was added a moment ago is shown too; the log's writer is quick unless its disk
        // hangs, and then the window shows what is there.
        Journal().Flush(500);
        view->Refresh();
        view->show();
        view->raise();
        view->activateWindow();
    });
    form->LastStoredStart = [service = p->Service.get()] { return service->LastStoredStart(); };
    form->OfferResume();
    return p;
}
