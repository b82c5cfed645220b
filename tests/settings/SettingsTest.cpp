// The settings file: defaults, the classic INI behaviour, code page 1251, the sealed password
// and replacing the file safely.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

#include "settings/Autostart.h"
#include "settings/IniFile.h"
#include "settings/PasswordCrypt.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "settings/SettingsError.h"
#include "support/Printers.h"
#include "support/ProgramDir.h"
#include "support/TestChild.h"

namespace {
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A key of this test's own: other test programs use theirs at the same time.
        SetPasswordKeyFileForTests(dir.filePath(QStringLiteral("config/password.key")));
    }
    void TearDown() override { SetPasswordKeyFileForTests(QString()); }

    void write(const QString& text) {
        QFile f(SettingsFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringEncoder("windows-1251").encode(text));
    }
    QByteArray bytes() {
        QFile f(SettingsFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString text() { return QStringDecoder("windows-1251").decode(bytes()); }
    THromoData load() {
        THromoData d{};
        LoadSettings(d);
        return d;
    }

    TTempProgramDir dir;
};
} // namespace

TEST_F(SettingsFile, EmptyFileGivesTheDefaults) {
    const THromoData d = load();
    EXPECT_EQ(d.Count, 7);
    EXPECT_EQ(d.CalibrCount, 2);
    for (int n = 0; n < 7; ++n) {
        const auto& w = d.TimeWindow[n];
        EXPECT_EQ(w.Name, QStringLiteral("Газ N %1").arg(n));
        EXPECT_EQ(w.WStart, n * 3000);
        EXPECT_EQ(w.WStop, n * 3000 + 1000);
        EXPECT_EQ(w.Channel, 0);
        EXPECT_EQ(w.SensorID, -1);
        EXPECT_EQ(QStringLiteral("$%1").arg(uint32_t(w.Color), 8, 16, QLatin1Char('0')).toUpper(),
                  DefaultColorText(n));
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(d.Calibr[n][k].A, 1.0);
            EXPECT_EQ(d.Calibr[n][k].B, 0.0);
            EXPECT_EQ(d.Calibr[n][k].RightSide, 0);
        }
    }
    EXPECT_EQ(d.GasOut, 120000);
    EXPECT_EQ(d.GasLoad, 1000);
    EXPECT_EQ(d.RelaxTime, 1000);
    EXPECT_EQ(d.TimeOut, 30000);
    EXPECT_EQ(d.Steps, 200);
    EXPECT_EQ(d.GasExChg, 0.5f);
    EXPECT_EQ(d.Filter, 2000);
    EXPECT_EQ(d.QuartzHertz, 11059200);
    EXPECT_EQ(d.Multiplaer, 8);
    EXPECT_EQ(d.Min, 1.0);
    EXPECT_EQ(d.Max, 10000.0);
    EXPECT_EQ(d.Sourse, QStringLiteral("COM1"));
    EXPECT_EQ(d.Net.Path, QStringLiteral("C:\\"));
    EXPECT_TRUE(d.Net.PassWord.isEmpty());
    EXPECT_EQ(d.Force[1], 0);
}

TEST(SettingsConversions, DefaultColoursAndHex) {
    const char* expected[16] = {"$007F0000", "$00007F00", "$0000007F", "$007FFE00",
                                "$0000FE00", "$0000FE7F", "$007F00FE", "$00007FFE",
                                "$000000FE", "$00FF7D00", "$00FF7D00", "$00FF7D7F",
                                "$007F7D00", "$00017D00", "$00017D7F", "$007F7DFE"};
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(DefaultColorText(n), QLatin1String(expected[n])) << n;
    EXPECT_EQ(HexToInt(QStringLiteral(" $0000FF ")), 0xFF);
    EXPECT_EQ(HexToInt(QStringLiteral("0000FF")), 0xFF);
    EXPECT_THROW(HexToInt(QStringLiteral("red")), TSettingsError);
    EXPECT_EQ(SingleBits(1.0f), 1065353216);
    EXPECT_EQ(SingleBits(0.5f), 1056964608);
    EXPECT_EQ(SingleBits(int32_t(1056964608)), 0.5f);
    int v = 0;
    EXPECT_TRUE(TIniFile::ParseInteger(QStringLiteral("0x1F"), v));
    EXPECT_EQ(v, 31);
    EXPECT_TRUE(TIniFile::ParseInteger(QStringLiteral("$FFFFFFFF"), v));
    EXPECT_EQ(v, -1);
    EXPECT_FALSE(TIniFile::ParseInteger(QStringLiteral("12a"), v));
    EXPECT_FALSE(TIniFile::ParseInteger(QStringLiteral("99999999999"), v));
}

