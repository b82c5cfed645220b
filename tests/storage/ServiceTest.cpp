// The storage service's tables and grid cells on a real database in a temporary directory,
// including a child process killed in the middle of storing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "settings/IniFile.h"
#include "settings/ProgramDir.h"
#include "storage/DbTime.h"
#include "storage/Service.h"
#include "storage/StorageError.h"
#include "support/ProgramDir.h"
#include "support/TestChild.h"

namespace {
using Slots = std::array<int, MaxComponents>;
using Values = std::array<double, MaxComponents>;

// A fraction adds the time of day: kDay + 0.5 is noon, kDay + 1.0 / 86400 one second past
// midnight.
constexpr TDateTime kDay = 45415; // 2024-05-03

// Count defaults to 16, so every slot lies below it.
THromoData record(TDateTime start, int count = 16) {
    THromoData d;
    d.Count = count;
    d.StartTime = start;
    return d;
}

// A QSqlDatabase connection of the test's own on a file, removed when it goes.
class TOwnConnection {
public:
    // A number from a static counter makes each name unique, so several such connections can
    // coexist with the service's own.
    explicit TOwnConnection(const QString& file) : name_(QStringLiteral("test-%1").arg(++n_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        db.open();
    }
    // database(name_, false) fetches the connection without opening it; closing it first lets
    // removeDatabase drop a connection no longer in use.
    ~TOwnConnection() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_); }

private:
    static inline int n_ = 0;
    QString name_;
};

// The first column of every row a statement gives.
QVariantList column(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    // A failed statement is a non-fatal test failure and gives an empty list.
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QVariantList out;
    while (q.next())
        out << q.value(0);
    return out;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened, a missing one included, reads as an empty array, which the
    // callers compare with the bytes they expect.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Cells are kept row by row in one vector: cell (r, c) is at r * cols + c, so (2, 3) of a 3 by 4
// grid is index 11.
class TTestGrid : public TGridCells {
public:
    TTestGrid(int rows, int cols, int fixedRows, int fixedCols)
        : rows_(rows), cols_(cols), fixedRows_(fixedRows), fixedCols_(fixedCols),
          cells_(rows * cols) {}
    int RowCount() const override { return rows_; }
    int ColCount() const override { return cols_; }
    int FixedRows() const override { return fixedRows_; }
    int FixedCols() const override { return fixedCols_; }
    QString Cell(int row, int col) const override { return cells_[row * cols_ + col]; }
    void SetCell(int row, int col, const QString& text) override {
        cells_[row * cols_ + col] = text;
    }

private:
    int rows_, cols_, fixedRows_, fixedCols_;
    std::vector<QString> cells_;
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The service is reset before the fixture's members go; the default locale is put back because
    // the grid tests change it.
    void TearDown() override {
        service.reset();
        QLocale::setDefault(QLocale::c());
    }
    TService& open() {
        // Each call builds a new service whose clear callback counts into clears; a file the
        // service refuses makes the constructor throw TStorageError, as the bad-file tests show.
        service.emplace([this] { ++clears; });
        return *service;
    }
    QString dbFile() const { return dir.filePath(QStringLiteral("Lumeq.db")); }
    QSqlDatabase db() const { return QSqlDatabase::database(service->ConnectionName()); }

    TTempProgramDir dir;
    std::optional<TService> service;
    int clears = 0;
};

QStringList tableFields(const QSqlDatabase& db, const QString& table) {
    QStringList out;
    for (const QVariant& v :
         column(db, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
        out << v.toString();
    return out;
}

// SQLite's own automatic indexes, named sqlite_..., are left out; the rest sort by name.
QStringList indexNames(const QSqlDatabase& db) {
    QStringList out;
    for (const QVariant& v :
         column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                   "name NOT LIKE 'sqlite_%' ORDER BY name")))
        out << v.toString();
    return out;
}
} // namespace

