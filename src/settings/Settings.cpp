#include "settings/Settings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Version.h"
#include "settings/Decimal.h"
#include "settings/IniFile.h"
#include "settings/PasswordCrypt.h"
#include "settings/ProgramDir.h"
#include "settings/SettingsError.h"
#include "settings/Texts.h"

namespace {
const QString kMain = QStringLiteral("Main");
const QString kDAc = QStringLiteral("DAc");
const QString kTimes = QStringLiteral("Times");
const QString kInternal = QStringLiteral("Internal");

QString windowSection(int n) {
    return QStringLiteral("TimeWindow %1").arg(n);
}

constexpr int kMaxName = 255;

// The calibration time is kept in the locale's short date and long time, with a four-digit
// year so that the text reads back to the same day in any century.
QString dateTimeFormat() {
    const QLocale loc;
    QString date = loc.dateFormat(QLocale::ShortFormat);
    if (!date.contains(QLatin1String("yyyy")))
        date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    QString time = loc.timeFormat(QLocale::LongFormat);
    // Drop the time-zone name: it would not read back.
    time.remove(QLatin1Char('t'));
    return date + QLatin1Char(' ') + time.trimmed();
}

// The forms a calibration time is read in: the system's (as this program writes it by default),
// ISO 8601 (which reads the same under every locale), then the forms other locales write
// (so a file written under one reads under another), and the system's short date alone. A
// text none of them reads is no time at all; nothing is guessed.
enum class TTimeForm { None, System, Iso };

// Day first with dots (ru_RU, de_DE), month first with slashes (en_US, with or without AM/PM),
// year first with dashes, and the C locale's own; each with and without seconds. Read with the
// C locale, so "AM" and "Dec" read whatever the system's language.
const QStringList& otherTimeForms() {
    static const QStringList forms{
        QStringLiteral("d.M.yyyy H:mm:ss"),    QStringLiteral("d.M.yyyy H:mm"),
        QStringLiteral("M/d/yyyy h:mm:ss AP"), QStringLiteral("M/d/yyyy h:mm AP"),
        QStringLiteral("M/d/yyyy H:mm:ss"),    QStringLiteral("M/d/yyyy H:mm"),
        QStringLiteral("yyyy-MM-dd H:mm:ss"),  QStringLiteral("yyyy-MM-dd H:mm"),
        QStringLiteral("d MMM yyyy H:mm:ss"),  QStringLiteral("d MMM yyyy H:mm"),
    };
    return forms;
}

TTimeForm parseDateTime(const QString& text, TDateTime& out) {
    const QLocale loc;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return TTimeForm::None;
    TTimeForm form = TTimeForm::System;
    QDateTime dt = loc.toDateTime(t, dateTimeFormat());
    if (!dt.isValid()) {
        dt = QDateTime::fromString(t, Qt::ISODate);
        form = dt.isValid() ? TTimeForm::Iso : TTimeForm::System;
    }
    for (const QString& f : otherTimeForms()) {
        if (dt.isValid())
            break;
        dt = QLocale::c().toDateTime(t, f);
    }
    if (!dt.isValid()) {
        const QDate d = loc.toDate(t, QLocale::ShortFormat);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid())
        return TTimeForm::None;
    out = ToDateTime(dt);
    return form;
}

// Writes the calibration time in the form the file already uses for it. No calibration time
// (0) writes nothing: a missing or unreadable one stays as it is rather than being replaced by
// an invented moment. A time that the file's text already says, to its second, keeps that
// text.
void writeCalibrTime(TIniFile& ini, TDateTime time) {
    const QDateTime dt = FromDateTime(time);
    if (time == 0 || !dt.isValid())
        return;
    const QString key = QStringLiteral("CalibrTime");
    const QString old = ini.ReadString(kMain, key, QString());
    TDateTime inFile = 0;
    const TTimeForm form = parseDateTime(old, inFile);
    if (form != TTimeForm::None && std::fabs(inFile - time) < 0.5 / 86400.0)
        return;
    ini.WriteString(kMain, key,
                    form == TTimeForm::Iso ? dt.toString(Qt::ISODate)
                                           : QLocale().toString(dt, dateTimeFormat()));
}

// Clamps a value read from the file into what the record can hold, saying so once.
template <typename T>
T fit(int64_t value, int64_t lo, int64_t hi, const QString& what, QStringList* warnings) {
    const int64_t v = std::clamp(value, lo, hi);
    if (v != value && warnings)
        *warnings << SettingsTexts::OutOfRange.arg(what).arg(value).arg(lo).arg(hi).arg(v);
    return static_cast<T>(v);
}

// A chart limit as the file's integer: truncated toward zero, clamped to what the file holds.
int limitText(double value, int def, const QString& what, QStringList& warnings) {
    if (std::isnan(value)) {
        warnings << SettingsTexts::NotWritable.arg(what).arg(value).arg(def);
        return def;
    }
    const double t = std::trunc(value);
    if (t < INT32_MIN || t > INT32_MAX) {
        const int v = t < 0 ? INT32_MIN : INT32_MAX;
        warnings << SettingsTexts::NotWritable.arg(what).arg(value).arg(v);
        return v;
    }
    return static_cast<int>(t);
}

// The longest link time-out, in seconds, whose milliseconds the record holds; a time-out
// clamped to it is saved and read back unchanged.
constexpr int kMaxTimeOutSec = INT32_MAX / 1000;

double readDecimal(const TIniFile& ini, const QString& section, const QString& key) {
    return ReadDecimal(ini.ReadString(section, key, QString())).value_or(0.0);
}

void writeWindow(TIniFile& ini, const THromoData& d, int n) {
    const auto& w = d.TimeWindow[static_cast<size_t>(n)];
    const QString s = windowSection(n);
    ini.WriteInteger(s, QStringLiteral("WStart"), w.WStart);
    ini.WriteInteger(s, QStringLiteral("WStop"), w.WStop);
    ini.WriteInteger(s, QStringLiteral("Channel"), w.Channel);
    ini.WriteString(s, QStringLiteral("Name"), w.Name.left(kMaxName));
    ini.WriteString(s, QStringLiteral("Color"),
                    QStringLiteral("%1")
                        .arg(static_cast<uint32_t>(w.Color), 8, 16, QLatin1Char('0'))
                        .toUpper());
}

int countOf(const THromoData& d) {
    return std::clamp(d.Count, 0, MaxComponents);
}
int partsOf(const THromoData& d) {
    return std::clamp(d.CalibrCount, 0, MaxCalibrParts);
}

void processPendingEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
} // namespace

