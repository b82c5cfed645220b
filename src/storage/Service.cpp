#include "Service.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "DbTime.h"
#include "StorageError.h"
#include "settings/IniFile.h"
#include "settings/ProgramDir.h"
#include "settings/SettingsError.h"
#include "storage/Log.h"
#include "storage/Texts.h"

namespace T = StorageTexts;

namespace {
// SQLite primary result codes that tell why a statement failed.
constexpr int kSqlitePerm = 3;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADb = 26;
constexpr int kNameLength = 20;

QString slotHex(int slot) {
    return QString::asprintf("%02X", slot);
}

QStringList gassFields() {
    QStringList f{QStringLiteral("FStartTime")};
    for (int i = 0; i < MaxComponents; ++i)
        f << QStringLiteral("FC") + slotHex(i) << QStringLiteral("FV") + slotHex(i);
    return f;
}

const QStringList kCalibrsFields{QStringLiteral("FTime"),    QStringLiteral("FGasNumber"),
                                 QStringLiteral("FGasName"), QStringLiteral("FPartNumber"),
                                 QStringLiteral("FA"),       QStringLiteral("FB"),
                                 QStringLiteral("FRight")};
const QStringList kGridFields{QStringLiteral("FCounter"), QStringLiteral("FRow"),
                              QStringLiteral("FCol"), QStringLiteral("FContents")};

// The first 20 characters, never splitting a surrogate pair.
QString cutName(const QString& s) {
    int units = 0;
    for (int chars = 0; chars < kNameLength && units < s.size(); ++chars)
        units += (s[units].isHighSurrogate() && units + 1 < s.size()) ? 2 : 1;
    return s.left(units);
}

int primaryCode(const QSqlError& e) {
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : -1;
}

QVariant nullValue() {
    return QVariant();
}

// A peak height as the 32-bit FC value, rounded half to even (the default rounding mode);
// null when it cannot be one.
QVariant heightValue(double h) {
    const double r = std::nearbyint(h);
    if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() ||
        r > std::numeric_limits<int32_t>::max())
        return nullValue();
    return QVariant(static_cast<int>(r));
}

QVariant doubleValue(double v) {
    return std::isfinite(v) ? QVariant(v) : nullValue();
}

// A stored FV: 0 when empty or not a number.
double readDouble(const QVariant& v) {
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}
} // namespace