TEST_F(StorageTest, FreshDirectory_CreatesTablesAndCallsClear) {
    open();
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(QFile::exists(dbFile()));
    // Gass must have FStartTime and then FC and FV for each slot, the slot written as two hex
    // digits 00 to 0F: 33 columns in all.
    QStringList gass{QStringLiteral("FStartTime")};
    for (int i = 0; i < 16; ++i)
        gass << QString::asprintf("FC%02X", i) << QString::asprintf("FV%02X", i);
    EXPECT_EQ(tableFields(db(), QStringLiteral("Gass")), gass);
    EXPECT_EQ(tableFields(db(), QStringLiteral("Calibrs")).join(','),
              QStringLiteral("FTime,FGasNumber,FGasName,FPartNumber,FA,FB,FRight"));
    EXPECT_EQ(tableFields(db(), QStringLiteral("Grid")).join(','),
              QStringLiteral("FCounter,FRow,FCol,FContents"));
    EXPECT_EQ(indexNames(db()).join(','), QStringLiteral("Cell,GassStartTime,Main"));
    EXPECT_EQ(column(db(), QStringLiteral("PRAGMA journal_mode")).value(0).toString(), "wal");
    EXPECT_EQ(column(db(), QStringLiteral("PRAGMA synchronous")).value(0).toInt(), 2); // FULL
    // The day's range goes through the index.
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT rowid, FStartTime, FV00 FROM Gass WHERE FStartTime >= "
        "'2024-05-03' AND FStartTime < '2024-05-04'")));
    ASSERT_TRUE(q.next());
    // Column 3 of EXPLAIN QUERY PLAN is its detail text. The ISO texts sort as dates, so
    // '2024-05-03T12:00:00.000' lies between '2024-05-03' and '2024-05-04' and a day's rows form a
    // plain text range.
    EXPECT_TRUE(q.value(3).toString().contains(QLatin1String("GassStartTime")))
        << q.value(3).toString().toStdString();
}

// A database with the tables but none of the three indexes gets them back at the next start, and
// its row is still read.
TEST_F(StorageTest, ExistingTablesWithoutIndexes_GetThemAndKeepTheirRows) {
    {
        open().StoreResult(record(kDay + 0.5), Slots{1}, Values{100}, Values{1.5});
        service.reset();
        TOwnConnection c(dbFile());
        for (const char* idx : {"Main", "Cell", "GassStartTime"})
            ASSERT_TRUE(QSqlQuery(c.db()).exec(QStringLiteral("DROP INDEX \"%1\"").arg(idx)));
        ASSERT_TRUE(indexNames(c.db()).isEmpty());
    }
    TService& s = open();
    EXPECT_EQ(indexNames(db()).join(','), QStringLiteral("Cell,GassStartTime,Main"));
    ASSERT_TRUE(s.FirstOfDay(kDay));
    EXPECT_DOUBLE_EQ(s.FieldValue(0), 1.5);
}

