// Exports of archived cycles: CSV as a Russian and an English spreadsheet read it, the ANDI
// netCDF file as Debian's ncdump reads it, and the command-line exporter reading the database
// while a run writes to it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <netcdf.h>

#include "archive/Export.h"
#include "settings/Settings.h"
#include "storage/Averages.h"
#include "storage/Journal.h"
#include "support/ProgramDir.h"
#include "support/ArchiveRun.h"

using namespace archive_test;

namespace {

// A run of three cycles at the demo settings, stored in a temporary program directory.
class ExportTest : public ::testing::Test {
protected:
    // Each test starts from three stored cycles, so the lists, the day's compositions and the
    // signals always have at least three entries to check against.
    void SetUp() override {
        r = std::make_unique<TArchiveRun>(DemoSettings());
        r->Start(DemoSettings());
        for (int i = 0; i < 3; ++i)
            Cycle();
    }
    // Feeds one whole cycle: GasOut divided by the sample period, plus one, so both the first
    // sample at zero and the last at GasOut are sent. The shared `rng` makes each cycle's lines
    // differ while a run stays repeatable. The start is read back from the run only after the
    // feed, so `starts` holds the cycles in the order they were stored.
    void Cycle() {
        const THromoData d = DemoSettings();
        r->Feed(CycleLines(rng, static_cast<int>(d.GasOut / SamplePeriod(d)) + 1, SamplePeriod(d)));
        starts << DbTimeText(r->run.CycleSettings.StartTime);
    }
    // Reads a stored signal back by its start text and decodes it; a decode failure fails the test
    // but still returns whatever `s` holds.
    TStoredSignal Signal(const QString& start) {
        TStoredSignal s;
        QString error;
        EXPECT_TRUE(DecodeSignal(*r->archive.archive.ReadSignal(start), s, error));
        return s;
    }
    // The names of the first eight windows of the demo settings, in window order, used as column
    // headers and peak names.
    QStringList Names() const {
        QStringList n;
        for (int i = 0; i < 8; ++i)
            n << DemoSettings().TimeWindow[static_cast<size_t>(i)].Name;
        return n;
    }

    // A fixed seed keeps the generated signals the same from one run to the next.
    std::mt19937 rng{11};
    std::unique_ptr<TArchiveRun> r;
    QStringList starts;
};

// Checks for the byte-order mark, drops its three bytes, then splits on CRLF only; the trailing
// CRLF leaves no empty last line, because empty parts are skipped.
QStringList CsvLines(const QByteArray& bytes) {
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

TEST_F(ExportTest, SignalCsv_FollowsTheLocale) {
    const TStoredSignal s = Signal(starts[0]);
    struct TCase {
        const char* locale;
        QChar sep;
        QChar point;
    };
    for (const TCase& c : {TCase{"ru_RU", ';', ','}, TCase{"en_US", ',', '.'}}) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        const QStringList lines = CsvLines(SignalCsv(s, locale));
        // One header line plus one line per sample of channel I.
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(s.Channels[0].Codes.size()) + 1);
        EXPECT_EQ(lines[0].split(c.sep).size(), 7);
        // Sample 1: the time is one period, and the raw codes read back as stored.
        const QStringList row = lines[2].split(c.sep);
        ASSERT_EQ(row.size(), 7);
        EXPECT_TRUE(row[0].contains(c.point));
        bool ok = false;
        // Period is in milliseconds and the time column in seconds, hence the division by 1000.
        EXPECT_DOUBLE_EQ(locale.toDouble(row[0], &ok), s.Period / 1000);
        EXPECT_TRUE(ok);
        // Column 1 holds channel I's raw code and column 4 channel II's, so each sample row
        // carries both channels.
        EXPECT_EQ(locale.toDouble(row[1]), s.Channels[0].Codes[1]);
        EXPECT_EQ(locale.toDouble(row[4]), s.Channels[1].Codes[1]);
        // A group separator in ru_RU is a non-breaking space; a code written with one would not
        // read back as a plain number in a spreadsheet.
        EXPECT_FALSE(row[1].contains(QChar(0xA0)));
    }
}