struct TService::TConnection {
    QString name;
    TConnection(const QString& connection, const QString& file) : name(connection) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Another program reading the file (a report, a backup) may hold it for a moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    ~TConnection() {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase get() const { return QSqlDatabase::database(name, false); }
};

TService::TService(std::function<void()> clearReceiver) {
    static std::atomic<int> counter{0};
    fileName_ = ProgramFile(T::DatabaseFile);
    connection_ = QStringLiteral("kestrola-storage-%1").arg(++counter);
    open();
    if (clearReceiver)
        clearReceiver();
}

TService::~TService() = default;

void TService::fail(const QString& text, const QSqlQuery& q) const {
    throw TStorageError(text.arg(native(fileName_), q.lastError().text()));
}

void TService::exec(QSqlQuery& q, const QString& errorText) const {
    if (!q.exec())
        fail(errorText, q);
}

void TService::open() {
    const QString file = native(fileName_);
    const QFileInfo info(fileName_);
    if (info.exists() && !info.isFile())
        throw TStorageError(T::OpenFailed.arg(file, T::NotAFile));
    db_ = std::make_unique<TConnection>(connection_, fileName_);
    QSqlDatabase db = db_->get();
    if (!db.isValid())
        throw TStorageError(T::NoDriver.arg(file));
    if (!db.open())
        throw TStorageError(T::OpenFailed.arg(file, db.lastError().text()));

    // The first read shows a file that is not a database. SQLite never writes over such a
    // file, and nothing below writes before the layout of existing tables is known to fit,
    // so a file we refuse stays exactly as it was.
    QSqlQuery q(db);
    auto openError = [&](const QSqlQuery& failed) {
        const int code = primaryCode(failed.lastError());
        const QString why = failed.lastError().text();
        if (code == kSqliteNotADb || code == kSqliteCorrupt)
            throw TStorageError(T::NotADatabase.arg(file, why));
        if (code == kSqliteReadOnly || code == kSqlitePerm)
            throw TStorageError(T::ReadOnly.arg(file, why));
        throw TStorageError(T::OpenFailed.arg(file, why));
    };
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        openError(q);
    q.finish();
    checkLayout(QStringLiteral("Gass"), gassFields());
    checkLayout(QStringLiteral("Calibrs"), kCalibrsFields);
    checkLayout(QStringLiteral("Grid"), kGridFields);

    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        openError(q);
    // A file SQLite could only open for reading keeps its old journal mode.
    const QString mode = q.next() ? q.value(0).toString().toLower() : QString();
    q.finish();
    if (mode != QLatin1String("wal"))
        throw TStorageError(T::ReadOnly.arg(file, QStringLiteral("journal_mode=%1").arg(mode)));
    // Each commit reaches the disk before the call returns: a stored row survives a power cut.
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        openError(q);
    // A file SQLite could open only for reading shows on the first write, not before: the
    // empty delete below is that write, so the start stops now rather than at the first
    // cycle's result.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        openError(q);
    try {
        createTables();
        if (!q.exec(QStringLiteral("DELETE FROM Grid WHERE 0")))
            openError(q);
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        openError(q);

    const QStringList gass = gassFields();
    QStringList marks;
    for (int i = 0; i < gass.size(); ++i)
        marks << QStringLiteral("?");
    insertGass_ = std::make_unique<QSqlQuery>(db);
    insertCalibr_ = std::make_unique<QSqlQuery>(db);
    readDay_ = std::make_unique<QSqlQuery>(db);
    readCell_ = std::make_unique<QSqlQuery>(db);
    QStringList values;
    for (int i = 0; i < MaxComponents; ++i)
        values << QStringLiteral("FV") + slotHex(i);
    const bool prepared =
        insertGass_->prepare(QStringLiteral("INSERT INTO Gass (%1) VALUES (%2)")
                                 .arg(gass.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))) &&
        insertCalibr_->prepare(QStringLiteral("INSERT INTO Calibrs (%1) VALUES (?,?,?,?,?,?,?)")
                                   .arg(kCalibrsFields.join(QLatin1Char(',')))) &&
        // No ORDER BY: the rows are put in order afterwards so that the day's range always
        // goes through the FStartTime index, however the planner weighs a sort.
        readDay_->prepare(QStringLiteral("SELECT rowid, FStartTime, %1 FROM Gass "
                                         "WHERE FStartTime >= ? AND FStartTime < ?")
                              .arg(values.join(QLatin1Char(',')))) &&
        readCell_->prepare(QStringLiteral("SELECT FContents FROM Grid WHERE FRow = ? AND "
                                          "FCol = ? ORDER BY FRow, FCol, FCounter LIMIT 1"));
    if (!prepared) {
        for (const auto* p :
             {insertGass_.get(), insertCalibr_.get(), readDay_.get(), readCell_.get()})
            if (p->lastError().isValid())
                fail(T::OpenFailed, *p);
        throw TStorageError(T::OpenFailed.arg(file, QStringLiteral("prepare")));
    }
    readDay_->setForwardOnly(true);
    readCell_->setForwardOnly(true);
}

void TService::createTables() {
    QSqlDatabase db = db_->get();
    QSqlQuery q(db);
    QStringList gassColumns{QStringLiteral("FStartTime DATETIME")};
    for (int i = 0; i < MaxComponents; ++i)
        gassColumns << QStringLiteral("FC%1 INTEGER").arg(slotHex(i))
                    << QStringLiteral("FV%1 DOUBLE").arg(slotHex(i));
    const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS Gass (%1)")
            .arg(gassColumns.join(QLatin1Char(','))),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Calibrs (FTime DATETIME, FGasNumber SMALLINT, "
                       "FGasName VARCHAR(20), FPartNumber SMALLINT, FA DOUBLE, FB DOUBLE, "
                       "FRight INTEGER)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Grid (FCounter INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, FRow SMALLINT, FCol SMALLINT, FContents VARCHAR(20))"),
    };
    for (const QString& s : statements) {
        if (!q.exec(s)) {
            const int code = primaryCode(q.lastError());
            if (code == kSqliteNotADb || code == kSqliteCorrupt)
                fail(T::NotADatabase, q);
            fail(T::WriteFailed, q);
        }
    }
    const QStringList indexes{
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"Main\" ON Grid (FCounter)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"Cell\" ON Grid (FRow, FCol)"),
        // Reading a day costs the same whether the table holds a week or ten years.
        QStringLiteral("CREATE INDEX IF NOT EXISTS GassStartTime ON Gass (FStartTime)"),
    };
    for (const QString& s : indexes)
        if (!q.exec(s))
            fail(T::WriteFailed, q);
}