// Only slots with a flag of 1 or more and an index below Count get FC and FV; every other slot
// stays NULL.
TEST_F(StorageTest, StoreResult_WritesFoundSlotsBelowCountOnly) {
    TService& s = open();
    Slots found{};
    Values h{}, c{};
    for (int i = 0; i < 16; ++i) {
        h[i] = 1000 + i;
        c[i] = i + 0.25;
    }
    found[3] = 1;
    found[10] = 2; // any flag of 1 or more counts
    found[11] = 1; // beyond Count
    found[12] = 0;
    found[0] = -1;
    s.StoreResult(record(kDay + 0.5 + 1.0 / 86400, 11), found, h, c);
    s.StoreResult(record(kDay + 0.75), Slots{}, h, c); // nothing found

    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM Gass ORDER BY rowid")));
    ASSERT_TRUE(q.next());
    // kDay + 0.5 + 1 / 86400 is 12:00:01, and the text keeps the milliseconds.
    EXPECT_EQ(q.value(QStringLiteral("FStartTime")).toString(), "2024-05-03T12:00:01.000");
    for (int i = 0; i < 16; ++i) {
        const QVariant fc = q.value(QString::asprintf("FC%02X", i));
        const QVariant fv = q.value(QString::asprintf("FV%02X", i));
        if (i == 3 || i == 10) {
            EXPECT_EQ(fc.toInt(), 1000 + i) << i;
            EXPECT_DOUBLE_EQ(fv.toDouble(), i + 0.25) << i;
        } else {
            EXPECT_TRUE(fc.isNull() && fv.isNull()) << i;
        }
    }
    EXPECT_EQ(q.value(QStringLiteral("FC0A")).toInt(), 1010);
    ASSERT_TRUE(q.next());
    // Columns 1 to 32 are the 16 FC/FV pairs: a row with nothing found has all of them NULL.
    for (int f = 1; f < 33; ++f)
        EXPECT_TRUE(q.value(f).isNull()) << f;
    EXPECT_FALSE(q.next());
    // An outside reader sees real dates.
    EXPECT_EQ(column(db(), QStringLiteral("SELECT date(FStartTime) FROM Gass")).value(1).toString(),
              "2024-05-03");
}

// Heights are stored as integers rounded half to even: 2.5 becomes 2, 3.5 becomes 4, -2.5 becomes
// -2. 2147483647.4 still rounds to a stored value, while a height too large to store, such as
// 1e12, or NaN becomes NULL.
TEST_F(StorageTest, StoreResult_RoundsHeightsHalfToEven) {
    TService& s = open();
    struct Case {
        double height;
        QVariant stored;
    };
    const Case cases[] = {
        {2.5, 2},           {3.5, 4},
        {-2.5, -2},         {0.5, 0},
        {1.5, 2},           {2.4999, 2},
        {-7.6, -8},         {2147483647.4, 2147483647},
        {1e12, QVariant()}, {std::numeric_limits<double>::quiet_NaN(), QVariant()}};
    for (const Case& c : cases) {
        Values h{};
        h[0] = c.height;
        s.StoreResult(record(kDay), Slots{1}, h, Values{7});
    }
    const QVariantList fc = column(db(), QStringLiteral("SELECT FC00 FROM Gass ORDER BY rowid"));
    ASSERT_EQ(fc.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(fc[i].isNull(), cases[i].stored.isNull()) << cases[i].height;
        if (!cases[i].stored.isNull()) {
            EXPECT_EQ(fc[i].toLongLong(), cases[i].stored.toLongLong()) << cases[i].height;
        }
    }
    // A height that is no integer loses only itself, not the row or its concentration.
    EXPECT_EQ(
        column(db(), QStringLiteral("SELECT count(*) FROM Gass WHERE FV00 = 7")).value(0).toInt(),
        static_cast<int>(std::size(cases)));
}

