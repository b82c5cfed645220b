// The main window's mode dispatch, driven offscreen with stand-ins for the windows it starts.
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Printers.h"
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

#include "app/MainForm.h"
#include "app/RadioGroup.h"
#include "app/Texts.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"

namespace {
QStringList journal;

struct FakeReceiver : IDataReceiver {
    void Setup(const QString& d) override { journal << "Setup " + d; }
    void Start() override { journal << "Start"; }
    void Clear() override { journal << "Clear"; }
    void Prepare(int, double) override { journal << "Prepare"; }
    bool Send() override { return true; }
    void Stop() override { journal << "Stop"; }
    bool Choice(QString&) override { return false; }
};

struct FakeView : IRunWindow {
    THromoData settings{};
    TRunMode mode = 0;
    bool failStart = false;
    void SetRunMode(TRunMode m) override {
        mode = m;
        journal << QStringLiteral("RunMode %1").arg(m, 4, 16, QLatin1Char('0'));
    }
    THromoData& CycleSettings() override { return settings; }
    void StartRun() override {
        journal << "StartRun";
        if (failStart)
            throw std::runtime_error("no link");
    }
    bool ShowModal() override {
        journal << "ShowModal";
        return true;
    }
    TRunMode RunMode() const override { return mode; }
    void AddHistory(const QString&) override {}
    void SetOnCalibrationCycle(std::function<bool(double)>) override {}
    int Found(int) const override { return -1; }
    double Height(int) const override { return 0; }
    double Concentration(int) const override { return 0; }
};

struct FakeDialog : ITestDialog {
    QString name;
    bool answer = true;
    THromoData data{};
    explicit FakeDialog(QString n) : name(std::move(n)) {}
    THromoData& Data() override { return data; }
    bool Execute() override {
        journal << name;
        return answer;
    }
    void Fill() override { journal << name + " Fill"; }
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramDirForTests(dir.path());
        journal.clear();
        form = makeForm(TMainWindows{&view, &setup, &calibr, &test});
        journal.clear();
    }
    // A window whose message boxes go to the journal, created as the program creates it.
    std::unique_ptr<TMainForm> makeForm(TMainWindows windows) {
        auto f = std::make_unique<TMainForm>(receiver, windows);
        f->AskYesNo = [this](const QString& q) {
            journal << "Ask";
            asked = q;
            return yes;
        };
        f->ShowError = [](const QString& t) { journal << "Error " + t; };
        f->ShowInfo = [](const QString& t) { journal << "Info " + t; };
        f->Create();
        return f;
    }
    void TearDown() override {
        form.reset();
        SetProgramDirForTests(QString());
    }
    void run(int mode) {
        form->findChild<TRadioGroup*>(QStringLiteral("rgMode"))->SetItemIndex(mode);
        form->findChild<QPushButton*>(QStringLiteral("bbRun"))->click();
    }

    QTemporaryDir dir;
    FakeReceiver receiver;
    FakeView view;
    FakeDialog setup{"Setup"}, calibr{"Calibration"}, test{"Test"};
    std::unique_ptr<TMainForm> form;
    bool yes = true;
    QString asked;
};
} // namespace

TEST_F(MainWindow, EachModeSetsItsRunModeAndShowsTheRun) {
    struct Case {
        int mode;
        TRunMode runMode;
        QStringList expected;
    } cases[] = {
        {0,
         0x00C4,
         {"Setup C:\\", "Start", "Clear", "RunMode 00c4", "StartRun", "ShowModal", "Stop"}},
        {1, 0x0042, {"RunMode 0042", "StartRun", "ShowModal"}},
        {2, 0x00D8, {"RunMode 00d8", "Test Fill", "Test", "StartRun", "ShowModal"}},
        {3, 0x0002, {"Ask", "RunMode 0002", "Calibration"}},
        {4, 0x0001, {"RunMode 0001", "StartRun", "ShowModal"}},
    };
    form->FormActivate(); // hands the settings read at start to the run
    for (const auto& c : cases) {
        journal.clear();
        run(c.mode);
        EXPECT_EQ(view.mode, c.runMode) << c.mode;
        EXPECT_EQ(journal, c.expected) << c.mode << ": " << journal.join(", ").toStdString();
        EXPECT_EQ(TMainForm::RunModeFor(c.mode), c.runMode);
    }
    EXPECT_EQ(asked, AppTexts::CalibrQuestion);
}