void TService::checkLayout(const QString& table, const QStringList& fields) {
    const QSqlRecord rec = db_->get().record(table);
    if (rec.isEmpty())
        return; // missing: it will be created
    for (const QString& f : fields)
        if (rec.indexOf(f) < 0)
            throw TStorageError(T::BadTable.arg(table, native(fileName_)));
}

void TService::StoreResult(const THromoData& data, const std::array<int, MaxComponents>& found,
                           const std::array<double, MaxComponents>& heights,
                           const std::array<double, MaxComponents>& conc) {
    const QString start = DbTimeText(data.StartTime);
    if (start.isNull())
        throw TStorageError(T::BadTime.arg(data.StartTime).arg(native(fileName_)));
    QSqlQuery& q = *insertGass_;
    q.bindValue(0, start);
    const int count = std::clamp(data.Count, 0, MaxComponents);
    for (int i = 0; i < MaxComponents; ++i) {
        const bool isFound = i < count && found[i] >= 1;
        q.bindValue(1 + 2 * i, isFound ? heightValue(heights[i]) : nullValue());
        q.bindValue(2 + 2 * i, isFound ? doubleValue(conc[i]) : nullValue());
    }
    // A single statement commits on its own: when exec returns, the row is on disk.
    exec(q, T::WriteFailed);
    q.finish();
    qCDebug(lcStorage) << "stored the composition of" << start;
}

void TService::StoreCalibration(const THromoData& data) {
    const QString time = DbTimeText(data.CalibrTime);
    if (time.isNull())
        throw TStorageError(T::BadTime.arg(data.CalibrTime).arg(native(fileName_)));
    QSqlDatabase db = db_->get();
    // All parts of one calibration or none, so the log never holds half a calibration.
    if (!db.transaction())
        throw TStorageError(T::WriteFailed.arg(native(fileName_), db.lastError().text()));
    try {
        QSqlQuery& q = *insertCalibr_;
        const int count = std::clamp(data.Count, 0, MaxComponents);
        const int parts = std::clamp(data.CalibrCount, 0, MaxCalibrParts);
        for (int gas = 0; gas < count; ++gas) {
            for (int part = 0; part < parts; ++part) {
                const TCalibrPart& p = data.Calibr[gas][part];
                q.bindValue(0, time);
                q.bindValue(1, gas);
                q.bindValue(2, cutName(data.TimeWindow[gas].Name));
                q.bindValue(3, part);
                q.bindValue(4, doubleValue(p.A));
                q.bindValue(5, doubleValue(p.B));
                q.bindValue(6, p.RightSide);
                exec(q, T::WriteFailed);
            }
        }
        q.finish();
        if (!db.commit())
            throw TStorageError(T::WriteFailed.arg(native(fileName_), db.lastError().text()));
    } catch (...) {
        db.rollback();
        throw;
    }
}