// Names are cut to 20 characters, not bytes: the Cyrillic name of 20 characters plus Ж is stored
// without the Ж. Rows go component by component and part by part, CalibrCount parts each: 2 times
// 3 gives 6 rows.
TEST_F(StorageTest, StoreCalibration_OneRowPerComponentAndPart_NamesCutTo20) {
    TService& s = open();
    THromoData d;
    d.Count = 2;
    d.CalibrCount = 3;
    d.CalibrTime = kDay + 0.25;
    d.TimeWindow[0].Name = QStringLiteral("Метан");
    d.TimeWindow[1].Name = QStringLiteral("Изобутан-нормальный1"); // 20 characters
    d.TimeWindow[1].Name += QStringLiteral("Ж");                   // 21
    for (int g = 0; g < 2; ++g)
        for (int p = 0; p < 4; ++p)
            d.Calibr[g][p] = {g + p * 0.5, -p * 0.25, 100 * (p + 1)};
    s.StoreCalibration(d);

    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM Calibrs ORDER BY rowid")));
    for (int g = 0; g < 2; ++g) {
        for (int p = 0; p < 3; ++p) {
            ASSERT_TRUE(q.next());
            // CalibrTime kDay + 0.25 is 06:00 of that day.
            EXPECT_EQ(q.value(0).toString(), "2024-05-03T06:00:00.000");
            EXPECT_EQ(q.value(1).toInt(), g);
            EXPECT_EQ(q.value(2).toString(),
                      g == 0 ? QStringLiteral("Метан") : QStringLiteral("Изобутан-нормальный1"));
            EXPECT_EQ(q.value(3).toInt(), p);
            EXPECT_DOUBLE_EQ(q.value(4).toDouble(), g + p * 0.5);
            EXPECT_DOUBLE_EQ(q.value(5).toDouble(), -p * 0.25);
            EXPECT_EQ(q.value(6).toInt(), 100 * (p + 1));
        }
    }
    EXPECT_FALSE(q.next());

    // A record claiming more components and parts than exist stores what exists.
    d.Count = 40;
    d.CalibrCount = 99;
    s.StoreCalibration(d);
    // The second call adds 16 times 16 = 256 rows: 16 components of 16 parts, for all the larger
    // counts claimed.
    EXPECT_EQ(column(db(), QStringLiteral("SELECT count(*) FROM Calibrs")).value(0).toInt(),
              6 + 16 * 16);
}