TEST(SettingsVersion, CaptionFromTheVersionBlock) {
    const TVersionBlock beta{2, 3, 4, 5, 0x22};
    EXPECT_EQ(VersionText(&beta), QStringLiteral("2.34 beta  special build"));
    const TVersionBlock debug{1, 0, 7, 0, 0x1};
    EXPECT_EQ(VersionText(&debug), QStringLiteral("1.07 [debug version] "));
    EXPECT_EQ(VersionText(nullptr), QStringLiteral("1.0"));
}

// The build's own version block, as the build system states it, not the "1.0" of no block.
TEST(SettingsVersion, ProgramCaptionComesFromItsOwnVersionBlock) {
    const TVersionBlock own{KESTROLA_TEST_VERSION_MAJOR, KESTROLA_TEST_VERSION_MINOR,
                            KESTROLA_TEST_VERSION_PATCH, 0, KESTROLA_TEST_FILE_FLAGS};
    EXPECT_EQ(VersionText(), VersionText(&own));
    EXPECT_TRUE(VersionText().startsWith(QStringLiteral("%1.%2%3")
                                             .arg(KESTROLA_TEST_VERSION_MAJOR)
                                             .arg(KESTROLA_TEST_VERSION_MINOR)
                                             .arg(KESTROLA_TEST_VERSION_PATCH)));
}

TEST(SettingsRecord, SamplePeriodFromTheConverter) {
    THromoData d{};
    d.Filter = 2000;
    d.Multiplaer = 8;
    d.QuartzHertz = 11059200;
    EXPECT_DOUBLE_EQ(SamplePeriod(d), 2048000000.0 / 11059200.0);
    EXPECT_NEAR(AdcRate(d), 5.4, 1e-12);
    d.Steps = 200;
    EXPECT_EQ(SamplePeriod(d), 200.0);
}

// The file-format cases: each row writes a file, loads it and checks one behaviour.
TEST_F(SettingsFile, FileCases) {
    write(QStringLiteral("[TimeWindow 0]\nChannel=5\n"));
    EXPECT_EQ(load().TimeWindow[0].Name, QStringLiteral("Газ(2) N"));

    write(QStringLiteral("[Times]\nTimeOutInSec=0\n"));
    EXPECT_EQ(load().TimeOut, 0);

    write(QStringLiteral(
        "[Main]\nCount=2\n[TimeWindow 0]\nColor=$0000FF\n[TimeWindow 1]\ncolor=0000FF\n"));
    THromoData d = load();
    EXPECT_EQ(d.TimeWindow[0].Color, 0xFF);
    EXPECT_EQ(d.TimeWindow[1].Color, 0xFF); // keys match without regard to case

    write(QStringLiteral("[Main]\nCount=1\n[TimeWindow 0]\nName=%1\n")
              .arg(QString(300, QLatin1Char('x'))));
    EXPECT_EQ(load().TimeWindow[0].Name.size(), 255);
}

TEST_F(SettingsFile, LegacyGainKeySeedsChannelOneAndSurvivesSave) {
    write(QStringLiteral("[DAc]\nForce=3\n"));
    THromoData d = load();
    EXPECT_EQ(d.Force[1], 4);
    SaveSettings(d);
    TIniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadInteger("DAc", "Force", -9), 3);
    EXPECT_EQ(ini.ReadInteger("DAc", "Force0", -9), 0);
    EXPECT_EQ(ini.ReadInteger("DAc", "Force1", -9), 4);
    EXPECT_EQ(ini.ReadInteger("DAc", "Force2", -9), 0);
}

TEST_F(SettingsFile, SaveRoundsCoefficientsToSingleAndTimeOutToSeconds) {
    THromoData d = load();
    d.Calibr[0][0].A = 0.1;
    d.TimeOut = 45500;
    SaveSettings(d);
    const THromoData r = load();
    EXPECT_EQ(r.Calibr[0][0].A, static_cast<double>(0.1f));
    EXPECT_NE(r.Calibr[0][0].A, 0.1);
    EXPECT_EQ(r.TimeOut, 45000);
    EXPECT_TRUE(text().contains(QStringLiteral("TimeOutInSec=45\r\n")));
    EXPECT_TRUE(text().contains(QStringLiteral("A0=%1\r\n").arg(SingleBits(0.1f))));
}