std::optional<TDateTime> TService::LastStoredStart() const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT FStartTime FROM Gass ORDER BY rowid DESC LIMIT 1"));
    exec(q, T::ReadFailed);
    TDateTime t = 0;
    if (q.next() && DbTimeValue(q.value(0), t))
        return t;
    return std::nullopt;
}

bool TService::FirstOfDay(TDateTime day) {
    day_.clear();
    current_ = 0;
    dayDate_ = DbDay(day);
    if (!dayDate_.isValid())
        return false;
    QSqlQuery& q = *readDay_;
    q.bindValue(0, DbDayText(dayDate_));
    q.bindValue(1, DbDayText(dayDate_.addDays(1)));
    exec(q, T::ReadFailed);
    std::vector<std::pair<qint64, TDayRow>> rows;
    while (q.next()) {
        TDayRow r;
        DbTimeValue(q.value(1), r.start);
        for (int i = 0; i < MaxComponents; ++i)
            r.value[i] = readDouble(q.value(2 + i));
        rows.emplace_back(q.value(0).toLongLong(), r);
    }
    const bool failed = q.lastError().isValid();
    q.finish();
    if (failed)
        fail(T::ReadFailed, q);
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    day_.reserve(rows.size());
    for (auto& r : rows)
        day_.push_back(r.second);
    return !day_.empty();
}

bool TService::NextOfDay(TDateTime day) {
    if (current_ >= day_.size())
        return false;
    ++current_;
    return current_ < day_.size() && DbDay(day) == dayDate_;
}

double TService::FieldValue(int slot) const {
    if (current_ >= day_.size())
        return 0;
    const TDayRow& r = day_[current_];
    if (slot < 0)
        return r.start;
    return slot < MaxComponents ? r.value[slot] : 0;
}

QString TService::GridKey(const QString& name, int row, int col) {
    return QStringLiteral("%1Grid%2X%3").arg(name).arg(row).arg(col);
}

void TService::LoadGrid(TGridCells& grid, const QString& name) {
    const QString separator = QLocale().decimalPoint();
    const bool fromTable = name == T::CalibrationGridName;
    try {
        const TIniFile ini(ProgramFile(T::IniFile));
        for (int row = grid.FixedRows(); row < grid.RowCount(); ++row) {
            for (int col = grid.FixedCols(); col < grid.ColCount(); ++col) {
                QString text = grid.Cell(row, col);
                if (fromTable) {
                    QSqlQuery& q = *readCell_;
                    q.bindValue(0, row);
                    q.bindValue(1, col);
                    exec(q, T::ReadFailed);
                    if (q.next())
                        text = q.value(0).toString();
                    q.finish();
                }
                text = ini.ReadString(T::GridsSection, GridKey(name, row, col), text);
                text.replace(QLatin1Char('.'), separator);
                text.replace(QLatin1Char(','), separator);
                grid.SetCell(row, col, text);
            }
        }
    } catch (const TSettingsError& e) {
        throw TStorageError(e.Message());
    }
}

void TService::SaveGrid(const TGridCells& grid, const QString& name) {
    try {
        TIniFile ini(ProgramFile(T::IniFile));
        for (int row = grid.FixedRows(); row < grid.RowCount(); ++row) {
            for (int col = grid.FixedCols(); col < grid.ColCount(); ++col) {
                // One line per key: a line break inside a cell would start a new key.
                QString text = grid.Cell(row, col);
                text.replace(QLatin1String("\r\n"), QLatin1String(" "));
                text.replace(QLatin1Char('\r'), QLatin1Char(' '));
                text.replace(QLatin1Char('\n'), QLatin1Char(' '));
                ini.WriteString(T::GridsSection, GridKey(name, row, col), text);
            }
        }
        ini.UpdateFile();
    } catch (const TSettingsError& e) {
        throw TStorageError(e.Message());
    }
}