// Rows are numbered 1 to 7 in the order stored; those on kDay are 2, 4, 6 and 7, and they come
// back in that order although their times are 0.1, 0.05, 0.2 and the day's last millisecond.
// FirstOfDay takes the day of its argument, so kDay + 0.7 reads kDay.
TEST_F(StorageTest, ReadingADay_EachRowOnceInOrderAppended_OtherDaysSkipped) {
    TService& s = open();
    // Days interleaved as a clock set back would leave them; the day's last row is the table's.
    const TDateTime times[] = {kDay - 1 + 0.9,
                               kDay + 0.1,
                               kDay + 1 + 0.1,
                               kDay + 0.05,
                               kDay - 0.5,
                               kDay + 0.2,
                               kDay + 86399999.0 / 86400000.0};
    int n = 0;
    for (TDateTime t : times) {
        Values c{};
        c[0] = ++n;
        c[15] = n * 10;
        // Slots 0 and 15 are found, so the first and last slot carry n and n times 10.
        s.StoreResult(record(t), Slots{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Values{},
                      c);
    }
    std::vector<double> starts, first, last;
    for (bool more = s.FirstOfDay(kDay + 0.7); more; more = s.NextOfDay(kDay + 0.7)) {
        // Slot -1 reads the row's start time as a day count.
        starts.push_back(s.FieldValue(-1));
        first.push_back(s.FieldValue(0));
        last.push_back(s.FieldValue(15));
        EXPECT_EQ(s.FieldValue(1), 0);  // not found: empty
        // A slot not found reads 0, and so does one outside 0 to 15.
        EXPECT_EQ(s.FieldValue(16), 0); // no such slot
    }
    EXPECT_EQ(first, (std::vector<double>{2, 4, 6, 7}));
    EXPECT_EQ(last, (std::vector<double>{20, 40, 60, 70}));
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_NEAR(starts[0], kDay + 0.1, 1e-9);
    EXPECT_NEAR(starts[3], times[6], 1e-9);
    // Past the end it stays past the end.
    EXPECT_FALSE(s.NextOfDay(kDay));
    EXPECT_EQ(s.FieldValue(-1), 0);

    // On a day without rows FirstOfDay is false, fields read 0 and NextOfDay stays false.
    EXPECT_FALSE(s.FirstOfDay(kDay + 5));
    EXPECT_EQ(s.FieldValue(0), 0);
    EXPECT_FALSE(s.NextOfDay(kDay + 5));
    // A day with one row.
    ASSERT_TRUE(s.FirstOfDay(kDay + 1));
    EXPECT_EQ(s.FieldValue(0), 3);
    EXPECT_FALSE(s.NextOfDay(kDay + 1));
}

TEST_F(StorageTest, FieldValue_UnreadableValuesReadAsZero) {
    TService& s = open();
    // The first row's FV00 is text and its FV01 NULL; the second row's time is no date, but its
    // text still starts with the day, so reading the day lists it.
    ASSERT_TRUE(QSqlQuery(db()).exec(QStringLiteral(
        "INSERT INTO Gass (FStartTime, FV00, FV01, FV02) VALUES ('2024-05-03T10:00:00.000', "
        "'abc', NULL, 2.5), ('2024-05-03Tnonsense', 1, 1, 1)")));
    ASSERT_TRUE(s.FirstOfDay(kDay));
    // Text that is no number, and NULL, both read as 0.
    EXPECT_EQ(s.FieldValue(0), 0);
    EXPECT_EQ(s.FieldValue(1), 0);
    EXPECT_EQ(s.FieldValue(2), 2.5);
    EXPECT_NEAR(s.FieldValue(-1), kDay + 10.0 / 24, 1e-9);
    ASSERT_TRUE(s.NextOfDay(kDay));
    EXPECT_EQ(s.FieldValue(-1), 0); // a time that is no time
    EXPECT_EQ(s.FieldValue(0), 1);
}

// Only cells outside the fixed first row and column are written, each under the grid name, "Grid",
// its row, "X" and its column; the Main section of Lumeq.Ini is kept. A line break inside a cell
// becomes one space: "a\r\nb" is stored as "a b".
TEST_F(StorageTest, SaveGrid_WritesNonFixedCellsUnderTheirKeys_KeepsTheRestOfTheFile) {
    const QString ini = dir.filePath(QStringLiteral("Lumeq.Ini"));
    {
        TIniFile f(ini);
        f.WriteString(QStringLiteral("Main"), QStringLiteral("Count"), QStringLiteral("7"));
        f.UpdateFile();
    }
    TService& s = open();
    TTestGrid g(3, 4, 1, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g.SetCell(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
    g.SetCell(2, 3, QStringLiteral("a\r\nb"));
    s.SaveGrid(g, QStringLiteral("Clb"));

    const TIniFile f(ini);
    EXPECT_EQ(f.ReadString(QStringLiteral("Main"), QStringLiteral("Count"), {}), "7");
    const QStringList keys = f.ReadSection(QStringLiteral("Grids"));
    EXPECT_EQ(keys.join(','), QStringLiteral("ClbGrid1X1,ClbGrid1X2,ClbGrid1X3,ClbGrid2X1,"
                                             "ClbGrid2X2,ClbGrid2X3"));
    EXPECT_EQ(f.ReadString(QStringLiteral("Grids"), QStringLiteral("ClbGrid1X2"), {}), "r1c2");
    EXPECT_EQ(f.ReadString(QStringLiteral("Grids"), QStringLiteral("ClbGrid2X3"), {}), "a b");
}

// Both '.' and ',' in a saved value become the default locale's separator: "1.2,3" comes back in
// Russian as "1,2,3". The fixed cell keeps its "1.5".
TEST_F(StorageTest, LoadGrid_PutsTheLocalesDecimalSeparator) {
    TService& s = open();
    struct Case {
        QLocale::Language language;
        const char* saved;
        const char* restored;
    };
    const Case cases[] = {{QLocale::German, "12.5", "12,5"},
                          {QLocale::German, "1,5", "1,5"},
                          {QLocale::English, "12,5", "12.5"},
                          {QLocale::English, "0.25", "0.25"},
                          {QLocale::Russian, "1.2,3", "1,2,3"}};
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.language));
        TTestGrid saved(2, 2, 1, 1);
        saved.SetCell(1, 1, QString::fromLatin1(c.saved));
        s.SaveGrid(saved, QStringLiteral("Clk"));
        TTestGrid g(2, 2, 1, 1);
        g.SetCell(0, 0, QStringLiteral("1.5")); // fixed: untouched
        s.LoadGrid(g, QStringLiteral("Clk"));
        EXPECT_EQ(g.Cell(1, 1), QString::fromLatin1(c.restored)) << c.saved;
        EXPECT_EQ(g.Cell(0, 0), "1.5");
    }
}

