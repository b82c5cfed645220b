// [Autostart] in Lumeq.Ini and the cyclic run's mark beside it.
#include "settings/Autostart.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include "settings/IniFile.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"

namespace {
const QString kCyclic = QStringLiteral("Cyclic");
const QString kDelay = QStringLiteral("DelaySec");

// A key that is there but does not read as a number in [lo, hi]: its default, and a warning.
int readRanged(const TIniFile& ini, const QString& key, int lo, int hi, int def,
               QStringList* warnings) {
    const QString text = ini.ReadString(AutostartSection, key, QString()).trimmed();
    if (text.isEmpty())
        return def;
    int v = 0;
    if (TIniFile::ParseInteger(text, v) && v >= lo && v <= hi)
        return v;
    if (warnings)
        *warnings << QStringLiteral("[%1] %2=%3: ожидается целое число от %4 до %5, принято %6")
                         .arg(AutostartSection, key, text)
                         .arg(lo)
                         .arg(hi)
                         .arg(def);
    return def;
}
} // namespace

TAutostart ReadAutostart(const TIniFile& ini, QStringList* warnings) {
    TAutostart a;
    a.Cyclic = readRanged(ini, kCyclic, 0, 1, 0, warnings) == 1;
    a.DelaySec =
        readRanged(ini, kDelay, 0, TAutostart::MaxDelaySec, TAutostart::DefaultDelaySec, warnings);
    return a;
}

void WriteAutostart(TIniFile& ini, const TAutostart& a) {
    ini.WriteInteger(AutostartSection, kCyclic, a.Cyclic ? 1 : 0);
    ini.WriteInteger(AutostartSection, kDelay, a.DelaySec);
}

TAutostart LoadAutostart(QStringList* warnings) {
    const TIniFile ini(SettingsFileName(), TIniFile::TUnreadable::Empty);
    return ReadAutostart(ini, warnings);
}

void SaveAutostart(const TAutostart& a) {
    TIniFile ini(SettingsFileName());
    WriteAutostart(ini, a);
    ini.UpdateFile();
}

QString CyclicRunMarkFile() {
    return ProgramFile(QStringLiteral("Lumeq.run"));
}

bool MarkCyclicRun() {
    QSaveFile f(CyclicRunMarkFile());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // What started it, for whoever looks into the directory.
    f.write("cyclic run started " +
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1() + '\n');
    return f.commit();
}

bool ClearCyclicRunMark() {
    return !QFile::exists(CyclicRunMarkFile()) || QFile::remove(CyclicRunMarkFile());
}

bool CyclicRunMarked() {
    return QFile::exists(CyclicRunMarkFile());
}
