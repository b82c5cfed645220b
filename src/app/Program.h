// The program's objects in the order they are made at start, and kept until it ends.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "ChngColor.h"
#include "MainForm.h"
#include "SetupDlg.h"
#include "analysis/ui/TimeWinds.h"
#include "archive/ui/JournalView.h"
#include "calibration/ui/CalibrateDlg.h"
#include "calibration/ui/DlgTestCompare.h"
#include "run/ui/ShowWarn.h"
#include "run/ui/TransferProc.h"
#include "run/ui/View.h"
#include "storage/OutPutLibrary.h"
#include "storage/Service.h"

struct TProgram {
    std::unique_ptr<TOutPutLibrary> Receiver;
    std::unique_ptr<TService> Service;
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TView> View;
    std::unique_ptr<TTimeWinds> TimeWinds;
    std::unique_ptr<TSetupDlg> SetupDlg;
    std::unique_ptr<TCalibrateDlg> CalibrateDlg;
    std::unique_ptr<TShowWarn> Warning;
    std::unique_ptr<TChngColor> ColorDlg;
    std::unique_ptr<TTransferProc> TransferProc;
    std::unique_ptr<TDlgTestCompare> TestDlg;
    std::unique_ptr<TJournalView> JournalView;

    ~TProgram();
};

// Tells the operator, in the measurement window's history, how many cycles wait in the
// receiver's queue for each destination the receiver text `text` (the settings') no longer
// names. Called once at program start.
void ReportOldQueues(IDataReceiver& receiver, const QString& text, IRunWindow& history);

// Qt's own texts (standard buttons, file and print dialogs, system error texts) in Russian, as
// the screens are; done once, by CreateProgram too.
void LoadQtTranslations();

// Loads the data receiver, opens the storage service (which clears the receiver), makes the
// main window (which loads the settings and opens the instrument link, reporting through
// `showError` when given, else in a message box), then the measurement window on the main
// window's settings and the other windows; last, the main window offers to resume a cyclic
// run that ended without the operator's choice (TMainForm::OfferResume). Throws std::exception
// naming what is missing or broken: without its receiver or its tables the program must not run,
// since it would lose every result.
std::unique_ptr<TProgram> CreateProgram(std::function<void(const QString&)> showError = {});