// With no fixed column, column 0 is read too; a cell with no saved value keeps its text, only with
// the separator changed.
TEST_F(StorageTest, LoadGrid_CellsWithoutSavedValueKeepTheirText) {
    TService& s = open();
    QLocale::setDefault(QLocale(QLocale::German));
    TTestGrid g(3, 2, 1, 0);
    g.SetCell(1, 0, QStringLiteral("kept"));
    g.SetCell(2, 1, QStringLiteral("3.5"));
    s.LoadGrid(g, QStringLiteral("Clk"));
    EXPECT_EQ(g.Cell(1, 0), "kept");
    EXPECT_EQ(g.Cell(2, 1), "3,5"); // every cell read gets the separator
}

// For Clb the Grid table fills the cells and a Lumeq.Ini key, where there is one, replaces them:
// (1,2) has two table rows, but ini12 wins. Clk does not read the table, so its (1,1) keeps "mine"
// and its (1,2) stays empty.
TEST_F(StorageTest, LoadGrid_OnlyClbConsultsTheGridTable_TheSettingsFileWins) {
    TService& s = open();
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO Grid (FRow, FCol, FContents) VALUES (1, 1, 'table11'), (1, 2, 'table12'), "
        "(1, 2, 'later12')")));
    TIniFile ini(dir.filePath(QStringLiteral("Lumeq.Ini")));
    ini.WriteString(QStringLiteral("Grids"), QStringLiteral("ClbGrid1X2"), QStringLiteral("ini12"));
    ini.UpdateFile();

    TTestGrid clb(2, 3, 1, 1);
    s.LoadGrid(clb, QStringLiteral("Clb"));
    EXPECT_EQ(clb.Cell(1, 1), "table11");
    EXPECT_EQ(clb.Cell(1, 2), "ini12");

    TTestGrid clk(2, 3, 1, 1);
    clk.SetCell(1, 1, QStringLiteral("mine"));
    s.LoadGrid(clk, QStringLiteral("Clk"));
    EXPECT_EQ(clk.Cell(1, 1), "mine");
    EXPECT_EQ(clk.Cell(1, 2), "");
}

// Files the service must refuse at start, each left byte for byte as it was.
TEST_F(StorageTest, BadDatabaseFile_StopsTheStartNamingTheFile_FileUntouched) {
    // Each case makes a file that the service must refuse by throwing an error that names it,
    // leaving its bytes as they were.
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"text file",
         [](const QString& f) {
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(
                 QByteArray("These are the operator's notes, not a database.\n").repeated(90));
         }},
        {"damaged header",
         [](const QString& f) {
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The SQLite header text and its NUL, then generated bytes up to 8192, so only the
             // header looks right.
             QByteArray b("SQLite format 3");
             b.append('\0');
             for (int i = 0; b.size() < 8192; ++i)
                 b.append(static_cast<char>(i * 37 + 11));
             file.write(b);
         }},
        {"table of another layout",
         [](const QString& f) {
             // A real database whose Gass table has columns other than the service's.
             TOwnConnection c(f);
             ASSERT_TRUE(
                 QSqlQuery(c.db()).exec(QStringLiteral("CREATE TABLE Gass (FStartTime, X)")));
             ASSERT_TRUE(QSqlQuery(c.db()).exec(QStringLiteral("INSERT INTO Gass VALUES (1, 2)")));
         }},
    };
    for (const Case& c : cases) {
        QFile::remove(dbFile());
        c.make(dbFile());
        const QByteArray before = fileBytes(dbFile());
        ASSERT_FALSE(before.isEmpty()) << c.name;
        try {
            open();
            ADD_FAILURE() << c.name << ": opened";
        } catch (const TStorageError& e) {
            EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(dbFile())))
                << c.name << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(fileBytes(dbFile()), before) << c.name;
        // A refused file never reaches the clear callback.
        EXPECT_EQ(clears, 0) << c.name;
    }
}

