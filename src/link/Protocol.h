// The instrument's line protocol: the command texts the program sends and the decoding of
// the lines the instrument sends. Plain functions, free of the port and of windows.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>

#include "settings/HromoData.h"

namespace Cmd {
inline const QString Empty;
inline const QString Stop = QStringLiteral("STOP");
inline const QString Start = QStringLiteral("START");
inline const QString Ready = QStringLiteral("Ready");
inline const QString StartOne = QStringLiteral("Start"); // one more cycle (calibration)
inline const QString GetTime = QStringLiteral("gettime");
inline const QString Reset = QStringLiteral("RST");
inline const QString CycleHalt = QStringLiteral("Cycle00100");
inline const QString StopNow = QStringLiteral("STOP IT. NOW!");
} // namespace Cmd

// The instrument's cycle mode, the digit after "Cycle".
enum class TCycleMode { Single = 0, Cyclic = 1, TestRun = 2 };

// The mode a measurement window's run-mode word asks for: the test run (0x0008) wins over
// cyclic (0x0004), cyclic over single (0x0002).
TCycleMode CycleModeOf(uint16_t runMode);

// v in upper-case hexadecimal, zero-padded to at least digits; a negative v as the eight
// digits of its 32-bit two's complement.
QString HexText(int64_t v, int digits);

// Trigger n (0..3) from GasLoad: "Trg00000" G "0020", "Trg1000000000000", "Trg20000" G "1010",
// "Trg30000" G "2000".
QString TriggerCommand(int n, const THromoData& d);
// "Cycle" + mode digit + hex(GasOut div 1000, 4). With the single mode this is also the
// "let the running cycle finish" command.
QString CycleCommand(TCycleMode mode, int32_t gasOutMs);
// "Sadc" + channel + "0" + hex(Filter and 0FFF, 4) + hex(Force[channel], 1); channel 1 or 2.
QString ConverterCommand(int channel, const THromoData& d);

enum class TLineKind { Begin, End, Sample, PowerOn, Thermostat, Other };
// The kind of an incoming line, tested in the protocol's order (case-sensitive).
TLineKind LineKindOf(QStringView line);

// A decoded sample line. On failure Channel is still the channel the line counts against
// (1 when its channel digit is not valid).
struct TSampleLine {
    bool Ok = false;
    int Channel = 1;
    int32_t Value = 0; // -8388608 .. 8388607
};
TSampleLine DecodeSample(QStringView line);

// A decoded thermostat line. Fields are decoded in order; a field that fails stops the
// decoding and leaves the later ones unset.
struct TThermostat {
    bool HasTemperature = false;
    double Temperature = 0;  // degrees C
    QString TemperatureText; // e.g. "37.50"
    bool HasHeater = false;
    double HeaterPower = 0; // percent
    bool HeaterOn = false;
    QString HeaterText; // e.g. "50% On"
};
TThermostat DecodeThermostat(QStringView line, const QLocale& locale = QLocale());

// Fixed notation the classic way: the value rounded to `precision` significant digits, then
// shown with `digits` decimals (half away from zero at each step).
QString FormatFixed(double value, int precision, int digits, const QLocale& locale);
