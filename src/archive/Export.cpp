// Exports of archived cycles; see Export.h.
#include "Export.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <netcdf.h>

#include "archive/Texts.h"
#include "gas/Texts.h"
#include "settings/Decimal.h"
#include "storage/Averages.h"
#include "storage/DbTime.h"
#include "storage/GasStore.h"
#include "storage/Journal.h"
#include "storage/StorageError.h"
#include "storage/Texts.h"

namespace {
// The UTF-8 byte order mark. lines() puts it in front of every CSV built here, ahead of the UTF-8
// text that follows.
const QByteArray Bom("\xEF\xBB\xBF");

// Every numeric cell of these exports goes through here, so they all share DecimalText's
// formatting for the given locale.
QString number(const QLocale& locale, double v) {
    return DecimalText(v, locale);
}

// A field that holds the separator, a quote or a line break goes in quotes.
QString field(const QString& text, QChar sep) {
    // Only a field that holds the separator, a quote, CR or LF is changed. Inner quotes are
    // doubled and the whole field is wrapped: with ';' as separator, 1;2 becomes "1;2", and a"b
    // becomes "a""b".
    if (!text.contains(sep) && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QString t = text;
    t.replace('"', QStringLiteral("\"\""));
    return '"' + t + '"';
}

// Rows are joined with CRLF, with a CRLF after the last row too, then encoded as UTF-8 behind the
// BOM. A list holding only the header gives BOM, header, CRLF.
QByteArray lines(const QStringList& rows) {
    return Bom + rows.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// Works on a copy with group separators off. Otherwise a thousands separator such as ',' could
// split one number into two fields.
QLocale plain(QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}
} // namespace

// Chosen from the same locale that formats the numbers. A decimal comma (1,5) gets ';' as
// separator, and a decimal point gets ','. A number's decimal mark therefore never splits a field.
QChar CsvSeparator(const QLocale& locale) {
    return locale.decimalPoint() == QStringLiteral(",") ? QChar(';') : QChar(',');
}

// Both channels are rebuilt from the stored signal. Then one row is written per sample index: a
// time cell, then Raw, Integral and Real for channel I, then the same three for channel II.
QByteArray SignalCsv(const TStoredSignal& signal, const QLocale& loc) {
    const QLocale locale = plain(loc);
    const QChar sep = CsvSeparator(locale);
    auto d1 = std::make_unique<TDetector>();
    auto d2 = std::make_unique<TDetector>();
    RebuildDetector(signal, 1, *d1);
    RebuildDetector(signal, 2, *d2);
    QStringList rows;
    QStringList header;
    for (const QString& h : ArchiveTexts::SignalColumns)
        header << field(h, sep);
    rows << header.join(sep);
    // The longer channel sets the row count. Rows past the shorter channel's Len get three empty
    // cells for it.
    const int n = std::max(d1->Len, d2->Len);
    for (int i = 0; i < n; ++i) {
        // The time cell is the index times Period divided by 1000. With Period 50, row 3 gets
        // 0.15.
        QStringList row{number(locale, i * signal.Period / 1000.0)};
        for (const TDetector* d : {d1.get(), d2.get()}) {
            if (i < d->Len) {
                const TSamplePoint& p = d->Points[static_cast<size_t>(i)];
                row << number(locale, p.Raw) << number(locale, p.Integral)
                    << number(locale, p.Real);
            } else {
                row << QString() << QString() << QString();
            }
        }
        rows << row.join(sep);
    }
    return lines(rows);
}

namespace {
// "YYYYMMDDhhmmss±hhmm", the standard's date-time stamp.
QByteArray andiStamp(const QDateTime& t) {
    const int off = t.offsetFromUtc() / 60;
    return (t.toString(QStringLiteral("yyyyMMddHHmmss")) +
            QString::asprintf("%c%02d%02d", off < 0 ? '-' : '+', std::abs(off) / 60,
                              std::abs(off) % 60))
        .toLatin1();
}

// Owns one netCDF handle and the first error met. The destructor closes the handle only while id
// is not negative.
class TNc {
public:
    int id = -1;
    int status = NC_NOERR;
    ~TNc() {
        if (id >= 0)
            nc_close(id);
    }
    // The status is sticky. After the first failure, later results are ignored and every ok()
    // returns false. The write calls still run, but the error reported is the first one.
    bool ok(int s) {
        if (status == NC_NOERR)
            status = s;
        return status == NC_NOERR;
    }
    // The attribute's length is the byte count, with no terminating NUL stored.
    void text(int var, const char* name, const QByteArray& value) {
        ok(nc_put_att_text(id, var, name, static_cast<size_t>(value.size()), value.constData()));
    }
};
} // namespace

bool WriteAndiCdf(const QString& fileName, const TStoredSignal& signal, int channel,
                  const TAndiInfo& info, QString& error) {
    // Channel 2 reads Channels[1], and any other number reads Channels[0].
    const TStoredChannel& ch = signal.Channels.at(channel == 2 ? 1 : 0);
    // Heights and peak edges from the same windows, or an edited window would be listed with
    // its new height between its old edges.
    const std::vector<TWindowSpec>& windows = info.Windows.empty() ? signal.Windows : info.Windows;
    // Each peak keeps its index into windows, because the Result arrays and Names are indexed the
    // same way. Only windows of the channel's group count, and at most MaxComponents of them.
    std::vector<int> peaks;
    for (size_t i = 0; i < windows.size() && i < static_cast<size_t>(MaxComponents); ++i)
        if (windows[i].Group == (channel == 2 ? 2 : 1))
            peaks.push_back(static_cast<int>(i));

    TNc nc;
    const QByteArray path = QFile::encodeName(fileName);
    // If creation fails, id is reset to -1 so the destructor does not close a handle that was
    // never opened.
    if (!nc.ok(nc_create(path.constData(), NC_CLOBBER, &nc.id))) {
        nc.id = -1;
        error = QString::fromUtf8(nc_strerror(nc.status));
        return false;
    }
    const QDateTime start = QDateTime::fromString(info.StartText, Qt::ISODateWithMs);
    const QByteArray now = andiStamp(QDateTime::currentDateTime());
    nc.text(NC_GLOBAL, "dataset_completeness", "C1+C2");
    nc.text(NC_GLOBAL, "aia_template_revision", "1.0");
    // Only the first space-separated word of the library's version text is stored.
    nc.text(NC_GLOBAL, "netcdf_revision", QByteArray(nc_inq_libvers()).split(' ').first());
    nc.text(NC_GLOBAL, "languages", "English");
    nc.text(NC_GLOBAL, "dataset_origin", "Kestrola");
    nc.text(NC_GLOBAL, "dataset_date_time_stamp", now);
    nc.text(NC_GLOBAL, "injection_date_time_stamp", andiStamp(start));
    nc.text(NC_GLOBAL, "experiment_title",
            QStringLiteral("Cycle %1, channel %2").arg(info.StartText).arg(channel).toUtf8());
    nc.text(NC_GLOBAL, "detector_name", channel == 2 ? "Channel II" : "Channel I");
    nc.text(NC_GLOBAL, "detector_unit", "counts");
    nc.text(NC_GLOBAL, "raw_data_table_name", "ordinate_values");
    nc.text(NC_GLOBAL, "retention_unit", "seconds");
    nc.text(NC_GLOBAL, "source_file_reference", info.StartText.toUtf8());

    int dPoints = 0, dPeaks = 0, dName = 0;
    // A length of 0 in nc_def_dim means NC_UNLIMITED. Each dimension is therefore made at least 1
    // long, and an empty channel or a run with no peaks writes one zero-filled entry instead.
    nc.ok(nc_def_dim(nc.id, "point_number", std::max<size_t>(ch.Codes.size(), 1), &dPoints));
    nc.ok(nc_def_dim(nc.id, "peak_number", std::max<size_t>(peaks.size(), 1), &dPeaks));
    nc.ok(nc_def_dim(nc.id, "_32_byte_string", 32, &dName));
    int vInterval = 0, vDelay = 0, vLength = 0, vOrdinate = 0, vRt = 0, vStartT = 0, vEndT = 0,
        vHeight = 0, vAmount = 0, vName = 0;
    nc.ok(nc_def_var(nc.id, "actual_sampling_interval", NC_DOUBLE, 0, nullptr, &vInterval));
    nc.ok(nc_def_var(nc.id, "actual_delay_time", NC_DOUBLE, 0, nullptr, &vDelay));
    nc.ok(nc_def_var(nc.id, "actual_run_time_length", NC_DOUBLE, 0, nullptr, &vLength));
    nc.ok(nc_def_var(nc.id, "ordinate_values", NC_FLOAT, 1, &dPoints, &vOrdinate));
    nc.text(vOrdinate, "uniform_sampling_flag", "Y");
    nc.text(vOrdinate, "autosampler_position", "");
    nc.ok(nc_def_var(nc.id, "peak_retention_time", NC_FLOAT, 1, &dPeaks, &vRt));
    nc.ok(nc_def_var(nc.id, "peak_start_time", NC_FLOAT, 1, &dPeaks, &vStartT));
    nc.ok(nc_def_var(nc.id, "peak_end_time", NC_FLOAT, 1, &dPeaks, &vEndT));
    nc.ok(nc_def_var(nc.id, "peak_height", NC_FLOAT, 1, &dPeaks, &vHeight));
    nc.ok(nc_def_var(nc.id, "peak_amount", NC_FLOAT, 1, &dPeaks, &vAmount));
    const int nameDims[2] = {dPeaks, dName};
    // Peak names are a peaks x 32 character matrix.
    nc.ok(nc_def_var(nc.id, "peak_name", NC_CHAR, 2, nameDims, &vName));
    // Leaves define mode. The variable writes below are only valid after this call.
    nc.ok(nc_enddef(nc.id));

    // Timing in seconds. With Period 100 and 6000 codes, the interval is 0.1 and the run length
    // 600.
    const double interval = signal.Period / 1000.0;
    const double delay = 0;
    const double length = interval * static_cast<double>(ch.Codes.size());
    nc.ok(nc_put_var_double(nc.id, vInterval, &interval));
    nc.ok(nc_put_var_double(nc.id, vDelay, &delay));
    nc.ok(nc_put_var_double(nc.id, vLength, &length));
    // The buffer is sized like the point dimension, so an empty channel still supplies its one
    // zero.
    std::vector<float> ordinate(std::max<size_t>(ch.Codes.size(), 1), 0.f);
    for (size_t i = 0; i < ch.Codes.size(); ++i)
        ordinate[i] = static_cast<float>(ch.Codes[i]);
    nc.ok(nc_put_var_float(nc.id, vOrdinate, ordinate.data()));
    const size_t np = std::max<size_t>(peaks.size(), 1);
    std::vector<float> rt(np, 0.f), st(np, 0.f), et(np, 0.f), h(np, 0.f), amount(np, 0.f);
    // Each name slot is zeroed first, and at most 31 bytes are copied into it. Every name
    // therefore keeps a terminating NUL within its 32 bytes.
    std::vector<char> names(np * 32, '\0');
    for (size_t k = 0; k < peaks.size(); ++k) {
        const auto i = static_cast<size_t>(peaks[k]);
        const TWindowSpec& w = windows[i];
        st[k] = static_cast<float>(w.WStart / 1000.0);
        et[k] = static_cast<float>(w.WStop / 1000.0);
        // The apex as measured; a window the cycle never reached has none, which the format
        // says with its fill value rather than with a made-up time.
        rt[k] = info.Result.Found[i] == 1 ? static_cast<float>(info.Result.ApexTimes[i] / 1000.0)
                                          : NC_FILL_FLOAT;
        h[k] = static_cast<float>(info.Result.Heights[i]);
        amount[k] = static_cast<float>(info.Result.Concentrations[i]);
        // A window with no entry in Names is called by its 1-based number.
        const QByteArray name =
            (i < static_cast<size_t>(info.Names.size()) ? info.Names[static_cast<qsizetype>(i)]
                                                        : QString::number(i + 1))
                .toUtf8()
                .left(31);
        std::copy(name.begin(), name.end(), names.begin() + static_cast<ptrdiff_t>(k * 32));
    }
    nc.ok(nc_put_var_float(nc.id, vRt, rt.data()));
    nc.ok(nc_put_var_float(nc.id, vStartT, st.data()));
    nc.ok(nc_put_var_float(nc.id, vEndT, et.data()));
    nc.ok(nc_put_var_float(nc.id, vHeight, h.data()));
    nc.ok(nc_put_var_float(nc.id, vAmount, amount.data()));
    nc.ok(nc_put_var_text(nc.id, vName, names.data()));
    // The handle is closed here rather than in the destructor, so a failure to close still counts
    // as an error. Setting id to -1 stops a second close.
    const int closed = nc_close(nc.id);
    nc.id = -1;
    nc.ok(closed);
    if (nc.status != NC_NOERR) {
        error = QString::fromUtf8(nc_strerror(nc.status));
        return false;
    }
    return true;
}

// An empty name is returned as it is. The extension is compared without case: run.CSV stays as it
// is, and run becomes run.csv.
QString WithExtension(const QString& name, const QString& ext) {
    if (name.isEmpty() || name.endsWith('.' + ext, Qt::CaseInsensitive))
        return name;
    return name + '.' + ext;
}

// A start that parses as an ISO time becomes yyyy-MM-dd_HH-mm-ss. Otherwise each run of characters
// that are neither letters nor digits becomes '-', so cycle #7 gives cycle-7. A suffix follows
// after '_'.
QString SuggestedName(const QString& startText, const QString& suffix, const QString& ext) {
    const QDateTime t = QDateTime::fromString(startText, Qt::ISODateWithMs);
    // No ':' in the name: some file systems the plant copies to refuse it.
    QString base = t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
                               : QString(startText).replace(QRegularExpression("[^0-9A-Za-z]+"),
                                                            QStringLiteral("-"));
    if (!suffix.isEmpty())
        base += '_' + suffix;
    return base + '.' + ext;
}

// Throws TStorageError if the query fails. Only names up to MaxComponents get a column.
QByteArray CompositionsCsv(const QString& connection, const QDate& from, const QDate& to,
                           const QStringList& names, const QLocale& loc) {
    const QLocale locale = plain(loc);
    const QChar sep = CsvSeparator(locale);
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QStringList columns;
    for (int i = 0; i < names.size() && i < MaxComponents; ++i)
        columns << QString::asprintf("Gass.FV%02X", i);
    // Gas properties ride along where the database keeps them; without the table the export is
    // as it always was.
    const bool properties = db.tables().contains(QStringLiteral("GasProps"));
    const int componentColumns = static_cast<int>(columns.size());
    if (properties)
        for (const QString& key : TGasStore::Keys())
            columns << QStringLiteral("GasProps.F") + QString(key).remove('_');
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The LEFT JOIN keeps cycles that have no GasProps row. Their property cells come back NULL
    // and are written empty.
    q.prepare(QStringLiteral("SELECT Gass.FStartTime%1 FROM Gass %2 WHERE Gass.FStartTime >= ? "
                             "AND Gass.FStartTime < ? ORDER BY Gass.FStartTime")
                  .arg(columns.isEmpty() ? QString() : ", " + columns.join(", "),
                       properties ? QStringLiteral("LEFT JOIN GasProps ON GasProps.FStartTime = "
                                                   "Gass.FStartTime")
                                  : QString()));
    q.addBindValue(DbDayText(from));
    // The end day is included by comparing against the start of the next day with '<'.
    q.addBindValue(DbDayText(to.addDays(1)));
    if (!q.exec())
        throw TStorageError(StorageTexts::ReadFailed.arg(db.databaseName(), q.lastError().text()));
    QStringList header{field(QStringLiteral("Время"), sep)};
    for (int i = 0; i < componentColumns; ++i)
        header << field(names[i], sep);
    if (properties)
        for (const QString& title : GasTexts::ExportTitles)
            header << field(title, sep);
    QStringList rows{header.join(sep)};
    while (q.next()) {
        // A start time that parses is rewritten in the locale. Otherwise the stored text is
        // written as it is.
        const QDateTime t = QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs);
        QStringList row{field(t.isValid()
                                  ? locale.toString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                  : q.value(0).toString(),
                              sep)};
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = q.value(1 + i);
            row << (v.isNull() ? QString() : number(locale, v.toDouble()));
        }
        rows << row.join(sep);
    }
    return lines(rows);
}