// The next test needs the child runner, which is defined below it.
int runStoringChild(const QString& dir, const QString& mode, int rows, bool killFromOutside);

// Unwritable after a clean close and after a crash that left the write-ahead log behind.
TEST_F(StorageTest, UnwritableDatabase_StopsTheStartNamingTheFile_FilesUntouched) {
    // When crashed is true, a killed child leaves a -wal behind; when false, a clean close leaves
    // none, as the assertion checks.
    for (const bool crashed : {false, true}) {
        TTempProgramDir d;
        const QString file = d.filePath(QStringLiteral("Lumeq.db"));
        if (crashed) {
            runStoringChild(d.path(), QStringLiteral("store-and-die"), 3, false);
        } else {
            open().StoreResult(record(kDay), Slots{1}, Values{5}, Values{0.5});
            service.reset();
        }
        ASSERT_EQ(QFile::exists(file + QStringLiteral("-wal")), crashed);
        const QByteArray before = fileBytes(file) + fileBytes(file + QStringLiteral("-wal"));
        // The file is read-only and its directory unwritable, so no -wal or -shm file can be made
        // beside it.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(d.path()).constData(), 0555), 0);
        // Permissions do not stop root: then a child opens it as an unprivileged user.
        QProcess child;
        // The child drops to uid 65534 when run as root and exits 0 after printing the storage
        // error; it exits 3 if the service opened.
        StartTestChild(child, QStringLiteral("storage"), {QStringLiteral("open"), d.path()});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        ::chmod(QFile::encodeName(d.path()).constData(), 0755);
        // The directory is writable again by now, so it can be cleaned up whatever these checks
        // find.
        EXPECT_EQ(child.exitCode(), 0)
            << crashed << out.toStdString() << child.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains(QDir::toNativeSeparators(file))) << out.toStdString();
        // Neither the file nor a left-behind -wal may change by a byte.
        EXPECT_EQ(fileBytes(file) + fileBytes(file + QStringLiteral("-wal")), before) << crashed;
    }
}

// Runs a child that stores rows and dies by SIGKILL: by its own hand after `rows` rows, or by
// ours once it has reported `rows`. Returns how many rows it reported stored.
int runStoringChild(const QString& dir, const QString& mode, int rows, bool killFromOutside) {
    // The loop polls the output every 100 ms for at most 60 s, counting "stored" lines; when
    // killing from outside it kills as soon as rows are reported, while the child goes on storing.
    QProcess child;
    StartTestChild(child, QStringLiteral("storage"), {mode, dir, QString::number(rows)});
    EXPECT_TRUE(child.waitForStarted(30000));
    int reported = 0;
    QByteArray pending;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(100);
        pending += child.readAllStandardOutput();
        reported = static_cast<int>(pending.count("stored\n"));
        if (killFromOutside && reported >= rows) {
            child.kill(); // SIGKILL, while it goes on storing
            break;
        }
    }
    child.waitForFinished(30000);
    // Output written before the child died is read after it ends too, so the returned count can
    // exceed rows when it was killed from outside.
    pending += child.readAllStandardOutput();
    // Both ways end in SIGKILL, which QProcess reports as a crash.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit)
        << child.readAllStandardError().toStdString();
    return static_cast<int>(pending.count("stored\n"));
}

