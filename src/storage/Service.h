// The storage service: the composition log Gass, the calibration log Calibrs and the grid-cell
// table Grid in Lumeq.db beside the program, the saving of string-grid cells in Lumeq.Ini, and
// the service timers the measurement run supervises the instrument with. Everything runs on
// the GUI thread. Failures are raised as TStorageError naming the file.
#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "GridCells.h"
#include "ServiceTimers.h"
#include "settings/DateTime.h"
#include "settings/HromoData.h"

class QSqlQuery;

class TService {
public:
    using TAction = TServiceTimers::TAction;

    // Opens Lumeq.db in ProgramDir(), creating missing tables and indexes, then calls
    // `clearReceiver` (the data-receiver library's Clear). Throws TStorageError naming the file
    // when the file cannot be opened or written, is not a database, or holds a table of another
    // layout; such a file is left exactly as it was.
    explicit TService(std::function<void()> clearReceiver);
    ~TService();
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    // Full path of the database file.
    const QString& FileName() const { return fileName_; }
    // The Qt Sql connection the service uses (for diagnostics and tests).
    const QString& ConnectionName() const { return connection_; }

    // Appends one Gass row: FStartTime = data.StartTime; FCnn/FVnn for each slot below Count
    // whose found flag is 1 or more (height rounded half to even), the others null. Returns
    // once the row is on disk. Throws TStorageError.
    void StoreResult(const THromoData& data, const std::array<int, MaxComponents>& found,
                     const std::array<double, MaxComponents>& heights,
                     const std::array<double, MaxComponents>& conc);
    // Appends one Calibrs row per component below Count and part below CalibrCount, all or
    // none. Throws TStorageError.
    void StoreCalibration(const THromoData& data);

    // The FStartTime of the last row appended to Gass (the newest cycle stored, whatever the
    // clock did meanwhile); nothing when the table is empty. Throws TStorageError.
    std::optional<TDateTime> LastStoredStart() const;

    // Reading one calendar day of Gass, rows in the order appended: FirstOfDay moves to the
    // day's first row, NextOfDay to its next one; each returns whether there is such a row.
    // Throws TStorageError when the table cannot be read.
    bool FirstOfDay(TDateTime day);
    bool NextOfDay(TDateTime day);
    // The current row's FStartTime for a slot below 0, otherwise the slot's FV; 0 when empty,
    // missing or unreadable, or when there is no current row. Never fails.
    double FieldValue(int slot) const;

    // Restores the non-fixed cells of a grid from section "Grids" of Lumeq.Ini (keys such as
    // ClbGrid1X2); "Clb" first takes the cells found in the Grid table. Every cell read gets
    // the locale's decimal separator (QLocale()) for "." and ",". Cells without a saved value
    // keep their text. Throws TStorageError.
    void LoadGrid(TGridCells& grid, const QString& name);
    // Writes every non-fixed cell under its key and writes the file out. Throws TStorageError.
    void SaveGrid(const TGridCells& grid, const QString& name);
    // The key of a cell: name + "Grid" + row + "X" + col.
    static QString GridKey(const QString& name, int row, int col);

    // The service timers.
    TServiceTimers& Timers() { return timers_; }
    void SetOnTimeOut(TAction action) { timers_.SetOnTimeOut(std::move(action)); }
    void SetTimeOut(int ms) { timers_.SetTimeOut(ms); }
    void StartTimeOut() { timers_.StartTimeOut(); }
    void StopTimeOut() { timers_.StopTimeOut(); }
    void KickTimeOut() { timers_.KickTimeOut(); }
    void ScheduleCall(int ms, TAction action) { timers_.ScheduleCall(ms, std::move(action)); }
    void CancelCall() { timers_.CancelCall(); }
    void PulseCall(TAction first, TAction second) {
        timers_.PulseCall(std::move(first), std::move(second));
    }

private:
    struct TDayRow {
        TDateTime start = 0;
        std::array<double, MaxComponents> value{};
    };
    struct TConnection;

    void open();
    void createTables();
    void checkLayout(const QString& table, const QStringList& fields);
    [[noreturn]] void fail(const QString& text, const QSqlQuery& q) const;
    void exec(QSqlQuery& q, const QString& errorText) const;

    QString fileName_;
    QString connection_;
    std::unique_ptr<TConnection> db_; // before the queries: they must go first
    std::unique_ptr<QSqlQuery> insertGass_;
    std::unique_ptr<QSqlQuery> insertCalibr_;
    std::unique_ptr<QSqlQuery> readDay_;
    std::unique_ptr<QSqlQuery> readCell_;

    std::vector<TDayRow> day_;
    QDate dayDate_;
    size_t current_ = 0;

    TServiceTimers timers_;
};
