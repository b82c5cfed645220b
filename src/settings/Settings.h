// Reading and writing the settings record in Lumeq.Ini, the version caption and the small
// conversions beside them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "HromoData.h"

// The settings file beside the program.
QString SettingsFileName();

// Reads Lumeq.Ini into `data`. Fields the file does not cover keep what the caller put there.
// Values that do not fit the record are clamped and described once in `warnings` (when given).
// A "Color" that is not hexadecimal throws TSettingsError naming the text; the fields read
// before it keep their new values.
void LoadSettings(THromoData& data, QStringList* warnings = nullptr);
// Writes every key of the record and writes the file out once.
void SaveSettings(const THromoData& data);
// Writes only the calibration time and each component's window, channel, name and colour.
void SaveWindows(const THromoData& data);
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
