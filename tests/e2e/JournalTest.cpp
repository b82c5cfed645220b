// The program's log over a whole session, offscreen against the instrument simulator and a real
// MQTT broker: a cyclic run whose link goes silent and comes back with a window corrected while
// it runs, a change in the settings dialog and a reference-gas test are each found, with their
// old and new values, in the table, in kestrola-export's events and on <prefix>/event; and the
// window "Журнал" shows them, filters them and prints them.
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "analysis/TimeWindowEditor.h"
#include "analysis/ui/StringGrid.h"
#include "archive/ui/JournalView.h"
#include "output/Broker.h"
#include "run/Texts.h"
#include "storage/Journal.h"
#include "support/Printers.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;

// Moves the first window's end by half a second each time it is asked.
struct TMovingEnd : ITimeWindowEditor {
    // Counts the calls; the run's condition clicks "bbIntervals" only while this is still 0, so
    // the window is corrected once.
    int edits = 0;
    // The first window's WStop just before and just after the edit; the journal's Change entry and
    // the exported line must quote exactly these as old and new.
    int32_t before = 0, after = 0;
    bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int) override {
        ++edits;
        before = records[0].WStop;
        // Half a second in milliseconds: a WStop of 6500 becomes 7000, and the test then looks for
        // "TimeWindow 0/WStop" going from 6500 to 7000.
        records[0].WStop += 500;
        after = records[0].WStop;
        // Reporting the edit as made is what lets the test expect a Change entry with the windows'
        // reason.
        return true;
    }
};

// The broker is started and the subscriber confirmed on plant/gc1/event before the program
// directory is prepared, and Lumeq.Ini is then rewritten so that the receiver's text names both
// the mail directory and the broker.
class JournalSession : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker.Start());
        sub = std::make_unique<TSubscriber>(broker.Port(), QStringLiteral("plant/gc1/event"));
        // Waiting for the subscription first keeps the run's events from being published before
        // anyone listens.
        ASSERT_TRUE(Within(10000, [&] { return sub->Subscribed(); }));
        ASSERT_NO_FATAL_FAILURE(Prepare());
        // The mail directory and the broker, both named in the receiver text.
        QByteArray ini = ReadAll(dir.filePath("Lumeq.Ini"));
        // The file holds the mail path in native form; the assertion below makes sure it is there,
        // since otherwise the replace would silently change nothing.
        const QByteArray mail = QDir::toNativeSeparators(dir.filePath("mail")).toUtf8();
        ASSERT_TRUE(ini.contains("Path=" + mail));
        ini.replace("Path=" + mail,
                    "Path=" + mail + ";mqtt://127.0.0.1:" + QByteArray::number(broker.Port()) +
                        "/plant/gc1");
        ASSERT_TRUE(WriteAll(dir.filePath("Lumeq.Ini"), ini));
    }
    void TearDown() override { Stop(); }

    // Opens the settings from the main window and runs the driver inside it; returns whether the
    // dialog became visible within 5 s.
    bool Settings(const std::function<void(TSetupDlg*)>& driver) {
        bool shown = false;
        // Queued with a zero timer so that it runs from the event loop turning while the click
        // below is handled; shown is read once the click returns.
        QTimer::singleShot(0, [&] {
            TSetupDlg* setup = program->SetupDlg.get();
            shown = Within(5000, [&] { return setup->isVisible(); });
            if (shown)
                driver(setup);
            // Rejected when the driver left it open, so the click can return.
            if (setup->isVisible())
                setup->reject();
        });
        program->MainForm->findChild<QPushButton*>("bbSetup")->click();
        return shown;
    }

    TBroker broker;
    std::unique_ptr<TSubscriber> sub;
};

// True when some entry has this kind, contains the text, and matches object, old and new exactly;
// the empty defaults require those fields to be empty, they are not skipped.
bool has(const std::vector<TJournalEntry>& entries, TJournalKind kind, const QString& text,
         const QString& object = {}, const QString& old = {}, const QString& now = {}) {
    return std::any_of(entries.begin(), entries.end(), [&](const TJournalEntry& e) {
        return e.Kind == kind && e.Text.contains(text) && e.Object == object && e.Old == old &&
               e.New == now;
    });
}

} // namespace

