// The instrument settings dialog driven offscreen by control name: what OK stores and refuses,
// the port list, and the data receiver's two buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "ModalDriver.h"
#include "analysis/Texts.h"
#include "app/SetupDlg.h"
#include "app/Texts.h"
#include "output/OutPut.h"
#include "settings/Autostart.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"
#include "support/Printers.h"
#include "support/ProgramDir.h"

namespace {

struct FakeReceiver : IDataReceiver {
    QStringList calls;
    bool sendResult = true;
    bool choiceResult = false;
    QString choice;
    void Setup(const QString& d) override { calls << "Setup " + d; }
    void Start() override { calls << "Start"; }
    void Clear() override { calls << "Clear"; }
    void Prepare(int, double) override { calls << "Prepare"; }
    void SetKind(int kind) override { calls << QStringLiteral("SetKind %1").arg(kind); }
    bool Send() override {
        calls << "Send";
        return sendResult;
    }
    void Stop() override { calls << "Stop"; }
    bool Choice(QString& text) override {
        calls << "Choice " + text;
        if (choiceResult)
            text = choice;
        return choiceResult;
    }
    std::optional<std::vector<TOldQueue>> oldQueues;
    long long dropResult = 0;
    std::optional<std::vector<TOldQueue>> OldQueues(const QString& text) override {
        calls << "OldQueues " + text;
        return oldQueues;
    }
    QString lastError;
    QString LastError() override {
        calls << "LastError";
        return lastError;
    }
    long long DropOldQueue(const QString& text, const QString& destination) override {
        calls << "DropOldQueue " + text + " " + destination;
        return dropResult;
    }
};

struct FakeEditor : ITimeWindowEditor {
    bool answer = true;
    int count = -1;
    bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int n) override {
        count = n;
        if (answer)
            records[0].WStart = 4321; // what an operator's edit would hand back
        return answer;
    }
};

class SetupDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        LoadSettings(defaults); // no file: the defaults
        dlg.ShowError = [this](const QString& t) { messages << t; };
        dlg.ShowInfo = [this](const QString& t) { messages << "Info " + t; };
        dlg.Ask = [this](const QString& t) {
            messages << "Ask " + t;
            return answer;
        };
        dlg.PortNames = [] { return QStringList{"/dev/ttyS0", "/dev/ttyUSB0"}; };
        dlg.Data() = defaults;
    }

    template <class T> T* child(const char* name) {
        T* w = dlg.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Opens the dialog, lets `act` change its controls, presses OK; true when it closed with OK.
    bool confirm(const std::function<void()>& act = {}) {
        run = WhenShown(dlg, [&] {
            if (act)
                act();
            Click(dlg, "bbOk");
        });
        return dlg.Execute();
    }
    void setText(const char* edit, const QString& text) { child<QLineEdit>(edit)->setText(text); }

    TTempProgramDir dir;
    THromoData defaults{};
    FakeReceiver receiver;
    FakeEditor editor;
    TSetupDlg dlg{receiver, editor};
    QStringList messages;
    bool answer = false;
    std::shared_ptr<TModalRun> run;
};

} // namespace

TEST_F(SetupDialog, OkWithoutChangesKeepsTheSettingsAndDerivesTheSamplePeriod) {
    dlg.Data().Steps = 200;
    QString frequency;
    ASSERT_TRUE(confirm([&] { frequency = child<QLineEdit>("eFilter")->text(); }));
    EXPECT_EQ(frequency, "5.40");
    EXPECT_TRUE(messages.isEmpty());
    THromoData expected = defaults;
    expected.Steps = 0;
    EXPECT_EQ(dlg.Data(), expected); // a maximum of 10000 stays, beyond the box's 8000
}