TEST_F(SettingsFile, SaveKeepsWhatItDoesNotWriteInPlace) {
    write(
        QStringLiteral("; operator notes\n[Main]\nCount=7\nOperator=Иванов\n[Internal]\nGas0=12,5\n"
                       "[TimeWindow 0]\nSensorID=42\nBeforeInc=1\n"
                       "[TimeWindow 3]\nName=Метан\n[TimeWindow 6]\nWStart=77\n[Custom]\nA=b\n"));
    THromoData d = load();
    d.Count = 3;
    d.TimeWindow[0].Name = QStringLiteral("Азот");
    SaveSettings(d);
    const QString t = text();
    // Untouched entries stay where they were; new sections follow in the order written.
    EXPECT_TRUE(t.startsWith(
        QStringLiteral("; operator notes\r\n[Main]\r\nCount=3\r\nOperator=Иванов\r\n")));
    EXPECT_TRUE(t.contains(QStringLiteral(
        "[Internal]\r\nGas0=12,5\r\n[TimeWindow 0]\r\nSensorID=42\r\nBeforeInc=1\r\n")));
    EXPECT_TRUE(t.contains(QStringLiteral(
        "[TimeWindow 3]\r\nName=Метан\r\n[TimeWindow 6]\r\nWStart=77\r\n[Custom]\r\nA=b\r\n")));
    EXPECT_LT(t.indexOf(QStringLiteral("[Custom]")), t.indexOf(QStringLiteral("[DAc]")));
    EXPECT_LT(t.indexOf(QStringLiteral("[DAc]")), t.indexOf(QStringLiteral("[TimeWindow 1]")));
    EXPECT_LT(t.indexOf(QStringLiteral("[TimeWindow 2]")), t.indexOf(QStringLiteral("[Times]")));
    EXPECT_EQ(ReadInternal(QStringLiteral("gas0")), QStringLiteral("12,5"));
    // Cyrillic text is stored in code page 1251 and reads back.
    EXPECT_TRUE(bytes().contains(QByteArray("Name=\xC0\xE7\xEE\xF2")));
    EXPECT_EQ(load().TimeWindow[0].Name, QStringLiteral("Азот"));
}