// Every number as the shortest text that reads back to the same double (Qt's own shortest
// form is the yardstick), never a 17-digit tail such as 78147.099999999962.
TEST_F(ExportTest, SignalCsv_NumbersAreTheShortestThatReadBack) {
    const TStoredSignal s = Signal(starts[0]);
    for (const char* name : {"ru_RU", "en_US"}) {
        SCOPED_TRACE(name);
        QLocale locale(QString::fromLatin1(name));
        // The yardstick text must carry no group separators either, or a value of 1000 or more
        // would never match its cell.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        const QStringList lines = CsvLines(SignalCsv(s, locale));
        ASSERT_GT(lines.size(), 100);
        int checked = 0;
        for (qsizetype i = 1; i < lines.size(); ++i)
            for (const QString& cell : lines[i].split(CsvSeparator(locale))) {
                // Blank cells hold no number and are skipped.
                if (cell.isEmpty())
                    continue;
                bool ok = false;
                const double v = locale.toDouble(cell, &ok);
                ASSERT_TRUE(ok) << cell.toStdString();
                // Qt's shortest form is the reference: the cell must equal exactly the text
                // QLocale gives for the value it reads back to.
                EXPECT_EQ(cell.toStdString(),
                          locale.toString(v, 'f', QLocale::FloatingPointShortest).toStdString())
                    << lines[i].toStdString();
                ++checked;
            }
        EXPECT_GT(checked, 100);
    }
}

TEST_F(ExportTest, CompositionsCsv_NamesAsHeadersInUtf8WithBom) {
    THromoData d = DemoSettings();
    QStringList names = Names();
    // A name holding the separator and double quotes checks the CSV quoting: the field is wrapped
    // in quotes and each inner quote doubled, as the check below expects.
    names[1] = QStringLiteral("Этан; \"чистый\"");
    const QDate today = QDate::currentDate();
    for (const char* loc : {"ru_RU", "en_US"}) {
        SCOPED_TRACE(loc);
        const QLocale locale(QString::fromLatin1(loc));
        const QStringList lines = CsvLines(
            CompositionsCsv(r->service.ConnectionName(), today.addDays(-1), today, names, locale));
        // Header plus the three cycles stored in SetUp, all on today.
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Время")));
        EXPECT_TRUE(lines[0].contains(names[0]));
        EXPECT_TRUE(lines[0].contains(QStringLiteral("\"Этан; \"\"чистый\"\"\"")));
        const QChar sep = CsvSeparator(locale);
        const QStringList row = lines[3].split(sep);
        // The time column plus one column per each of the eight components.
        ASSERT_EQ(row.size(), 9);
        // lines[3] is the third, latest cycle, and `r->run` still holds that cycle's results, so
        // its first component must match.
        EXPECT_EQ(locale.toDouble(row[1]), r->run.Concentrations[0]);
    }
    // A day without rows has the header only.
    EXPECT_EQ(CsvLines(CompositionsCsv(r->service.ConnectionName(), today.addDays(-30),
                                       today.addDays(-29), names, QLocale::c()))
                  .size(),
              1);
}