// Stored values the controls cannot show exactly come back as stored when the operator does not
// touch their control, and as typed when he does.
TEST_F(SetupDialog, ValuesTheControlsCannotShowExactlyAreKeptUnlessEdited) {
    THromoData stored = defaults;
    stored.Steps = 0;
    stored.Filter = 1999;        // shown as 5.40, which reads back as 2000
    stored.GasExChg = 0.123456f; // shown with three decimals
    stored.GasOut = 90500;       // shown in whole seconds
    stored.GasLoad = 1500;
    stored.RelaxTime = 2500;
    stored.Min = -9000; // beyond the boxes' -8000..8000
    stored.Max = 10000;
    stored.RangeOut = 12; // beyond the box's 10
    dlg.Data() = stored;
    ASSERT_TRUE(confirm());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(dlg.Data(), stored);

    // Edited, a control's value is taken; the others still keep theirs.
    dlg.Data() = stored;
    ASSERT_TRUE(confirm([&] {
        child<QSpinBox>("seMax")->setValue(70);
        child<QSpinBox>("seGasOut")->setValue(60);
        setText("eGasExChg", "0.25");
    }));
    THromoData expected = stored;
    expected.Max = 70;
    expected.GasOut = 60000;
    expected.GasExChg = 0.25f;
    EXPECT_EQ(dlg.Data(), expected);
}

// The settings file holds code page 1251: a port or directory name with other characters is
// refused with a message naming them, and nothing is handed back.
TEST_F(SetupDialog, NamesOutsideTheFilesCodePageAreRefused) {
    const struct {
        const char* control;
        QString text, bad;
    } cases[] = {
        {"cbSourse", QStringLiteral("/dev/ttyS\u2460"), QStringLiteral("\u2460")},
        {"ePost", QStringLiteral("/srv/\u4E2D\u6587/\u4E2D"), QStringLiteral("\u4E2D\u6587")},
        {"ePost", QStringLiteral("/srv/\U0001F600"), QStringLiteral("\U0001F600")}};
    for (const auto& c : cases) {
        messages.clear();
        dlg.Data() = defaults;
        EXPECT_FALSE(confirm([&] {
            if (QString(c.control) == "cbSourse")
                child<QComboBox>("cbSourse")->setEditText(c.text);
            else
                setText(c.control, c.text);
        }));
        EXPECT_TRUE(run->LeftOpen);
        EXPECT_EQ(messages, QStringList{AppTexts::NotInCodePage.arg(c.text, c.bad)});
    }
    // Cyrillic, "№" and "€" are in the code page.
    EXPECT_TRUE(confirm([&] { setText("ePost", QStringLiteral("/srv/почта №1 €")); }));
    EXPECT_EQ(dlg.Data().Net.Path, QStringLiteral("/srv/почта №1 €"));
}

TEST_F(SetupDialog, EveryControlStoresIntoItsField) {
    ASSERT_TRUE(confirm([&] {
        child<QComboBox>("cbSourse")->setEditText("/dev/ttyUSB0");
        child<QSpinBox>("seMin")->setValue(-3);
        child<QSpinBox>("seMax")->setValue(70);
        child<QSpinBox>("seGasLoad")->setValue(2);
        child<QSpinBox>("seGasOut")->setValue(130);
        child<QSpinBox>("seRelaxTime")->setValue(4);
        setText("eGasExChg", " 0.25 ");
        setText("eFilter", "2.7");
        child<QComboBox>("cbForce1")->setCurrentIndex(3);
        child<QComboBox>("cbForce2")->setCurrentIndex(8);
        child<QSpinBox>("seRangeIn")->setValue(5);
        child<QSpinBox>("seRangeOut")->setValue(10);
        setText("ePost", "/srv/mail");
        setText("ePassWord", "secret");
    }));
    const THromoData& d = dlg.Data();
    EXPECT_EQ(d.Sourse, "/dev/ttyUSB0");
    EXPECT_EQ(d.Min, -3);
    EXPECT_EQ(d.Max, 70);
    EXPECT_EQ(d.GasLoad, 2000);
    EXPECT_EQ(d.GasOut, 130000);
    EXPECT_EQ(d.RelaxTime, 4000);
    EXPECT_EQ(d.GasExChg, 0.25f);
    EXPECT_EQ(d.Filter, 4000);
    EXPECT_EQ(d.Force, (std::array<uint8_t, 3>{defaults.Force[0], 3, 8}));
    EXPECT_EQ(d.RangeIn, 5);
    EXPECT_EQ(d.RangeOut, 10);
    EXPECT_EQ(d.Net.Path, "/srv/mail");
    EXPECT_EQ(d.Net.PassWord, "secret");
}