TEST_F(SettingsFile, PasswordIsSealedAndOlderPlainEntriesLoad) {
    THromoData d = load();
    d.Net.PassWord = QStringLiteral("s3cret-Пароль");
    SaveSettings(d);
    EXPECT_FALSE(text().contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(bytes().contains("s3cret"));
    EXPECT_EQ(load().Net.PassWord, d.Net.PassWord);
    EXPECT_EQ(QFile(PasswordKeyFile()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    write(QStringLiteral("[Main]\nPassWord=plain-old\n"));
    EXPECT_EQ(load().Net.PassWord, QStringLiteral("plain-old"));

    // A damaged sealed entry gives no password and a warning that does not show it.
    write(QStringLiteral(
        "[Main]\nPassWord=sealed:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n"));
    THromoData r{};
    QStringList warnings;
    LoadSettings(r, &warnings);
    EXPECT_TRUE(r.Net.PassWord.isEmpty());
    EXPECT_EQ(warnings.size(), 1);
}

// Each file holds values the record cannot take: each is clamped to what it can, with one
// message per value, and what is clamped survives a save unchanged.
TEST_F(SettingsFile, ValuesBeyondTheRecordAreClampedReportedOnceAndSurviveASave) {
    struct Case {
        const char* file;
        int warnings;
        std::function<void(const THromoData&)> check;
    };
    const Case cases[] = {
        {"[Main]\nCount=20\nCalibrCount=17\n[DAc]\nForce1=300\nFilter=70000\n", 4,
         [](const THromoData& d) {
             EXPECT_EQ(d.Count, 16);
             EXPECT_EQ(d.CalibrCount, 16);
             EXPECT_EQ(d.Force[1], 255);
             EXPECT_EQ(d.Filter, 65535);
             EXPECT_EQ(d.TimeWindow[15].Name, QStringLiteral("Газ N 15"));
         }},
        // The legacy gain key counts from -1: its largest value must not overflow on the way.
        {"[DAc]\nForce=2147483647\n", 1, [](const THromoData& d) { EXPECT_EQ(d.Force[1], 255); }},
        {"[DAc]\nForce=-2147483648\n", 1, [](const THromoData& d) { EXPECT_EQ(d.Force[1], 0); }},
        // Seconds that do not fit the record's milliseconds.
        {"[Times]\nTimeOutInSec=3000000\n", 1,
         [](const THromoData& d) { EXPECT_EQ(d.TimeOut, 2147483000); }},
        {"[Times]\nTimeOutInSec=-2147483648\n", 1,
         [](const THromoData& d) { EXPECT_EQ(d.TimeOut, -2147483000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(QString::fromUtf8(c.file));
        THromoData d{};
        QStringList warnings;
        LoadSettings(d, &warnings);
        EXPECT_EQ(warnings.size(), c.warnings) << warnings;
        c.check(d);
        SaveSettings(d);
        THromoData again{};
        QStringList none;
        LoadSettings(again, &none);
        EXPECT_EQ(none, QStringList());
        again.CalibrTime = d.CalibrTime;
        EXPECT_TRUE(again == d);
    }
}

// Chart limits typed far outside what the file's integers hold are clamped on the way out.
TEST_F(SettingsFile, ChartLimitsBeyondTheFileAreClampedWhenSaved) {
    THromoData d = load();
    d.Min = -1e300;
    d.Max = 1e20;
    QStringList warnings;
    SaveSettings(d, &warnings);
    EXPECT_EQ(warnings.size(), 2) << warnings;
    const THromoData r = load();
    EXPECT_EQ(r.Min, -2147483648.0);
    EXPECT_EQ(r.Max, 2147483647.0);
    d.Max = std::numeric_limits<double>::quiet_NaN();
    warnings.clear();
    SaveSettings(d, &warnings);
    EXPECT_EQ(warnings.size(), 2) << warnings;
    EXPECT_EQ(load().Max, 10000.0); // nothing to clamp to: the default
}

// A colour that is not hexadecimal costs that component its colour only: it gets its default,
// the rest of the file loads, and one message names the section and the text.
TEST_F(SettingsFile, BadColourGetsTheDefaultAndLoadingGoesOn) {
    write(QStringLiteral("[Main]\nCount=3\nSourse=/dev/ttyS3\n[TimeWindow 0]\nName=Метан\n"
                         "[TimeWindow 1]\nColor=зелёный\nWStart=500\nA0=1056964608\n"
                         "[TimeWindow 2]\nName=Этан\nColor=00FF00\n[Times]\nGasOut=60000\n"));
    THromoData d{};
    QStringList warnings;
    ASSERT_NO_THROW(LoadSettings(d, &warnings));
    ASSERT_EQ(warnings.size(), 1) << warnings;
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("TimeWindow 1"))) << warnings;
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("зелёный"))) << warnings;
    EXPECT_EQ(d.Sourse, QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(d.TimeWindow[1].Color, HexToInt(DefaultColorText(1)));
    EXPECT_EQ(d.TimeWindow[1].WStart, 500);
    EXPECT_EQ(d.TimeWindow[1].SensorID, -1);
    EXPECT_EQ(d.Calibr[1][0].A, 0.5);
    EXPECT_EQ(d.TimeWindow[2].Name, QStringLiteral("Этан"));
    EXPECT_EQ(d.TimeWindow[2].Color, 0x00FF00);
    EXPECT_EQ(d.GasOut, 60000);
    // Without a list to report to, loading still goes on.
    THromoData quiet{};
    ASSERT_NO_THROW(LoadSettings(quiet));
    EXPECT_TRUE(quiet == d) << "the same record with or without messages";
}

// A file that exists but cannot be read loads as a missing file does, says which file and why,
// and is replaced only when the operator has confirmed settings.
TEST_F(SettingsFile, UnreadableFileGivesTheDefaultsAndIsNotSavedOverUnasked) {
    const THromoData missing = load();
    ASSERT_TRUE(QDir().mkdir(SettingsFileName())); // exists, and no file can be read from it
    THromoData d{};
    QStringList warnings;
    LoadSettings(d, &warnings);
    ASSERT_EQ(warnings.size(), 1) << warnings;
    EXPECT_TRUE(warnings[0].contains(SettingsFileName())) << warnings;
    d.CalibrTime = missing.CalibrTime;
    EXPECT_TRUE(d == missing);
    EXPECT_THROW(SaveSettings(d), TSettingsError);
    EXPECT_THROW(SaveWindows(d), TSettingsError);
    EXPECT_TRUE(QFileInfo(SettingsFileName()).isDir());
}

// The same with a real file the program may write but not read (run as a plain user), so that
// the confirmed save can replace it.
TEST_F(SettingsFile, UnreadableFileIsReplacedByConfirmedSettings) {
    write(QStringLiteral("[Main]\nCount=5\n"));
    QProcess child;
    StartTestChild(child, QStringLiteral("unreadable-settings"), {dir.path()});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0)
        << out.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_EQ(out, QStringLiteral("defaults kept replaced\n"));
    QFile::setPermissions(SettingsFileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(load().Count, 2);
}

// The password key is needed only to seal a new password: a missing or damaged key, or one
// that cannot be made, never stops the other settings from being saved, and an unchanged
// password keeps its sealed text as it was.
TEST_F(SettingsFile, PasswordKeyTroubleNeverStopsTheOtherSettings) {
    THromoData d = load();
    d.Net.PassWord = QStringLiteral("пароль");
    SaveSettings(d);
    const QString sealed = TIniFile(SettingsFileName()).ReadString("Main", "PassWord", {});
    ASSERT_TRUE(sealed.startsWith(QStringLiteral("sealed:")));
    QFile keyFile(PasswordKeyFile());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    keyFile.close();

    // Damaged key: the password does not open, the rest saves, the sealed text stays.
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keyFile.write("bad");
    keyFile.close();
    THromoData r{};
    QStringList warnings;
    LoadSettings(r, &warnings);
    EXPECT_TRUE(r.Net.PassWord.isEmpty());
    r.GasOut = 90000;
    warnings.clear();
    SaveSettings(r, &warnings);
    EXPECT_EQ(warnings, QStringList());
    EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("Main", "PassWord", {}), sealed);
    EXPECT_EQ(load().GasOut, 90000);

    // A changed password with a key that cannot be made: reported by the key's name, the old
    // sealed text kept, everything else saved.
    ASSERT_TRUE(keyFile.remove());
    ASSERT_TRUE(QDir().mkdir(PasswordKeyFile()));
    r.Net.PassWord = QStringLiteral("новый");
    r.GasOut = 80000;
    SaveSettings(r, &warnings);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(PasswordKeyFile())) << warnings;
    EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("Main", "PassWord", {}), sealed);
    EXPECT_FALSE(text().contains(QStringLiteral("новый")));
    EXPECT_EQ(load().GasOut, 80000);
    // Without a list the caller hears of it as an error, after the rest was saved.
    r.GasOut = 70000;
    EXPECT_THROW(SaveSettings(r), TSettingsError);
    EXPECT_EQ(load().GasOut, 70000);

    // With the key back, the old password opens again.
    ASSERT_TRUE(QDir().rmdir(PasswordKeyFile()));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(key);
    keyFile.close();
    EXPECT_EQ(load().Net.PassWord, QStringLiteral("пароль"));
}