// Runs ncdump; on a timeout of 30 s or a non-zero exit it returns a text that starts with "ncdump
// failed", so every `contains` check after it fails and prints the reason.
QString Ncdump(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ncdump"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("ncdump failed: ") + p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(ExportTest, AndiFile_ReadBackByNcdumpWithTheStandardNames) {
    const TStoredSignal s = Signal(starts[1]);
    const QString file = r->dir.filePath(QStringLiteral("cycle.cdf"));
    // Channel 2 is written, with the remeasured results of the decoded signal and an empty last
    // field.
    TAndiInfo info{starts[1], Names(), Remeasure(s), {}};
    QString error;
    ASSERT_TRUE(WriteAndiCdf(file, s, 2, info, error)) << error.toStdString();
    const QString header = Ncdump({QStringLiteral("-h"), file});
    EXPECT_TRUE(
        header.contains(QStringLiteral("point_number = %1 ;").arg(s.Channels[1].Codes.size())));
    for (const char* name :
         {"peak_number = 4", "float ordinate_values(point_number)",
          "double actual_sampling_interval", "double actual_run_time_length",
          "double actual_delay_time", "char peak_name(peak_number, _32_byte_string)",
          "float peak_retention_time(peak_number)", "float peak_height(peak_number)",
          "float peak_amount(peak_number)", ":dataset_completeness = \"C1+C2\"",
          ":aia_template_revision = \"1.0\"", ":detector_unit = \"counts\"",
          ":retention_unit = \"seconds\"", ":injection_date_time_stamp = \"20"})
        EXPECT_TRUE(header.contains(QString::fromLatin1(name))) << name << "\n"
                                                                << header.toStdString();
    const QString data =
        Ncdump({QStringLiteral("-v"),
                QStringLiteral("actual_sampling_interval,peak_name,ordinate_values"), file});
    // The demo sampling period in seconds, with the digits ncdump prints for it.
    EXPECT_TRUE(data.contains(QStringLiteral("actual_sampling_interval = 0.185185185185185")))
        << data.left(2000).toStdString();
    // ncdump writes the bytes of UTF-8 names beyond ASCII as octal escapes.
    QString escaped;
    // Builds the text ncdump shows for this name: ASCII bytes as they are, each byte from 0x80 up
    // as a backslash and three octal digits.
    for (const char b : Names()[4].toUtf8())
        escaped += static_cast<unsigned char>(b) < 0x80
                       ? QString(QChar(b))
                       : QString::asprintf("\\%03o", static_cast<unsigned char>(b));
    EXPECT_TRUE(data.contains(escaped)) << escaped.toStdString();
    // The data section lists the first sample's raw code first, followed by a comma.
    EXPECT_TRUE(data.contains(QStringLiteral("ordinate_values = %1,").arg(s.Channels[1].Codes[0])));
}

// Opens the file read-only, takes the length of the `peak_number` dimension and reads
// `peak_retention_time` as floats; each step is checked with EXPECT, so a failure is reported but
// the reading goes on.
std::vector<float> PeakRetentionTimes(const QString& file) {
    int id = -1, var = -1, dim = -1;
    size_t n = 0;
    const QByteArray path = QFile::encodeName(file);
    EXPECT_EQ(nc_open(path.constData(), NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_inq_dimid(id, "peak_number", &dim), NC_NOERR);
    EXPECT_EQ(nc_inq_dimlen(id, dim, &n), NC_NOERR);
    std::vector<float> rt(n);
    EXPECT_EQ(nc_inq_varid(id, "peak_retention_time", &var), NC_NOERR);
    EXPECT_EQ(nc_get_var_float(id, var, rt.data()), NC_NOERR);
    nc_close(id);
    return rt;
}

// Each peak's retention time is its apex as measured, not the middle of its window; a window
// the cycle never reached has no apex and says so with the format's fill value.
TEST(AndiFile, RetentionTimeIsEachPeaksMeasuredApex) {
    TStoredSignal s;
    // At 200 ms a sample, index i lies at i × 0.2 s: apex 36 is 7.2 s, 122 is 24.4 s and 185 is
    // 37.0 s.
    s.Period = 200; // sample i at i/5 s
    s.ExchangeRate = 0;
    s.RelaxLimit = 0;
    s.CycleLimit = 80000;
    s.Windows = {{1, 0, 1, 6000, 14000},
                 {1, 1, 0, 18000, 26000},
                 {2, 0, 1, 30000, 38000},
                 {1, 0, 1, 78000, 90000}};
    s.Count = 4;
    s.CalibrCount = 1;
    s.Calibr.resize(4);
    // Apexes (sample index) well away from the windows' middles (50, 110, 170).
    const std::array<std::vector<int>, 2> apex{{{36, 122}, {185}}};
    // Each channel is a flat 1000 with a Gaussian bump of 5000 and width four samples at each
    // apex, so the highest sample of each window is its apex.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 400; ++i) {
            double v = 1000;
            for (const int c : apex[static_cast<size_t>(ch)])
                v += 5000 * std::exp(-std::pow((i - c) / 4.0, 2) / 2);
            s.Channels[static_cast<size_t>(ch)].Codes.push_back(
                static_cast<int32_t>(std::lround(v)));
        }
    const TRemeasured measured = Remeasure(s);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("apex.cdf"));
    QString error;
    // Channel 1 has three windows, so three peaks; only the two reached get an apex time.
    ASSERT_TRUE(WriteAndiCdf(file, s, 1, {"2026-12-17T05:56:56.000", {}, measured, {}}, error))
        << error.toStdString();
    const std::vector<float> one = PeakRetentionTimes(file);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_FLOAT_EQ(one[0], 7.2f);
    EXPECT_FLOAT_EQ(one[1], 24.4f);
    // The unreached window's time is netCDF's float fill value, compared exactly, not as a float
    // near it.
    EXPECT_EQ(one[2], NC_FILL_FLOAT);
    // Rewriting the same file for channel 2 gives its single window, with the apex at sample 185.
    ASSERT_TRUE(WriteAndiCdf(file, s, 2, {"2026-12-17T05:56:56.000", {}, measured, {}}, error));
    const std::vector<float> two = PeakRetentionTimes(file);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_FLOAT_EQ(two[0], 37.0f);
}