TEST_F(MainWindow, DeclinedQuestionsAndCancelledDialogsStartNothing) {
    yes = false;
    run(3);
    EXPECT_EQ(journal, QStringList{"Ask"});
    journal.clear();
    test.answer = false;
    run(2);
    EXPECT_FALSE(journal.contains("ShowModal"));
    EXPECT_FALSE(journal.contains("StartRun"));
}

TEST_F(MainWindow, RefusedRunIsReportedAndTheWindowComesBack) {
    view.failStart = true;
    form->show();
    run(0);
    EXPECT_EQ(journal.filter("Error").size(), 1);
    EXPECT_FALSE(journal.contains("ShowModal"));
    EXPECT_EQ(journal.last(), QStringLiteral("Stop")); // the session opened for the run is closed
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, ConfirmedSettingsAreSavedAndBecomeTheWindowsOwn) {
    // The dialog's OK hands back a record with a new cycle time.
    setup.answer = true;
    struct : FakeDialog {
        using FakeDialog::FakeDialog;
        bool Execute() override {
            data.GasOut = 60000;
            return true;
        }
    } editing{"Setup"};
    auto f = makeForm(TMainWindows{&view, &editing, &calibr, &test});
    f->bbSetupClick();
    THromoData saved{};
    LoadSettings(saved);
    EXPECT_EQ(saved.GasOut, 60000);
    EXPECT_EQ(view.settings.GasOut, 60000);
    view.settings.GasOut = 1;
    f->FormActivate();
    EXPECT_EQ(view.settings.GasOut, 60000); // not the settings read at start
}

TEST(MainWindowAlone, ModesWithoutTheirWindowSaySo) {
    QTemporaryDir dir;
    SetProgramDirForTests(dir.path());
    FakeReceiver receiver;
    TMainForm form(receiver, TMainWindows{});
    QStringList said;
    form.ShowInfo = [&](const QString& t) { said << t; };
    for (int mode = 0; mode < 5; ++mode) {
        form.findChild<TRadioGroup*>(QStringLiteral("rgMode"))->SetItemIndex(mode);
        form.bbRunClick();
    }
    form.bbSetupClick();
    EXPECT_EQ(said.size(), 6);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Хроматограф"));
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("lbVersionInfo"))->text().isEmpty());
    SetProgramDirForTests(QString());
}

namespace {
// A pseudo-terminal pair whose slave side stands in for the instrument's port.
struct Pty {
    int master = -1;
    QString slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~Pty() {
        if (master >= 0)
            close(master);
    }
    // True once nobody holds the slave side open any more.
    bool slaveClosed() const {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
};
} // namespace

TEST_F(MainWindow, PortThatCannotOpenIsReportedOnceAndTheSettingsAreOffered) {
    // The fixture's window started on the default port, which this machine does not have.
    EXPECT_EQ(form->Link(), nullptr);
    journal.clear();
    auto f = makeForm(TMainWindows{&view, &setup, &calibr, &test});
    EXPECT_EQ(journal.size(), 1);
    EXPECT_TRUE(journal.value(0).startsWith("Error "));
    EXPECT_EQ(f->Link(), nullptr);
    journal.clear();
    setup.answer = false;
    f->FormActivate();
    EXPECT_EQ(journal, QStringList{"Setup"});
    f->FormActivate(); // cancelled once: not forced on the operator again
    EXPECT_EQ(journal, QStringList{"Setup"});
}

TEST_F(MainWindow, ConfirmedSettingsReplaceTheLinkAfterTheOldOneClosed) {
    Pty first, second;
    ASSERT_FALSE(first.slave.isEmpty());
    ASSERT_FALSE(second.slave.isEmpty());
    struct : FakeDialog {
        using FakeDialog::FakeDialog;
        QString port;
        bool Execute() override {
            data.Sourse = port;
            return true;
        }
    } dialog{"Setup"};
    auto form2 = makeForm(TMainWindows{&view, &dialog, &calibr, &test});
    TMainForm& f = *form2;
    dialog.port = first.slave;
    f.bbSetupClick();
    ASSERT_NE(f.Link(), nullptr) << journal.join("; ").toStdString();
    EXPECT_FALSE(first.slaveClosed());
    dialog.port = second.slave;
    f.bbSetupClick();
    ASSERT_NE(f.Link(), nullptr);
    EXPECT_TRUE(first.slaveClosed());
    EXPECT_FALSE(second.slaveClosed());
    f.close();
    EXPECT_EQ(f.Link(), nullptr);
    EXPECT_TRUE(second.slaveClosed());
}