// Lines the program does not write keep their text and place: duplicate keys, repeated
// sections and lines it cannot make sense of.
TEST_F(SettingsFile, SaveKeepsDuplicatesRepeatedSectionsAndOddLines) {
    write(QStringLiteral("[Main]\nCount=1\nOperator=A\nOperator=B\n  =x\nNote = spaced \n"
                         "[Custom]\nK=1\n[Main]\nExtra=2\nCount=9\n"));
    THromoData d = load();
    EXPECT_EQ(d.Count, 1); // the first of duplicates is the one read
    EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("Main", "Extra", {}), QStringLiteral("2"));
    SaveSettings(d);
    const QString t = text();
    EXPECT_TRUE(t.startsWith(QStringLiteral(
        "[Main]\r\nCount=1\r\nOperator=A\r\nOperator=B\r\n  =x\r\nNote = spaced \r\n")))
        << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("[Custom]\r\nK=1\r\n[Main]\r\nExtra=2\r\nCount=9\r\n")))
        << t.toStdString();
    EXPECT_EQ(load().Count, 1);
}

// Day counts far outside the calendar (a chart's date-time scale reaches them) give no time.
TEST(SettingsDateTime, OutOfRangeDayCountsGiveNoTime) {
    for (const double t :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 9.3e18,
          -9.3e18, 1e300, 3.0e6, -7.0e5}) {
        EXPECT_FALSE(FromDateTime(t).isValid()) << t;
    }
    EXPECT_EQ(FromDateTime(2958465.5), QDateTime(QDate(9999, 12, 31), QTime(12, 0)));
    EXPECT_EQ(FromDateTime(-693593.5), QDateTime(QDate(1, 1, 1), QTime(12, 0)));
    EXPECT_EQ(FromDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}