QString SettingsFileName() {
    return ProgramFile(QStringLiteral("Lumeq.Ini"));
}

int32_t SingleBits(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float SingleBits(int32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t HexToInt(const QString& text) {
    QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('$')))
        t.prepend(QLatin1Char('$'));
    int v = 0;
    if (t.size() < 2 || t.mid(1).startsWith(QLatin1Char('-')) ||
        t.mid(1).startsWith(QLatin1Char('+')) || !TIniFile::ParseInteger(t, v))
        throw TSettingsError(SettingsTexts::BadHex.arg(text));
    return v;
}

QString DefaultColorText(int n) {
    uint32_t c = 0;
    uint32_t i = 0;
    uint32_t m = static_cast<uint32_t>(std::max(n, 0));
    do {
        ++i;
        switch (m % 3) {
        case 0:
            c = (c & 0x00FFFFu) | ((i * 127u) << 16);
            break;
        case 1:
            c = (c & 0xFF00FFu) | ((i * 127u) << 8);
            break;
        default:
            c = (c & 0xFFFF00u) | (i * 127u);
            break;
        }
        m /= 3;
    } while (m != 0);
    return QStringLiteral("$%1").arg(c, 8, 16, QLatin1Char('0')).toUpper();
}

void LoadSettings(THromoData& d, QStringList* warnings) {
    // A file that cannot be read loads as a missing one, rather than as a record of zeros.
    const TIniFile ini(SettingsFileName(), TIniFile::TUnreadable::Empty);
    if (!ini.ReadError().isEmpty() && warnings)
        *warnings << SettingsTexts::ReadFailedDefaults.arg(ini.FileName(), ini.ReadError());

    d.Count = fit<int32_t>(ini.ReadInteger(kMain, QStringLiteral("Count"), 7), 0, MaxComponents,
                           QStringLiteral("Count"), warnings);
    d.Sourse = ini.ReadString(kMain, QStringLiteral("Sourse"), QStringLiteral("COM1"));
    d.Min = ini.ReadInteger(kMain, QStringLiteral("Min"), 1);
    d.Max = ini.ReadInteger(kMain, QStringLiteral("Max"), 10000);
    d.Net.Path = ini.ReadString(kMain, QStringLiteral("Path"), QStringLiteral("C:\\"));
    bool opened = true;
    d.Net.PassWord =
        OpenPassword(ini.ReadString(kMain, QStringLiteral("PassWord"), QString()), &opened);
    if (!opened && warnings)
        *warnings << SettingsTexts::PasswordNotOpened;
    // No calibration time is shown as such; a moment made up here would be saved as one.
    if (parseDateTime(ini.ReadString(kMain, QStringLiteral("CalibrTime"), QString()),
                      d.CalibrTime) == TTimeForm::None)
        d.CalibrTime = 0;

    d.Steps = ini.ReadInteger(kTimes, QStringLiteral("Steps"), 200);
    d.GasOut = ini.ReadInteger(kTimes, QStringLiteral("GasOut"), 120000);
    d.GasLoad = ini.ReadInteger(kTimes, QStringLiteral("GasLoad"), 1000);
    d.RelaxTime = ini.ReadInteger(kTimes, QStringLiteral("RelaxTime"), 1000);
    d.TimeOut =
        fit<int32_t>(ini.ReadInteger(kTimes, QStringLiteral("TimeOutInSec"), 30), -kMaxTimeOutSec,
                     kMaxTimeOutSec, QStringLiteral("TimeOutInSec"), warnings) *
        1000;
    d.GasExChg = SingleBits(static_cast<int32_t>(
        ini.ReadInteger(kTimes, QStringLiteral("GasExChg"), SingleBits(0.5f))));

    // An old file keeps one gain code under "Force", counted from -1; it only seeds channel I.
    const int64_t legacy = int64_t(ini.ReadInteger(kDAc, QStringLiteral("Force"), -1)) + 1;
    for (int k = 0; k < 3; ++k) {
        QString key = QStringLiteral("Force%1").arg(k);
        int value = 0;
        int64_t force = 0;
        if (TIniFile::ParseInteger(ini.ReadString(kDAc, key, QString()), value)) {
            force = value;
        } else if (k == 1) {
            force = legacy;
            key = QStringLiteral("Force"); // the message names the key the value came from
        }
        d.Force[static_cast<size_t>(k)] = fit<uint8_t>(force, 0, 255, key, warnings);
    }

    d.Filter = fit<uint16_t>(ini.ReadInteger(kDAc, QStringLiteral("Filter"), 2000), 0, 65535,
                             QStringLiteral("Filter"), warnings);
    d.QuartzHertz = ini.ReadInteger(kDAc, QStringLiteral("QuartzHertz"), 11059200);
    d.Multiplaer = ini.ReadInteger(kDAc, QStringLiteral("Multiplaer"), 8);
    d.RangeIn = ini.ReadInteger(kDAc, QStringLiteral("RangeIn"), 0);
    d.RangeOut = ini.ReadInteger(kDAc, QStringLiteral("RangeOut"), 0);
    d.CalibrCount = fit<int32_t>(ini.ReadInteger(kMain, QStringLiteral("CalibrCount"), 2), 0,
                                 MaxCalibrParts, QStringLiteral("CalibrCount"), warnings);

    for (int n = 0; n < d.Count; ++n) {
        auto& w = d.TimeWindow[static_cast<size_t>(n)];
        const QString s = windowSection(n);
        w.WStart = ini.ReadInteger(s, QStringLiteral("WStart"), n * 3000);
        w.WStop = ini.ReadInteger(s, QStringLiteral("WStop"), n * 3000 + 1000);
        w.BeforeInc = readDecimal(ini, s, QStringLiteral("BeforeInc"));
        w.Channel = ini.ReadInteger(s, QStringLiteral("Channel"), 0);
        const QString defName =
            w.Channel == 0 ? SettingsTexts::DefaultName.arg(n) : SettingsTexts::DefaultName2;
        w.Name = ini.ReadString(s, QStringLiteral("Name"), defName).left(kMaxName);
        const QString color = ini.ReadString(s, QStringLiteral("Color"), DefaultColorText(n));
        try {
            w.Color = HexToInt(color);
        } catch (const TSettingsError&) {
            // One bad colour costs only that colour, never the rest of the file.
            w.Color = HexToInt(DefaultColorText(n));
            if (warnings)
                *warnings << SettingsTexts::BadColor.arg(s, color, DefaultColorText(n));
        }
        w.SensorID = ini.ReadInteger(s, QStringLiteral("SensorID"), -1);
        for (int k = 0; k < d.CalibrCount; ++k) {
            auto& p = d.Calibr[static_cast<size_t>(n)][static_cast<size_t>(k)];
            p.A = SingleBits(static_cast<int32_t>(
                ini.ReadInteger(s, QStringLiteral("A%1").arg(k), SingleBits(1.0f))));
            p.B = SingleBits(static_cast<int32_t>(
                ini.ReadInteger(s, QStringLiteral("B%1").arg(k), SingleBits(0.0f))));
            p.RightSide = ini.ReadInteger(s, QStringLiteral("RightSide%1").arg(k), 0);
        }
    }
}