TEST_F(JournalSession, EachActIsFoundWithItsValuesInTheTableTheExportAndOnTheBroker) {
    // Silent for 80 simulated seconds (4 s here) from the middle of cycle 2.
    ASSERT_NO_FATAL_FAILURE(Start({"--silence", "2:80"}));
    AnswerYesKeepInfo();
    TMovingEnd editor;
    // Installed before the run, so the run's "bbIntervals" uses this editor instead of a dialog.
    program->View->SetTimeWindowEditor(&editor);
    RunMode(
        ModeCyclic,
        [&] {
            // Corrected only while a cycle is running; the run then ends once the edit is done,
            // the silence has logged "Таймаут" and at least three rows are stored.
            if (editor.edits == 0 && program->View->Run().CycleActive)
                program->View->findChild<QPushButton*>("bbIntervals")->click();
            return editor.edits > 0 && History().contains("Таймаут") && Rows().size() >= 3;
        },
        120000);
    ASSERT_FALSE(timedOut) << History().toStdString();

    ASSERT_TRUE(Settings([&](TSetupDlg* setup) {
        // Seconds in the dialog: 30 is journaled as Times/GasOut going from cycleMs to 30000.
        setup->findChild<QSpinBox*>("seGasOut")->setValue(30);
        setup->findChild<QPushButton*>("bbOk")->click();
    }));

    // A reference-gas test against the mixture as certified.
    bool shown = false;
    Press(ModeTest, [&] {
        TDlgTestCompare* dlg = program->TestDlg.get();
        shown = Within(5000, [&] { return dlg->isVisible(); });
        if (!shown)
            return;
        auto* grid = dlg->findChild<TStringGrid*>("StringGrid1");
        // Written in the locale's number form, as an operator would type it.
        for (int row = 1; row <= 4; ++row)
            grid->SetCell(row, 1, QLocale().toString(Percent[row - 1]));
        dlg->findChild<QPushButton*>("bbOk")->click();
    });
    ASSERT_TRUE(shown);
    // Flushed so that every entry so far is in the database before it is read.
    ASSERT_TRUE(Journal().Flush());

    // Oldest first, which the broker comparison below relies on to line messages up with entries.
    const std::vector<TJournalEntry> entries =
        ReadJournal(dir.filePath("Lumeq.db"), {.NewestFirst = false});
    const QString window0 = QStringLiteral("TimeWindow 0/WStop");
    struct Expected {
        TJournalKind kind;
        QString text, object, old, now;
    };
    const Expected expected[] = {
        {TJournalKind::Event, "Запуск программы", {}, {}, {}},
        {TJournalKind::Event, RunTexts::CyclicMode, {}, {}, {}},
        {TJournalKind::Alarm, RunTexts::TimeOut, {}, {}, {}},
        {TJournalKind::AlarmEnd, RunTexts::LinkBack, {}, {}, {}},
        {TJournalKind::Change, RunTexts::WindowsReason, window0, QString::number(editor.before),
         QString::number(editor.after)},
        {TJournalKind::Change, "Настройки", "Times/GasOut", QString::number(cycleMs),
         QStringLiteral("30000")},
        {TJournalKind::Event, RunTexts::ReferenceHeader, {}, {}, {}},
    };
    // Presence only; the order of these acts is not checked here.
    for (const Expected& e : expected)
        EXPECT_TRUE(has(entries, e.kind, e.text, e.object, e.old, e.now))
            << e.text.toStdString() << " " << e.object.toStdString();
    for (const TJournalEntry& e : entries)
        EXPECT_FALSE(e.User.isEmpty());

    // The same through the exporter, read while the program runs.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString csv = dir.filePath("events.csv");
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool runs in the C locale, so its output does not depend on the locale settings of the
    // machine running the test.
    env.insert("LC_ALL", "C");
    tool.setProcessEnvironment(env);
    // Today's events go to events.csv, where a change appears as object,old,new.
    tool.start(QStringLiteral(KESTROLA_EXPORT_TOOL), {"--dir", dir.path(), "events", today, csv});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString exported = QString::fromUtf8(ReadAll(csv));
    EXPECT_TRUE(exported.contains(window0 + "," + QString::number(editor.before) + "," +
                                  QString::number(editor.after)))
        << exported.toStdString();
    EXPECT_TRUE(exported.contains("Times/GasOut," + QString::number(cycleMs) + ",30000"));
    EXPECT_TRUE(exported.contains(RunTexts::LinkBack));

    // And on the broker, one message an entry, in order, from the run on: the receiver is
    // given its text when the run starts (the program's start may come before it).
    ASSERT_TRUE(Within(20000, [&] {
        // The "+ 1" allows for the start entry, which can be journaled before the receiver has its
        // text and so never reaches the broker.
        return sub->On(QStringLiteral("plant/gc1/event")).size() + 1 >= entries.size();
    })) << sub->On(QStringLiteral("plant/gc1/event")).size() << " of " << entries.size();
    const auto messages = sub->On(QStringLiteral("plant/gc1/event"));
    ASSERT_LE(messages.size(), entries.size());
    // Lines the messages up with the newest entries: with 12 entries and 11 messages the offset is
    // 1, and message 0 is compared with entry 1.
    const size_t offset = entries.size() - messages.size();
    for (size_t i = 0; i < messages.size(); ++i) {
        const TJournalEntry& e = entries[offset + i];
        const QJsonObject o = QJsonDocument::fromJson(messages[i]).object();
        EXPECT_EQ(o["text"].toString(), e.Text) << i;
        EXPECT_EQ(o["kind"].toString(), JournalKindName(e.Kind)) << i;
        EXPECT_EQ(o["time"].toString(), JournalTimeText(e.Time)) << i;
        EXPECT_EQ(o["user"].toString(), e.User) << i;
        // Numbered from 1 in the order received, without gaps.
        EXPECT_EQ(o["seq"].toInt(), static_cast<int>(i) + 1) << i;
        // Only changes carry object, old and new values.
        if (e.Kind == TJournalKind::Change) {
            EXPECT_EQ(o["object"].toString(), e.Object) << i;
            EXPECT_EQ(o["old"].toString(), e.Old) << i;
            EXPECT_EQ(o["new"].toString(), e.New) << i;
        }
    }

    // "Журнал" from the main window: today's entries, newest first, filtered and printed.
    program->MainForm->findChild<QPushButton*>("bbJournal")->click();
    TJournalView* view = program->JournalView.get();
    ASSERT_TRUE(view->isVisible());
    auto* table = view->findChild<QTableWidget*>("twJournal");
    // All of today's entries are listed; newest first, so row 0's text column holds the last
    // entry.
    ASSERT_EQ(static_cast<size_t>(table->rowCount()), entries.size());
    EXPECT_EQ(table->item(0, 2)->text(), entries.back().Text);
    // Index 3 is "changes"; at least the window edit and the GasOut setting must remain.
    view->findChild<QComboBox*>("cbJournalKind")->setCurrentIndex(3); // changes
    EXPECT_TRUE(std::all_of(view->Shown().begin(), view->Shown().end(),
                            [](const TJournalEntry& e) { return e.Kind == TJournalKind::Change; }));
    EXPECT_GE(view->Shown().size(), 2u);
    view->findChild<QComboBox*>("cbJournalKind")->setCurrentIndex(0);
    // Lower case on purpose: the search must still find "Times/GasOut", and that entry alone.
    view->findChild<QLineEdit*>("leJournalSearch")->setText("gasout");
    ASSERT_EQ(view->Shown().size(), 1u);
    EXPECT_EQ(view->Shown()[0].Object, "Times/GasOut");
    // Cleared so that the screenshot and the print show the whole list.
    view->findChild<QLineEdit*>("leJournalSearch")->clear();
    const QString shots = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(shots);
    view->resize(1200, 700);
    view->grab().save(shots + "/journal.png");

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(shots + "/journal.pdf");
    view->Print(printer);
    QProcess pdftotext;
    // Extracts the PDF's text to standard output, keeping the layout, so the printed page can be
    // checked for words.
    pdftotext.start("pdftotext", {"-layout", shots + "/journal.pdf", "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("Журнал")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Times/GasOut")) << printed.toStdString();
    EXPECT_TRUE(printed.contains(RunTexts::LinkBack)) << printed.toStdString();
    view->close();
    // No error was shown at any point of the session.
    EXPECT_TRUE(errors.isEmpty()) << errors;
}