TEST_F(ExportTest, AndiFile_UnwritablePlaceGivesTheReason) {
    const TStoredSignal s = Signal(starts[0]);
    QString error;
    // A path through folders that do not exist; the write must fail and fill `error` with the
    // reason.
    EXPECT_FALSE(WriteAndiCdf(r->dir.filePath("no/such/dir/x.cdf"), s, 1, {}, error));
    EXPECT_FALSE(error.isEmpty());
}

using ExportToolTest = ExportTest;

// The exporter reads while the run goes on writing cycles into the same database.
TEST_F(ExportToolTest, ExportsWhileTheRunWrites) {
    // Four exporter processes are started first and three more cycles are fed while they run, so
    // each one reads while the run writes into the same database.
    const QString dir = r->dir.path();
    const QString csv = QDir(dir).filePath("signal.csv");
    const QString cdf = QDir(dir).filePath("signal.cdf");
    const QString comp = QDir(dir).filePath("day.csv");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    std::vector<std::unique_ptr<QProcess>> tools;
    const std::vector<QStringList> commands{
        {"--dir", dir, "list", today},
        {"--dir", dir, "signal", starts[0], csv},
        {"--dir", dir, "signal", starts[1], cdf, "--channel", "2"},
        {"--dir", dir, "compositions", today, comp},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The Russian locale makes the exporter write ';' separators and decimal commas, matching the
    // ru_RU SignalCsv compared below.
    env.insert("LC_ALL", "ru_RU.UTF-8");
    for (const QStringList& c : commands) {
        tools.push_back(std::make_unique<QProcess>());
        tools.back()->setProcessEnvironment(env);
        tools.back()->start(QStringLiteral(KESTROLA_EXPORT_TOOL), c);
    }
    for (int i = 0; i < 3; ++i)
        Cycle();
    for (size_t i = 0; i < tools.size(); ++i) {
        ASSERT_TRUE(tools[i]->waitForFinished(60000)) << i;
        EXPECT_EQ(tools[i]->exitCode(), 0) << i << tools[i]->readAllStandardError().toStdString();
    }
    const QStringList listed =
        QString::fromUtf8(tools[0]->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // At least the three cycles from SetUp; whether any of the three written during the exports
    // appear depends on when the list ran.
    EXPECT_GE(listed.size(), 3);
    // The oldest cycle comes first.
    EXPECT_EQ(listed.first(), starts[0]);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The tool's file must equal, byte for byte, what SignalCsv gives in-process for the same
    // stored signal.
    EXPECT_EQ(f.readAll(), SignalCsv(Signal(starts[0]), QLocale(QStringLiteral("ru_RU"))));
    EXPECT_TRUE(QFile::exists(cdf));
    QFile c(comp);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    // At least the header and the three cycles of SetUp.
    EXPECT_GE(CsvLines(c.readAll()).size(), 4);

    // A cycle without a stored signal, a bad date, and a disk that takes nothing end with a
    // message and status 1.
    for (const QStringList& bad :
         {QStringList{"--dir", dir, "signal", "2001-01-01T00:00:00.000", csv},
          QStringList{"--dir", dir, "compositions", "yesterday", comp},
          QStringList{"--dir", dir, "signal", starts[0], "/dev/full"},
          QStringList{"--dir", dir, "compositions", today, "/dev/full"}}) {
        // An unknown start, a text that is no date, and /dev/full (where every write fails as the
        // disk is full) must each give exit status 1 with a message on standard error.
        QProcess p;
        p.start(QStringLiteral(KESTROLA_EXPORT_TOOL), bad);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}

// The default code of -1 remains for a run that timed out or did not exit normally; then both
// texts are empty too.
struct TToolRun {
    int code = -1;
    QString out, err;
};

// The exporter with its standard output sent to `stdoutFile` (empty: captured).
TToolRun RunExportTool(const QStringList& args, const QString& stdoutFile = {}) {
    QProcess p;
    // With a file given, standard output goes there and `out` stays empty.
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(QStringLiteral(KESTROLA_EXPORT_TOOL), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST_F(ExportToolTest, RefusesAChannelThatIsNotOneOrTwo) {
    const QString dir = r->dir.path();
    for (const QString& ext : {QStringLiteral("cdf"), QStringLiteral("csv")})
        for (const QString channel : {"3", "abc", "0", "-1", "1.0", " 2", ""}) {
            SCOPED_TRACE((ext + " channel '" + channel + "'").toStdString());
            const QString out = QDir(dir).filePath("refused." + ext);
            const TToolRun t =
                RunExportTool({"--dir", dir, "signal", starts[0], out, "--channel", channel});
            EXPECT_NE(t.code, 0);
            EXPECT_TRUE(t.err.contains("--channel")) << t.err.toStdString();
            // An empty value has nothing to quote in the message, so only the non-empty ones are
            // looked for there.
            if (!channel.isEmpty()) {
                EXPECT_TRUE(t.err.contains("'" + channel + "'")) << t.err.toStdString();
            }
            // A refused channel must leave no output file behind.
            EXPECT_FALSE(QFile::exists(out));
        }
    // The option without its value at the end of the line is refused as well.
    const TToolRun t = RunExportTool(
        {"--dir", dir, "signal", starts[0], QDir(dir).filePath("x.cdf"), "--channel"});
    EXPECT_NE(t.code, 0);
    EXPECT_TRUE(t.err.contains("--channel")) << t.err.toStdString();
    // Both channels still export.
    for (const QString channel : {"1", "2"})
        EXPECT_EQ(RunExportTool({"--dir", dir, "signal", starts[0],
                                 QDir(dir).filePath("ch" + channel + ".cdf"), "--channel", channel})
                      .code,
                  0);
}

TEST_F(ExportToolTest, AFailedWriteToStandardOutputIsAFailure) {
    const QString dir = r->dir.path();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // A first plain run proves listing works, so any failure below comes from writing standard
    // output alone.
    ASSERT_EQ(RunExportTool({"--dir", dir, "list", today}).code, 0);
    for (const QStringList& args :
         {QStringList{"--dir", dir, "list", today}, QStringList{"--help"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // Standard output sent to /dev/full makes every write fail; both the listing and the help
        // must notice and say so.
        const TToolRun t = RunExportTool(args, QStringLiteral("/dev/full"));
        EXPECT_NE(t.code, 0);
        EXPECT_TRUE(t.err.contains("standard output")) << t.err.toStdString();
    }
}

TEST_F(ExportToolTest, HelpSucceedsAndAnUnknownOptionIsNamed) {
    const TToolRun help = RunExportTool({"--help"});
    EXPECT_EQ(help.code, 0);
    // Help goes to standard output, with nothing on standard error.
    EXPECT_TRUE(help.out.startsWith("usage: kestrola-export")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty());
    const QString dir = r->dir.path();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    struct TCase {
        QStringList args;
        QString named;
    };
    // A misspelt option, an unknown short one, `--channel=2` (the value must come as a separate
    // argument) and a trailing `--dir` with no value are each refused and named, and nothing
    // reaches standard output.
    for (const TCase& c :
         {TCase{{"--chanel", "2", "--dir", dir, "list", today}, "'--chanel'"},
          TCase{{"--dir", dir, "list", today, "-v"}, "'-v'"},
          TCase{{"--dir", dir, "signal", starts[0], QDir(dir).filePath("x.csv"), "--channel=2"},
                "'--channel=2'"},
          TCase{{"--dir", dir, "list", today, "--dir"}, "--dir"}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TToolRun t = RunExportTool(c.args);
        EXPECT_NE(t.code, 0);
        EXPECT_TRUE(t.out.isEmpty());
        EXPECT_TRUE(t.err.contains(c.named)) << t.err.toStdString();
    }
}

} // namespace

// The log's export: the days asked for, oldest first, every field as written (quotes, the
// separator and line breaks in a text kept whole), read while the program keeps writing.
TEST(ExportEvents, TheDaysAskedForOldestFirstWithEveryFieldWhole) {
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath(QStringLiteral("Lumeq.db"));
    TJournal j;
    // The log is written to `Lumeq.db` in the temporary folder that `--dir` points the exporter at
    // below.
    j.Open(db);
    const QDateTime now = QDateTime::currentDateTime();
    // Dated one day back, so an export of today alone must leave it out.
    j.Add({now.addDays(-1), TJournalKind::Event, QStringLiteral("вчера"), QStringLiteral("oper"),
           {}, {}, {}});
    j.Add({now, TJournalKind::Alarm, QStringLiteral("Таймаут"), QStringLiteral("oper"), {}, {}, {}});
    // A text holding the separator, double quotes and a line break, in a change entry that fills
    // every field.
    j.Add({now, TJournalKind::Change, QStringLiteral("Настройки; \"новые\"\nвторая строка"),
           QStringLiteral("oper"), QStringLiteral("Times/GasOut"), QStringLiteral("1,5"),
           QStringLiteral("2,5")});
    // The entries are flushed before the exporter starts, so it can read them.
    ASSERT_TRUE(j.Flush());
    const QString out = QDir(dir.path()).filePath(QStringLiteral("events.csv"));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "ru_RU.UTF-8");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KESTROLA_EXPORT_TOOL), {"--dir", dir.path(), "events", today, today, out});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString time = JournalTimeText(now);
    // The header and kinds are in Russian; the alarm's three empty fields give ";;;"; the change's
    // text is quoted with its quotes doubled and its line break kept inside the field, while each
    // row ends in CRLF.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Время;Вид;Текст;Пользователь;Объект;Было;Стало\r\n" +
        (time + ";Авария;Таймаут;oper;;;\r\n").toUtf8() +
        (time + ";Изменение;\"Настройки; \"\"новые\"\"\nвторая строка\";oper;Times/GasOut;1,5;2,5\r\n")
            .toUtf8();
    EXPECT_EQ(bytes, expected);
    // An empty list of entries still gives the mark and the header.
    EXPECT_EQ(EventsCsv({}, QLocale(QStringLiteral("ru_RU"))), QByteArray("\xEF\xBB\xBF") +
                                                                    "Время;Вид;Текст;Пользователь;"
                                                                    "Объект;Было;Стало\r\n");

    // A text that is no date, a range whose end comes before its start, and /dev/full each give
    // status 1 with a message.
    for (const QStringList& bad : {QStringList{"--dir", dir.path(), "events", "yesterday", out},
                                   QStringList{"--dir", dir.path(), "events", today, "2001-01-01", out},
                                   QStringList{"--dir", dir.path(), "events", today, "/dev/full"}}) {
        QProcess b;
        b.start(QStringLiteral(KESTROLA_EXPORT_TOOL), bad);
        ASSERT_TRUE(b.waitForFinished(60000));
        EXPECT_EQ(b.exitCode(), 1) << bad.join(' ').toStdString();
        EXPECT_FALSE(b.readAllStandardError().isEmpty());
    }
}

// Averages kept by the program, exported by period kind and by the days their periods start
// on (in their own local time), the autumn's repeated hour as two rows.
TEST(AveragesExportToolTest, OneRowPerPeriodStartingOnTheDays) {
    TTempProgramDir dir;
    THromoData names;
    // Two components, so two value columns follow `incomplete`; the second name holds the
    // separator and is quoted in the header.
    names.Count = 2;
    names.TimeWindow[0].Name = QStringLiteral("Метан");
    names.TimeWindow[1].Name = QStringLiteral("Этан; 2");
    SaveSettings(names);
    const QTimeZone berlin("Europe/Berlin");
    {
        TService service([] {});
        TAverages avg(service.ConnectionName(), service.FileName(), false, berlin);
        // Four hours given in UTC, read in Berlin time. 21:30Z is 23:30 at +02:00, on the day
        // before. 22:30Z is 00:30 at +02:00. 00:30Z is 02:30 at +02:00. 01:30Z is 02:30 again, now
        // at +01:00, after the clocks go back. So three hours start on the day asked for, two of
        // them at 02:00.
        for (const char* at : {"2026-10-24T21:30:00Z", "2026-10-24T22:30:00Z",
                               "2026-10-25T00:30:00Z", "2026-10-25T01:30:00Z"}) {
            TAverage a;
            a.Period = TPeriod::Of(TPeriodKind::Hour,
                                   QDateTime::fromString(QString::fromLatin1(at), Qt::ISODate),
                                   berlin, 10);
            a.Cycles = 11;
            a.Expected = 15;
            // 100 × 11 / 15 is 73.333…, exported as its shortest text that reads back, with a
            // decimal comma.
            a.Coverage = 100.0 * 11 / 15;
            a.Incomplete = true;
            a.Values[0] = 92.25;
            // Only `total` and `W_N` are set, so every other property column in the row stays
            // empty.
            a.Properties = {{QStringLiteral("total"), 99.5}, {QStringLiteral("W_N"), 44.75}};
            avg.Store(a);
        }
    }
    const QString out = dir.filePath(QStringLiteral("hours.csv"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "ru_RU.UTF-8");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KESTROLA_EXPORT_TOOL),
            {"--dir", dir.path(), "averages", "hour", "2026-10-25", "2026-10-25", out});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList rows = CsvLines(f.readAll());
    ASSERT_EQ(rows.size(), 4); // 23:30 on the 24th starts on the day before
    EXPECT_EQ(rows[0], "start;end;cycles;expected;coverage;incomplete;Метан;\"Этан; 2\";"
                       "total;M;Z;Hc_G;Hc_N;Hm_G;Hm_N;Hv_G;Hv_N;D;G;W_G;W_N");
    // Numbers as short as reads back: 100 * 11 / 15 is 73.33333333333333.
    EXPECT_EQ(rows[1].toStdString(), "2026-10-25T00:00:00+02:00;2026-10-25T01:00:00+02:00;11;15;"
                                     "73,33333333333333;1;92,25;;99,5;;;;;;;;;;;;44,75");
    // The first 02:00 hour ends at 02:00 at +01:00, the same instant at which the repeated hour
    // starts in the next row.
    EXPECT_TRUE(rows[2].startsWith("2026-10-25T02:00:00+02:00;2026-10-25T02:00:00+01:00;"));
    EXPECT_TRUE(rows[3].startsWith("2026-10-25T02:00:00+01:00;2026-10-25T03:00:00+01:00;"));

    // A kind that is not one, a range backwards: a message and status 1.
    for (const QStringList& bad :
         {QStringList{"--dir", dir.path(), "averages", "week", "2026-10-25", "2026-10-25", out},
          QStringList{"--dir", dir.path(), "averages", "day", "2026-10-26", "2026-10-25", out}}) {
        QProcess b;
        b.start(QStringLiteral(KESTROLA_EXPORT_TOOL), bad);
        ASSERT_TRUE(b.waitForFinished(60000));
        EXPECT_EQ(b.exitCode(), 1);
        EXPECT_FALSE(b.readAllStandardError().isEmpty());
    }
}