namespace {
TSettingsChangeFn& changeListener() {
    static TSettingsChangeFn listener;
    return listener;
}

// Coefficients and the exchange time are kept as the bits of a single-precision number.
QString shownValue(const QString& key, const QString& value) {
    static const QRegularExpression floatKey(QStringLiteral("^(A|B)\\d+$|^GasExChg$"),
                                             QRegularExpression::CaseInsensitiveOption);
    int bits = 0;
    if (value.isEmpty() || !floatKey.match(key).hasMatch() || !TIniFile::ParseInteger(value, bits))
        return value;
    return QString::number(static_cast<double>(SingleBits(static_cast<int32_t>(bits))), 'g', 9);
}

} // namespace

void WriteSettingsFile(const TIniFile& ini) {
    const auto changes = changeListener() ? ini.Changes() : std::vector<TIniFile::TChange>{};
    ini.UpdateFile();
    for (const auto& c : changes) {
        const QString object = c.Section + QLatin1Char('/') + c.Key;
        if (c.Key.compare(QStringLiteral("PassWord"), Qt::CaseInsensitive) == 0)
            changeListener()(object, QString(), SettingsTexts::PasswordChanged);
        else
            changeListener()(object, shownValue(c.Key, c.Old), shownValue(c.Key, c.New));
    }
}