TEST_F(SettingsFile, CalibrationTimeRoundTripsAndWindowsSaveAlone) {
    THromoData d = load();
    d.CalibrTime = ToDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    d.TimeWindow[2].WStop = 12345;
    d.GasOut = 1; // not a window field: SaveWindows leaves it out
    SaveWindows(d);
    const THromoData r = load();
    EXPECT_EQ(FromDateTime(r.CalibrTime), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(r.TimeWindow[2].WStop, 12345);
    EXPECT_EQ(r.GasOut, 120000);
}

// A calibration time is never made up: none in the file, or one that does not read, stays
// "none" (0) and is not written; one that reads keeps the file's text, and a new one is written
// in the form the file already uses (ISO 8601 or the system's).
TEST_F(SettingsFile, CalibrationTimeIsNeverInventedAndKeepsTheFilesForm) {
    const auto calibrLine = [this] {
        const QStringList lines = text().split(QRegularExpression(QStringLiteral("\r?\n")));
        const QStringList found = lines.filter(QStringLiteral("CalibrTime="));
        return found.isEmpty() ? QString() : found.first();
    };
    const TDateTime march = ToDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    const struct {
        const char* stored;  // the file's text, null for no key
        TDateTime read;      // what loads
        const char* written; // the line after saving a new time, in the file's form
    } cases[] = {
        {nullptr, 0, nullptr},
        {"вчера", 0, nullptr},
        {"2025-11-02T08:30:00", ToDateTime(QDateTime(QDate(2025, 11, 2), QTime(8, 30))),
         "CalibrTime=2026-03-04T05:06:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no key");
        write(c.stored ? QStringLiteral("[Main]\nCalibrTime=%1\n").arg(QString::fromUtf8(c.stored))
                       : QStringLiteral("[Main]\nCount=2\n"));
        THromoData d = load();
        EXPECT_EQ(d.CalibrTime, c.read);
        // Saving what was loaded ("Настр." then OK) leaves the line as it was.
        const QString before = calibrLine();
        SaveSettings(d);
        EXPECT_EQ(calibrLine(), before);
        SaveWindows(d);
        EXPECT_EQ(calibrLine(), before);
        if (c.written) {
            d.CalibrTime = march;
            SaveSettings(d);
            EXPECT_EQ(calibrLine(), QString::fromUtf8(c.written));
            EXPECT_EQ(load().CalibrTime, march);
        }
    }
    // The system's own form is read and written back in that form.
    write(QStringLiteral("[Main]\nCount=2\n"));
    THromoData d = load();
    d.CalibrTime = march;
    SaveSettings(d);
    const QString systemLine = calibrLine();
    EXPECT_FALSE(systemLine.section('=', 1).contains(QLatin1Char('T'))) << systemLine.toStdString();
    EXPECT_EQ(load().CalibrTime, march);
    d.CalibrTime = march + 1;
    SaveSettings(d);
    EXPECT_EQ(FromDateTime(load().CalibrTime), QDateTime(QDate(2026, 3, 5), QTime(5, 6, 7)));
    EXPECT_FALSE(calibrLine().section('=', 1).contains(QLatin1Char('T')));
}

// A calibration time written under one locale reads under another: the system's form first,
// then ISO 8601, then the usual short forms; a text none of them reads stays "none".
TEST_F(SettingsFile, CalibrationTimeReadsUnderAnotherLocale) {
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    const QDateTime when(QDate(2026, 12, 17), QTime(5, 56, 56));
    const char* locales[] = {"ru_RU", "en_US", "de_DE", "C"};
    for (const char* writer : locales)
        for (const char* reader : locales) {
            SCOPED_TRACE(std::string(writer) + " -> " + reader);
            QLocale::setDefault(QLocale(QString::fromLatin1(writer)));
            write(QStringLiteral("[Main]\nCount=2\n"));
            THromoData d = load();
            d.CalibrTime = ToDateTime(when);
            SaveSettings(d);
            QLocale::setDefault(QLocale(QString::fromLatin1(reader)));
            EXPECT_EQ(FromDateTime(load().CalibrTime).toString(Qt::ISODate).toStdString(),
                      when.toString(Qt::ISODate).toStdString())
                << text().toStdString();
        }

    QLocale::setDefault(QLocale::c());
    const QDateTime minute(QDate(2026, 12, 17), QTime(5, 56));
    const QDateTime evening(QDate(2026, 12, 17), QTime(17, 56, 56));
    const struct {
        const char* stored;
        QDateTime read; // invalid: not a time
    } cases[] = {
        {"17.12.2026 05:56:56", when},
        {"17.12.2026 05:56", minute},
        {"12/17/2026 05:56:56", when},
        {"12/17/2026 05:56", minute},
        {"12/17/2026 5:56:56 PM", evening},
        {"12/17/2026 5:56 AM", minute},
        {"2026-12-17 05:56:56", when},
        {"2026-12-17 05:56", minute},
        {"2026-12-17T05:56:56", when},
        {" 17.12.2026 05:56:56 ", when},
        {"32.12.2026 05:56:56", {}},
        {"17/12/2026 05:56:56", {}}, // day first with slashes: not one of the forms
        {"2026-12-17 25:00:00", {}},
        {"17.12.2026 05:56:56 и ещё", {}},
        {"17.12.2026", {}},
        {"05:56:56", {}},
        {"вчера", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        write(QStringLiteral("[Main]\nCalibrTime=%1\n").arg(QString::fromUtf8(c.stored)));
        const THromoData d = load();
        if (c.read.isValid()) {
            EXPECT_EQ(FromDateTime(d.CalibrTime).toString(Qt::ISODate).toStdString(),
                      c.read.toString(Qt::ISODate).toStdString());
        } else {
            EXPECT_EQ(d.CalibrTime, 0);
        }
        // Saving what was loaded keeps the file's text.
        SaveSettings(d);
        EXPECT_TRUE(
            text().contains(QStringLiteral("CalibrTime=%1").arg(QString::fromUtf8(c.stored))))
            << text().toStdString();
    }
}

// A process killed after the new text is written but before it replaces the file leaves the
// old file whole.
TEST_F(SettingsFile, KilledWhileSavingLeavesTheOldFile) {
    write(QStringLiteral("[Main]\nCount=5\n"));
    const QByteArray before = bytes();
    QProcess child;
    StartTestChild(child, QStringLiteral("save-and-die"), {dir.path()});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
        << child.readAllStandardError().toStdString();
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(load().Count, 5);
}

namespace {
// Loads the settings of the directory given, changes them and dies as the new text is about
// to replace the old file.
int saveAndDie(const QStringList& args) {
    if (args.isEmpty())
        return 2;
    SetProgramDirForTests(args[0]);
    TIniFile::BeforeReplaceForTests = [] { raise(SIGKILL); };
    THromoData d{};
    LoadSettings(d);
    d.Count = 3;
    SaveSettings(d);
    return 3; // the save went through: the test fails on the exit status
}
const TTestChild kSaveAndDie("save-and-die", &saveAndDie);

// Makes the settings file write-only for this process (dropping to a plain user when run as
// root, whom permissions do not stop), then loads, tries an unasked save and a confirmed one.
int unreadableSettings(const QStringList& args) {
    if (args.isEmpty())
        return 2;
    SetProgramDirForTests(args[0]);
    QFile::setPermissions(args[0], QFileDevice::Permissions(0x7777));
    if (::geteuid() == 0) {
        if (::chown(QFile::encodeName(SettingsFileName()).constData(), 65534, 65534) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 4;
    }
    // Exits without the leak check, which cannot run after setuid.
    const auto finish = [](int code) {
        std::fflush(stdout);
        _exit(code);
    };
    QFile::setPermissions(SettingsFileName(), QFileDevice::WriteOwner);
    THromoData d{};
    QStringList warnings;
    LoadSettings(d, &warnings);
    if (d.Count != 7 || warnings.size() != 1)
        finish(5);
    std::printf("defaults");
    try {
        SaveSettings(d);
        finish(6);
    } catch (const TSettingsError&) {
        std::printf(" kept");
    }
    d.Count = 2;
    try {
        SaveSettings(d, nullptr, TUnreadableFile::Replace);
    } catch (const TSettingsError&) {
        finish(7);
    }
    std::printf(" replaced\n");
    finish(0);
    return 0;
}
const TTestChild kUnreadableSettings("unreadable-settings", &unreadableSettings);
} // namespace

// [Autostart]: off with a 30 s countdown when absent; a value that does not read, or lies
// outside its range, keeps its default and is named; saving keeps every other line.
TEST_F(SettingsFile, Autostart_ReadWithDefaultsAndSavedBesideTheRest) {
    struct Case {
        const char* section;
        TAutostart expected;
        int warnings;
    };
    const Case cases[] = {
        {"", {false, 30}, 0},
        {"[Autostart]\nCyclic=1\nDelaySec=5\n", {true, 5}, 0},
        {"[autostart]\ncyclic=1\ndelaysec=0\n", {true, 0}, 0},
        {"[Autostart]\nCyclic=yes\nDelaySec=-1\n", {false, 30}, 2},
        {"[Autostart]\nCyclic=2\nDelaySec=3601\n", {false, 30}, 2},
        {"[Autostart]\nCyclic=1\nDelaySec=\n", {true, 30}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        write(QStringLiteral("[Main]\nSourse=ttyS0\n") + QString::fromUtf8(c.section));
        QStringList warnings;
        EXPECT_EQ(LoadAutostart(&warnings), c.expected);
        EXPECT_EQ(warnings.size(), c.warnings) << warnings.join('\n').toStdString();
    }
    write(QStringLiteral("[Main]\nSourse=ttyS0\n; kept\n"));
    SaveAutostart({true, 120});
    EXPECT_EQ(LoadAutostart(), (TAutostart{true, 120}));
    EXPECT_TRUE(text().contains("; kept")) << text().toStdString();
    EXPECT_EQ(load().Sourse, "ttyS0");
}

// Every key a save changes is told with its old and new value, the coefficients as numbers; a
// password only as changed; a key saved unchanged not at all.
TEST_F(SettingsFile, ASaveTellsEachChangedKeyWithItsOldAndNewValue) {
    std::vector<std::array<QString, 3>> told;
    SetSettingsChangeListener([&](const QString& object, const QString& o, const QString& n) {
        told.push_back({object, o, n});
    });
    auto guard = qScopeGuard([] { SetSettingsChangeListener({}); });
    THromoData d = load();
    SaveSettings(d);
    told.clear();
    SaveSettings(d);
    EXPECT_TRUE(told.empty()) << told.size();

    d.GasOut = 90000;
    d.Net.PassWord = QStringLiteral("secret");
    d.Calibr[2][1].A = 1.25;
    d.TimeWindow[0].Name = QStringLiteral("Метан");
    SaveSettings(d);
    auto find = [&](const QString& object) -> std::array<QString, 3> {
        for (const auto& t : told)
            if (t[0].compare(object, Qt::CaseInsensitive) == 0)
                return t;
        return {};
    };
    EXPECT_EQ(told.size(), 4u);
    EXPECT_EQ(find("Times/GasOut")[1], QStringLiteral("120000"));
    EXPECT_EQ(find("Times/GasOut")[2], QStringLiteral("90000"));
    EXPECT_EQ(find("TimeWindow 2/A1")[1], QStringLiteral("1"));
    EXPECT_EQ(find("TimeWindow 2/A1")[2], QStringLiteral("1.25"));
    EXPECT_EQ(find("TimeWindow 0/Name")[2], QStringLiteral("Метан"));
    const auto password = find("Main/PassWord");
    EXPECT_EQ(password[2], QStringLiteral("изменён"));
    for (const auto& t : told)
        EXPECT_FALSE(t[1].contains("secret") || t[2].contains("secret")) << t[0].toStdString();

    told.clear();
    d.TimeWindow[1].WStart += 500;
    SaveWindows(d);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0][2], QString::number(d.TimeWindow[1].WStart));
}
