#include "Program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Texts.h"
#include "archive/ui/ArchiveView.h"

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
    // going. Then the windows, which may still use the service and the receiver while closing.
    MainForm.reset();
    TestDlg.reset();
    TransferProc.reset();
    ColorDlg.reset();
    Warning.reset();
    CalibrateDlg.reset();
    SetupDlg.reset();
    View.reset();
    TimeWinds.reset();
    Service.reset();
    Receiver.reset();
}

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
    form->LastStoredStart = [service = p->Service.get()] { return service->LastStoredStart(); };
    form->OfferResume();
    return p;
}