TEST_F(SetupDialog, FrequencyBecomesTheDivisorInExtendedPrecision) {
    const std::pair<const char*, int> accepted[] = {
        {"5.4", 2000}, {" 5 .4", 2000}, {"568.4", 19}, {"2.7", 4000}};
    for (const auto& [text, filter] : accepted) {
        EXPECT_TRUE(confirm([&] { setText("eFilter", text); })) << text;
        EXPECT_EQ(dlg.Data().Filter, filter) << text;
    }
    EXPECT_TRUE(messages.isEmpty());
    QLocale::setDefault(QLocale(QLocale::Russian));
    dlg.Data().Filter = 100;
    QString shown;
    const bool ok = confirm([&] {
        shown = child<QLineEdit>("eFilter")->text();
        setText("eFilter", "5,4");
    });
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(ok);
    EXPECT_EQ(shown, "108,00");
    EXPECT_EQ(dlg.Data().Filter, 2000);
}

TEST_F(SetupDialog, ATextThatIsNotANumberOrOutOfRangeKeepsTheDialogOpenNamingIt) {
    const struct {
        const char* edit;
        const char* text;
    } cases[] = {{"eFilter", "2"},   {"eFilter", "abc"}, {"eFilter", "0"},     {"eFilter", "-5"},
                 {"eFilter", "600"}, {"eGasExChg", "x"}, {"eGasExChg", "1e40"}};
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_FALSE(confirm([&] { setText(c.edit, c.text); })) << c.text;
        EXPECT_TRUE(run->LeftOpen) << c.text;
        EXPECT_EQ(messages, QStringList{AnalysisTexts::NotANumber(c.text)}) << c.text;
    }
    EXPECT_EQ(messages.value(0), "Строка '1e40' не являеться числом\n\rили выходит за граници "
                                 "допустимых значений");
}

TEST_F(SetupDialog, AZeroDivisorShowsAnEmptyFrequencyAndOkAsksForOne) {
    dlg.Data().Multiplaer = 0;
    QString shown = "unset";
    EXPECT_FALSE(confirm([&] { shown = child<QLineEdit>("eFilter")->text(); }));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(messages, QStringList{AnalysisTexts::NotANumber("")});
}

TEST_F(SetupDialog, MinimumNotBelowMaximumIsRefused) {
    EXPECT_FALSE(confirm([&] {
        child<QSpinBox>("seMin")->setValue(5);
        child<QSpinBox>("seMax")->setValue(5);
    }));
    EXPECT_EQ(messages, QStringList{"Минимум не должен превышать максимум"});
}

TEST_F(SetupDialog, APathLongerThan255CharactersIsRefusedNotCut) {
    const QString cyrillic255(255, QChar(u'ж'));
    EXPECT_TRUE(confirm([&] { setText("ePost", cyrillic255); }));
    EXPECT_EQ(dlg.Data().Net.Path, cyrillic255);
    EXPECT_TRUE(messages.isEmpty());

    const QString tooLong = cyrillic255 + "x";
    EXPECT_FALSE(confirm([&] { setText("ePost", tooLong); }));
    EXPECT_EQ(messages, QStringList{SetupTexts::PathTooLong.arg(256)});
    EXPECT_EQ(dlg.Data().Net.Path, cyrillic255);
    receiver.calls.clear();
    messages.clear();
    run = WhenShown(dlg, [&] {
        setText("ePost", tooLong);
        Click(dlg, "bbTest");
        Click(dlg, "bbChoice");
    });
    dlg.Execute();
    EXPECT_TRUE(receiver.calls.isEmpty());
    EXPECT_EQ(messages, QStringList(2, SetupTexts::PathTooLong.arg(256)));
}