namespace {
void expectIntactWithRows(const QString& file, int atLeast, int atMost) {
    TOwnConnection c(file);
    EXPECT_EQ(column(c.db(), QStringLiteral("PRAGMA integrity_check")).value(0).toString(), "ok");
    const QVariantList fc = column(c.db(), QStringLiteral("SELECT FC00 FROM Gass ORDER BY rowid"));
    EXPECT_GE(fc.size(), atLeast);
    EXPECT_LE(fc.size(), atMost);
    for (int i = 0; i < fc.size(); ++i)
        EXPECT_EQ(fc[i].toInt(), i);
}
} // namespace

TEST_F(StorageTest, KilledRightAfterStoreResult_EveryReportedRowSurvives) {
    const int reported = runStoringChild(dir.path(), QStringLiteral("store-and-die"), 25, false);
    EXPECT_EQ(reported, 25);
    ASSERT_TRUE(QFile::exists(dbFile() + QStringLiteral("-wal"))); // never checkpointed
    expectIntactWithRows(dbFile(), 25, 25);
    // The program's next start reads them.
    TService& s = open();
    int n = 0;
    // Row n was stored with concentration 0.5 times n at minute n of kDay, so all 25 rows lie on
    // one day.
    for (bool more = s.FirstOfDay(kDay); more; more = s.NextOfDay(kDay))
        EXPECT_EQ(s.FieldValue(0), 0.5 * n++);
    EXPECT_EQ(n, 25);
}

TEST_F(StorageTest, KilledWhileStoring_EveryReportedRowSurvives) {
    const int reported = runStoringChild(dir.path(), QStringLiteral("store-endless"), 40, true);
    EXPECT_GE(reported, 40);
    // At most one row more than reported: a row can be committed and the kill land before its
    // "stored" line is written.
    expectIntactWithRows(dbFile(), reported, reported + 1);
}

// The child's side: store rows, say so after each, and die by SIGKILL.
namespace {
// The arguments are the mode, the directory and, for storing, a row count. Exit codes tell the
// parent what happened: 2 too few arguments, 4 no unprivileged user, 3 opened, 0 the error
// printed, 5 a failed report, 6 the loop left by an error. _exit skips destructors, so nothing
// closes the database the normal way.
int storageChild(const QStringList& args) {
    if (args.size() < 2)
        _exit(2);
    const QString& mode = args[0];
    const QString& dir = args[1];
    // The service then uses the directory's Lumeq.db, the file the parent checks.
    SetProgramDirForTests(dir);
    if (mode == QLatin1String("open")) {
        // The group is changed before the user, because once the user is unprivileged the process
        // can no longer change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(4);
        try {
            TService s(nullptr);
            std::printf("opened\n");
            std::fflush(stdout);
            _exit(3);
        } catch (const TStorageError& e) {
            std::printf("%s\n", e.Message().toUtf8().constData());
            std::fflush(stdout);
            _exit(0); // without the leak check, which cannot run after setuid
        }
    }
    const int rows = args.size() > 2 ? args[2].toInt() : 0;
    const bool endless = mode == QLatin1String("store-endless");
    try {
        TService s(nullptr);
        for (int i = 0; endless || i < rows; ++i) {
            Values h{}, c{};
            h[0] = i;
            c[0] = 0.5 * i;
            s.StoreResult(record(kDay + i / 1440.0), Slots{1}, h, c);
            // write goes straight to the descriptor, past stdio's buffer, so the line is out
            // before the next row is stored and before any kill.
            if (write(STDOUT_FILENO, "stored\n", 7) != 7)
                _exit(5);
            // SIGKILL right after the last row: no destructor runs and the service is never
            // closed.
            if (!endless && i == rows - 1)
                ::raise(SIGKILL);
        }
    } catch (const TStorageError& e) {
        std::fprintf(stderr, "%s\n", e.Message().toUtf8().constData());
    }
    _exit(6);
}

// Registers storageChild under "storage", the name that StartTestChild is given above.
const TTestChild kStorageChild("storage", &storageChild);
} // namespace
