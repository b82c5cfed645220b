// Measuring again by itself: the setting that lets the program resume a cyclic run that ended
// without the operator's choice (a power cut, a crash, a kill, a logout), kept in Lumeq.Ini's
// own [Autostart] section, and the mark a cyclic run leaves in the program directory while it
// goes on.
#pragma once

#include <QString>
#include <QStringList>

class TIniFile;

struct TAutostart {
    static constexpr int DefaultDelaySec = 30;
    static constexpr int MaxDelaySec = 3600;

    bool Cyclic = false;            // off until the operator turns it on
    int DelaySec = DefaultDelaySec; // the countdown before the run starts, 0..MaxDelaySec

    bool operator==(const TAutostart&) const = default;
};

inline const QString AutostartSection = QStringLiteral("Autostart");

// Reads the section; a value that is not a number or out of range keeps its default and adds
// a line to warnings.
TAutostart ReadAutostart(const TIniFile& ini, QStringList* warnings = nullptr);
// Writes the section's two keys; every other line of the file stays.
void WriteAutostart(TIniFile& ini, const TAutostart& a);
// The same against the program's Lumeq.Ini. Save throws TSettingsError.
TAutostart LoadAutostart(QStringList* warnings = nullptr);
void SaveAutostart(const TAutostart& a);

// The mark of a cyclic run: made when one starts and removed when the operator ends it, so a
// mark found at start-up means the last cyclic run ended some other way. Made whole or not at
// all (written beside, synced, renamed). Mark and Clear return false when the file could not
// be written or removed.
QString CyclicRunMarkFile();
bool MarkCyclicRun();
bool ClearCyclicRunMark();
bool CyclicRunMarked();