// Numbers are not formatted here, so the locale only chooses the separator. Each entry gives seven
// fields, each quoted only when needed.
QByteArray EventsCsv(const std::vector<TJournalEntry>& entries, const QLocale& locale) {
    const QChar sep = CsvSeparator(locale);
    QStringList rows;
    QStringList header;
    for (const QString& title : ArchiveTexts::EventsColumns)
        header << field(title, sep);
    rows << header.join(sep);
    for (const TJournalEntry& e : entries)
        rows << QStringList{field(JournalTimeText(e.Time), sep), field(JournalKindTitle(e.Kind), sep),
                            field(e.Text, sep),     field(e.User, sep),
                            field(e.Object, sep),   field(e.Old, sep),
                            field(e.New, sep)}
                    .join(sep);
    return lines(rows);
}

QByteArray AveragesCsv(const QString& connection, const QString& kind, const QDate& from,
                       const QDate& to, const QStringList& names, const QLocale& loc) {
    const QLocale locale = plain(loc);
    const QChar sep = CsvSeparator(locale);
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // "hour" and "day" pick their tables. Any other kind, including an empty one, reads the
    // monthly table.
    const QString table = kind == QStringLiteral("hour")  ? AverageTable(TPeriodKind::Hour)
                          : kind == QStringLiteral("day") ? AverageTable(TPeriodKind::Day)
                                                          : AverageTable(TPeriodKind::Month);
    QStringList header;
    // The six fixed titles and the property keys go into the header unquoted. The component names
    // pass through field().
    for (const char* h : {"start", "end", "cycles", "expected", "coverage", "incomplete"})
        header << QString::fromLatin1(h);
    QStringList columns;
    const int components = static_cast<int>(std::min<qsizetype>(names.size(), MaxComponents));
    for (int i = 0; i < components; ++i) {
        columns << QString::asprintf("FV%02X", i);
        header << field(names[i], sep);
    }
    // The total first, then the other properties in their usual order.
    for (const QString& key : TGasStore::Keys()) {
        columns << QStringLiteral("F") + QString(key).remove('_');
        header << key;
    }
    QStringList rows{header.join(sep)};
    // A database from before the averages has none: the header alone.
    if (!db.tables().contains(table))
        return lines(rows);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The text of a period's start is its own local time, so its first ten characters are the
    // day it starts in.
    q.prepare(QStringLiteral("SELECT FStart, FEnd, FCycles, FExpected, FCoverage, FIncomplete, "
                             "%1 FROM %2 WHERE substr(FStart, 1, 10) >= ? AND "
                             "substr(FStart, 1, 10) <= ? ORDER BY FStartUtc")
                  .arg(columns.join(QStringLiteral(", ")), table));
    // Both bounds are inclusive and are compared with the first ten characters of FStart. Rows are
    // still ordered by the UTC start.
    q.addBindValue(from.toString(Qt::ISODate));
    q.addBindValue(to.toString(Qt::ISODate));
    if (!q.exec())
        throw TStorageError(StorageTexts::ReadFailed.arg(db.databaseName(), q.lastError().text()));
    while (q.next()) {
        // Start and end are written as stored. Counts are written as integers, and FIncomplete is
        // reduced to 0 or 1.
        QStringList row{q.value(0).toString(), q.value(1).toString(),
                        QString::number(q.value(2).toInt()), QString::number(q.value(3).toInt()),
                        number(locale, q.value(4).toDouble()),
                        QString::number(q.value(5).toInt() != 0 ? 1 : 0)};
        for (int i = 0; i < columns.size(); ++i) {
            // Value columns begin after the six fixed ones. A NULL gives an empty cell.
            const QVariant v = q.value(6 + i);
            row << (v.isNull() ? QString() : number(locale, v.toDouble()));
        }
        rows << row.join(sep);
    }
    return lines(rows);
}