void SetSettingsChangeListener(TSettingsChangeFn listener) {
    changeListener() = std::move(listener);
}

void SaveSettings(const THromoData& d, QStringList* warnings, TUnreadableFile unreadable) {
    TIniFile ini(SettingsFileName(), unreadable == TUnreadableFile::Replace
                                         ? TIniFile::TUnreadable::Empty
                                         : TIniFile::TUnreadable::Throw);
    QStringList notes;
    ini.WriteInteger(kMain, QStringLiteral("Count"), d.Count);
    ini.WriteString(kMain, QStringLiteral("Sourse"), d.Sourse);
    ini.WriteInteger(kMain, QStringLiteral("Min"),
                     limitText(d.Min, 1, QStringLiteral("Min"), notes));
    ini.WriteInteger(kMain, QStringLiteral("Max"),
                     limitText(d.Max, 10000, QStringLiteral("Max"), notes));
    ini.WriteString(kMain, QStringLiteral("Path"), d.Net.Path);
    const QString stored = ini.ReadString(kMain, QStringLiteral("PassWord"), QString());
    try {
        ini.WriteString(kMain, QStringLiteral("PassWord"), StoredPassword(d.Net.PassWord, stored));
    } catch (const TSettingsError& e) {
        // The old password stays; everything else is still saved.
        notes << SettingsTexts::PasswordNotSaved.arg(e.Message());
    }
    writeCalibrTime(ini, d.CalibrTime);

    for (int k = 0; k < 3; ++k)
        ini.WriteInteger(kDAc, QStringLiteral("Force%1").arg(k), d.Force[static_cast<size_t>(k)]);
    ini.WriteInteger(kDAc, QStringLiteral("Filter"), d.Filter);
    ini.WriteInteger(kDAc, QStringLiteral("QuartzHertz"), d.QuartzHertz);
    ini.WriteInteger(kDAc, QStringLiteral("Multiplaer"), d.Multiplaer);
    ini.WriteInteger(kDAc, QStringLiteral("RangeIn"), d.RangeIn);
    ini.WriteInteger(kDAc, QStringLiteral("RangeOut"), d.RangeOut);
    ini.WriteInteger(kMain, QStringLiteral("CalibrCount"), d.CalibrCount);

    for (int n = 0; n < countOf(d); ++n) {
        writeWindow(ini, d, n);
        const QString s = windowSection(n);
        for (int k = 0; k < partsOf(d); ++k) {
            const auto& p = d.Calibr[static_cast<size_t>(n)][static_cast<size_t>(k)];
            ini.WriteInteger(s, QStringLiteral("A%1").arg(k), SingleBits(static_cast<float>(p.A)));
            ini.WriteInteger(s, QStringLiteral("B%1").arg(k), SingleBits(static_cast<float>(p.B)));
            ini.WriteInteger(s, QStringLiteral("RightSide%1").arg(k), p.RightSide);
        }
    }

    ini.WriteInteger(kTimes, QStringLiteral("Steps"), d.Steps);
    ini.WriteInteger(kTimes, QStringLiteral("GasOut"), d.GasOut);
    ini.WriteInteger(kTimes, QStringLiteral("GasLoad"), d.GasLoad);
    ini.WriteInteger(kTimes, QStringLiteral("RelaxTime"), d.RelaxTime);
    ini.WriteInteger(kTimes, QStringLiteral("TimeOutInSec"), d.TimeOut / 1000);
    ini.WriteInteger(kTimes, QStringLiteral("GasExChg"), SingleBits(d.GasExChg));
    WriteSettingsFile(ini);
    if (warnings)
        *warnings << notes;
    else if (!notes.isEmpty())
        throw TSettingsError(notes.join(QLatin1Char('\n')));
}

void SaveWindows(const THromoData& d) {
    TIniFile ini(SettingsFileName());
    writeCalibrTime(ini, d.CalibrTime);
    for (int n = 0; n < countOf(d); ++n) {
        writeWindow(ini, d, n);
        processPendingEvents();
    }
    WriteSettingsFile(ini);
}

QString ReadInternal(const QString& key) {
    return TIniFile(SettingsFileName()).ReadString(kInternal, key, QString());
}

QString VersionText(const TVersionBlock* b) {
    if (!b)
        return QStringLiteral("1.0");
    QString text = QStringLiteral("%1.%2%3").arg(b->Major).arg(b->Minor).arg(b->Release);
    if (b->FileFlags & 0x2)
        text += QStringLiteral(" beta ");
    if (b->FileFlags & 0x1)
        text += QStringLiteral(" [debug version] ");
    if (b->FileFlags & 0x20)
        text += QStringLiteral(" special build");
    return text;
}

QString VersionText() {
    const TVersionBlock block{KESTROLA_VERSION_MAJOR, KESTROLA_VERSION_MINOR,
                              KESTROLA_VERSION_RELEASE, KESTROLA_VERSION_BUILD,
                              KESTROLA_VERSION_FILE_FLAGS};
    return VersionText(&block);
}
