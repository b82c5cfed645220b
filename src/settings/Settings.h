// Reading and writing the settings record in Lumeq.Ini, the version caption and the small
// conversions beside them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "settings/HromoData.h"

// The settings file beside the program.
QString SettingsFileName();

// Reads Lumeq.Ini into `data`. Fields the file does not cover keep what the caller put there.
// Never stops half way: a file that exists but cannot be read loads as a missing file does,
// values that do not fit the record are clamped, a "Color" that is not hexadecimal gives the
// component's default colour, a sealed password that cannot be opened gives the empty one;
// each is described once in `warnings` (when given).
void LoadSettings(THromoData& data, QStringList* warnings = nullptr);

// What SaveSettings does with a settings file that exists but cannot be read.
enum class TUnreadableFile {
    Keep,    // throw TSettingsError and write nothing: the file may hold what nobody has seen
    Replace, // write the record alone over it (the operator has confirmed these settings)
};
// Writes every key of the record and writes the file out once. A password that did not change
// keeps its sealed text as it was; only a new one needs the password key. A new password that
// cannot be sealed, or a chart limit that does not fit the file, is described in `warnings`
// and the rest is saved; without `warnings` the same text is thrown as TSettingsError after
// the file was written. Throws TSettingsError when the file cannot be read (see above) or
// written.
void SaveSettings(const THromoData& data, QStringList* warnings = nullptr,
                  TUnreadableFile unreadable = TUnreadableFile::Keep);
// Writes only the calibration time and each component's window, channel, name and colour.
// Throws TSettingsError when the file exists but cannot be read, or cannot be written.
void SaveWindows(const THromoData& data);
// Told, after SaveSettings or SaveWindows wrote the file, of every key whose value changed:
// `object` is "Section/Key", the values as a person reads them (calibration coefficients as
// numbers); a password's values are never told, only that it changed. Empty: nobody is told.
using TSettingsChangeFn =
    std::function<void(const QString& object, const QString& oldValue, const QString& newValue)>;
void SetSettingsChangeListener(TSettingsChangeFn listener);
// Writes a settings file out (TIniFile::UpdateFile), then tells the listener what changed.
class TIniFile;
void WriteSettingsFile(const TIniFile& ini);
// The value of `key` in section "Internal", or the empty text.
QString ReadInternal(const QString& key);

// The version block carried by the program file.
struct TVersionBlock {
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    uint32_t FileFlags = 0; // 1 debug, 2 pre-release, 0x20 special build
};
// The caption for a version block; no block gives "1.0".
QString VersionText(const TVersionBlock* block);
// The caption for this program's own version block.
QString VersionText();

// "$" and eight upper-case hexadecimal digits of component n's default colour.
QString DefaultColorText(int n);
// Trims blanks and parses the text as hexadecimal ("$" optional). Throws TSettingsError
// naming the text when it is not hexadecimal.
int32_t HexToInt(const QString& text);
// The bits of a single-precision number as a signed 32-bit integer, and back.
int32_t SingleBits(float value);
float SingleBits(int32_t bits);
