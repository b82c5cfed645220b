// The whole program started as it starts for an operator: the real data receiver loaded from
// the program's directory, the real database file, the main window offscreen, and the link
// opened on the instrument simulator through the port named in the settings file.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Program.h"
#include "link/ComPort.h"
#include "link/Configuration.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "support/LineCollector.h"

namespace {

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The program's directory as shipped: the receiver library beside the settings.
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/libOutPut.so",
                                dir.filePath("libOutPut.so")));
        SetProgramDirForTests(dir.path());
        QDir(dir.path()).mkdir("mail");
        const QString link = dir.filePath("ttyKestrolaSim");
        ASSERT_EQ(
            QProcess::execute(KESTROLA_SIM, {"--write-ini", dir.filePath("Lumeq.Ini"), "--link",
                                             link, "--mail-dir", dir.filePath("mail")}),
            0);
        sim.start(KESTROLA_SIM, {"--link", link, "--speed", "100", "--term-interval", "0"});
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(sim.waitForReadyRead(5000));
    }
    void TearDown() override {
        program.reset();
        sim.terminate();
        sim.waitForFinished(5000);
        SetProgramDirForTests(QString());
    }

    QTemporaryDir dir;
    QProcess sim;
    std::unique_ptr<TProgram> program;
};

} // namespace

TEST_F(ProgramStart, OpensTablesReceiverAndTheInstrumentLinkWithoutAnError) {
    QStringList errors;
    program = CreateProgram([&](const QString& t) { errors << t; });
    TMainForm& form = *program->MainForm;
    form.show();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_NE(form.Link(), nullptr);
    // The simulator's settings hold no calibration time: none is made up.
    EXPECT_EQ(form.findChild<QLabel*>("lbLastColibr")->text(), QStringLiteral("... не определена"));

    // The tables are in the database file beside the program.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "e2e-check");
        db.setDatabaseName(dir.filePath("Lumeq.db"));
        ASSERT_TRUE(db.open());
        EXPECT_TRUE(db.tables().contains("Gass"));
        EXPECT_TRUE(db.tables().contains("Calibrs"));
        EXPECT_TRUE(db.tables().contains("Grid"));
    }
    QSqlDatabase::removeDatabase("e2e-check");

    // The opened link reaches the instrument: a configured single cycle comes back whole.
    TLineCollector handler;
    form.Link()->SetHandler(&handler);
    SendConfiguration(
        form.Settings(), TCycleMode::Single, [&](const QString& c) { form.Link()->SendCommand(c); },
        [] {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return handler.lines.contains("END"); }, 20000));
    form.Link()->SetHandler(nullptr);
    EXPECT_TRUE(handler.lines.contains("BEGIN"));

    // And the receiver delivers into the mail directory of the settings.
    program->Receiver->Setup(form.Settings().Net.Path);
    program->Receiver->Prepare(1, 78.5);
    EXPECT_TRUE(program->Receiver->Send());
    EXPECT_EQ(QDir(dir.filePath("mail")).entryList({"*.json"}, QDir::Files).size(), 1);

    form.close();
    EXPECT_EQ(form.Link(), nullptr);
}

TEST_F(ProgramStart, MissingReceiverLibraryStopsTheStart) {
    QFile::remove(dir.filePath("libOutPut.so"));
    try {
        program = CreateProgram();
        FAIL() << "started without its receiver";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("libOutPut.so")) << e.what();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("Lumeq.db")));
}