TEST_F(SetupDialog, PortTextShowsTheSettingEvenWhenNotListed) {
    for (const QStringList& ports : {QStringList{}, QStringList{"/dev/ttyS0", "/dev/ttyS1"}}) {
        dlg.PortNames = [ports] { return ports; };
        dlg.Data().Sourse = "/dev/ttyGONE";
        QString text;
        int count = -1;
        ASSERT_TRUE(confirm([&] {
            text = child<QComboBox>("cbSourse")->currentText();
            count = child<QComboBox>("cbSourse")->count();
        }));
        EXPECT_EQ(text, "/dev/ttyGONE");
        EXPECT_EQ(count, ports.size());
        EXPECT_EQ(dlg.Data().Sourse, "/dev/ttyGONE");
    }
}

// A failed test says why under its message, when the receiver can tell.
TEST_F(SetupDialog, FailedLinkTestShowsTheReceiversReason) {
    receiver.sendResult = false;
    const struct {
        const char* reason;
        const char* shown;
    } cases[] = {
        {"Каталог /typed/dir не существует", "Связи нет...\nКаталог /typed/dir не существует"},
        {"", "Связи нет..."},
        {"  \n ", "Связи нет..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        receiver.lastError = QString::fromUtf8(c.reason);
        messages.clear();
        run = WhenShown(dlg, [&] {
            setText("ePost", "/typed/dir");
            Click(dlg, "bbTest");
            Click(dlg, "bbCancel");
        });
        dlg.Execute();
        EXPECT_EQ(messages, QStringList{"Info " + QString::fromUtf8(c.shown)});
    }
}

TEST_F(SetupDialog, LinkTestUsesTheTypedDirectoryAndReportsTheOutcome) {
    for (const bool sent : {true, false}) {
        receiver.sendResult = sent;
        receiver.calls.clear();
        messages.clear();
        run = WhenShown(dlg, [&] {
            setText("ePost", "/typed/dir");
            Click(dlg, "bbTest");
            Click(dlg, "bbCancel");
        });
        EXPECT_FALSE(dlg.Execute());
        // Marked as a link test: a receiver keeps its composition, and waits for the answer.
        EXPECT_EQ(
            receiver.calls,
            (QStringList{"Setup /typed/dir", "Start", "Clear",
                         QStringLiteral("SetKind %1").arg(OUTPUT_KIND_LINKTEST), "Send"} +
             (sent ? QStringList{"Stop"} : QStringList{"LastError", "Stop"})));
        EXPECT_EQ(messages, QStringList{"Info " + QString(sent ? "Связь есть." : "Связи нет...")});
        EXPECT_EQ(dlg.Data().Net.Path, defaults.Net.Path);
    }
}

TEST_F(SetupDialog, ChoiceReplacesThePathOnlyWhenTheReceiverChose) {
    for (const bool chosen : {false, true}) {
        receiver.choiceResult = chosen;
        receiver.choice = "/chosen";
        receiver.calls.clear();
        QString after;
        run = WhenShown(dlg, [&] {
            setText("ePost", "/start");
            Click(dlg, "bbChoice");
            after = child<QLineEdit>("ePost")->text();
            Click(dlg, "bbCancel");
        });
        dlg.Execute();
        EXPECT_EQ(receiver.calls, QStringList{"Choice /start"});
        EXPECT_EQ(after, chosen ? "/chosen" : "/start");
    }
}

TEST_F(SetupDialog, IntervalsEditTheDialogsRecordOnlyOnOk) {
    dlg.Data().Count = 5;
    for (const bool answer : {false, true}) {
        editor.answer = answer;
        run = WhenShown(dlg, [&] {
            Click(dlg, "bbIntervals");
            Click(dlg, "bbCancel");
        });
        dlg.Execute();
        EXPECT_EQ(editor.count, 5);
        EXPECT_EQ(dlg.Data().TimeWindow[0].WStart, answer ? 4321 : defaults.TimeWindow[0].WStart);
    }
}

TEST_F(SetupDialog, CancelHandsNothingBack) {
    run = WhenShown(dlg, [&] {
        setText("ePost", "/elsewhere");
        child<QSpinBox>("seGasOut")->setValue(7);
        Click(dlg, "bbCancel");
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(dlg.Data(), defaults);
}

// "Старые очереди": cycles still queued for destinations the typed text no longer names are
// listed in a question and dropped only on yes, each for the destination as listed.
TEST_F(SetupDialog, OldQueuesAreDroppedOnlyWhenTheOperatorSaysYes) {
    const std::vector<TOldQueue> two = {{"/old/share", 12}, {"mqtt://10.0.0.9:1883/site/gc1", 3}};
    struct Case {
        const char* what;
        std::optional<std::vector<TOldQueue>> queues;
        bool answer;
        long long dropResult;
        QStringList calls; // after OldQueues
        QString lastMessage;
    };
    const Case cases[] = {
        {"cannot tell", std::nullopt, true, 0, {}, SetupTexts::OldQueuesUnknown},
        {"none", std::vector<TOldQueue>{}, true, 0, {}, "Info " + SetupTexts::NoOldQueues},
        {"no", two, false, 0, {}, {}},
        {"yes",
         two,
         true,
         5,
         {"DropOldQueue /typed /old/share", "DropOldQueue /typed mqtt://10.0.0.9:1883/site/gc1"},
         "Info " + SetupTexts::OldQueuesDropped.arg(10)},
        {"failed", two, true, -1, {"DropOldQueue /typed /old/share",
                                   "DropOldQueue /typed mqtt://10.0.0.9:1883/site/gc1"},
         SetupTexts::OldQueuesDropFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        receiver.oldQueues = c.queues;
        receiver.dropResult = c.dropResult;
        receiver.calls.clear();
        messages.clear();
        answer = c.answer;
        run = WhenShown(dlg, [&] {
            setText("ePost", "/typed");
            Click(dlg, "bbOldQueues");
            Click(dlg, "bbCancel");
        });
        EXPECT_FALSE(dlg.Execute());
        EXPECT_EQ(receiver.calls, QStringList{"OldQueues /typed"} + c.calls);
        if (c.queues && !c.queues->empty()) {
            ASSERT_FALSE(messages.isEmpty());
            EXPECT_TRUE(messages[0].startsWith("Ask "));
            EXPECT_TRUE(messages[0].contains("/old/share: 12")) << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains("mqtt://10.0.0.9:1883/site/gc1: 3"));
        }
        EXPECT_EQ(messages.value(c.queues && !c.queues->empty() ? 1 : 0), c.lastMessage);
        EXPECT_EQ(dlg.Data().Net.Path, defaults.Net.Path);
    }
}

// "Автозапуск циклического режима" and its delay show what Lumeq.Ini holds (off and 30 s when
// it holds nothing), go into its [Autostart] section on OK only, and the delay can be changed
// only while the autostart is on.
TEST_F(SetupDialog, AutostartShownFromTheFileAndSavedOnOkOnly) {
    bool checked = true;
    int delay = -1;
    bool delayEnabled = true;
    ASSERT_TRUE(confirm([&] {
        checked = child<QCheckBox>("cbAutostart")->isChecked();
        delay = child<QSpinBox>("seAutostartDelay")->value();
        delayEnabled = child<QSpinBox>("seAutostartDelay")->isEnabled();
        child<QCheckBox>("cbAutostart")->setChecked(true);
        child<QSpinBox>("seAutostartDelay")->setValue(5);
    }));
    EXPECT_FALSE(checked);
    EXPECT_EQ(delay, 30);
    EXPECT_FALSE(delayEnabled);
    EXPECT_EQ(LoadAutostart(), (TAutostart{true, 5}));

    run = WhenShown(dlg, [&] {
        checked = child<QCheckBox>("cbAutostart")->isChecked();
        delay = child<QSpinBox>("seAutostartDelay")->value();
        delayEnabled = child<QSpinBox>("seAutostartDelay")->isEnabled();
        child<QCheckBox>("cbAutostart")->setChecked(false);
        Click(dlg, "bbCancel");
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_TRUE(checked);
    EXPECT_EQ(delay, 5);
    EXPECT_TRUE(delayEnabled);
    EXPECT_EQ(LoadAutostart(), (TAutostart{true, 5}));
}
