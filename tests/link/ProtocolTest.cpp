// Command texts, line kinds and line decoding, checked against the instrument's examples.
#include <QLocale>
#include <gtest/gtest.h>

#include "link/Configuration.h"
#include "link/Protocol.h"

namespace {

THromoData Settings(int32_t gasLoad, int32_t gasOut, uint16_t filter, uint8_t f1, uint8_t f2) {
    THromoData d;
    d.GasLoad = gasLoad;
    d.GasOut = gasOut;
    d.Filter = filter;
    d.Force = {0, f1, f2};
    return d;
}

} // namespace

TEST(Protocol, HexText_PadsAndWritesNegativesAsTwosComplement) {
    struct Case {
        int64_t v;
        int digits;
        const char* text;
    };
    for (const Case& c :
         {Case{0, 4, "0000"}, Case{120, 4, "0078"}, Case{0x12345, 4, "12345"}, Case{12, 1, "C"},
          Case{16, 1, "10"}, Case{-1, 4, "FFFFFFFF"}, Case{-2, 1, "FFFFFFFE"}})
        EXPECT_EQ(HexText(c.v, c.digits), QLatin1String(c.text)) << c.v;
}

TEST(Protocol, CommandsFromSettings) {
    const THromoData d = Settings(1000, 120000, 2000, 3, 0);
    EXPECT_EQ(TriggerCommand(0, d), u"Trg0000000010020");
    EXPECT_EQ(TriggerCommand(1, d), u"Trg1000000000000");
    EXPECT_EQ(TriggerCommand(2, d), u"Trg2000000011010");
    EXPECT_EQ(TriggerCommand(3, d), u"Trg3000000012000");
    EXPECT_EQ(CycleCommand(TCycleMode::Cyclic, d.GasOut), u"Cycle10078");
    EXPECT_EQ(CycleCommand(TCycleMode::Single, d.GasOut), u"Cycle00078");
    EXPECT_EQ(CycleCommand(TCycleMode::TestRun, d.GasOut), u"Cycle20078");
    EXPECT_EQ(ConverterCommand(1, d), u"Sadc1007D03");
    EXPECT_EQ(ConverterCommand(2, d), u"Sadc2007D00");
    for (const QString& t : {TriggerCommand(0, d), TriggerCommand(2, d), TriggerCommand(3, d)})
        EXPECT_EQ(t.size(), 16);
}

TEST(Protocol, CommandEdgeValues) {
    // 90.5 s: the fraction is dropped.
    EXPECT_EQ(CycleCommand(TCycleMode::Cyclic, 90500), u"Cycle1005A");
    // Only the low 12 bits of the divisor count.
    EXPECT_EQ(ConverterCommand(1, Settings(0, 0, 8191, 1, 0)), u"Sadc100FFF1");
    // Gain codes as one or more hex digits.
    EXPECT_EQ(ConverterCommand(2, Settings(0, 0, 2000, 0, 12)), u"Sadc2007D0C");
    EXPECT_EQ(ConverterCommand(2, Settings(0, 0, 2000, 0, 16)), u"Sadc2007D010");
    // Negative times are written as two's complement.
    EXPECT_EQ(TriggerCommand(0, Settings(-1000, 0, 0, 0, 0)), u"Trg00000FFFFFFFF0020");
}

TEST(Protocol, CycleModeFromRunMode_TestWinsOverCyclicOverSingle) {
    EXPECT_EQ(CycleModeOf(0x0042), TCycleMode::Single);
    EXPECT_EQ(CycleModeOf(0x00C4), TCycleMode::Cyclic);
    EXPECT_EQ(CycleModeOf(0x00D8), TCycleMode::TestRun);
    EXPECT_EQ(CycleModeOf(0x0006), TCycleMode::Cyclic);
    EXPECT_EQ(CycleModeOf(0x000E), TCycleMode::TestRun);
}

TEST(Protocol, LineKinds) {
    struct Case {
        const char* line;
        TLineKind kind;
    };
    for (const Case& c :
         {Case{"BEGIN", TLineKind::Begin}, Case{"BEGIN ", TLineKind::Other},
          Case{"begin", TLineKind::Other}, Case{"END", TLineKind::End},
          Case{"ENDX", TLineKind::Other}, Case{"ADC1xxxxx800000", TLineKind::Sample},
          Case{"ADC", TLineKind::Sample}, Case{"POWERON 1.2", TLineKind::PowerOn},
          Case{"TERM2580000080", TLineKind::Thermostat}, Case{"", TLineKind::Other},
          Case{" BEGIN", TLineKind::Other}})
        EXPECT_EQ(LineKindOf(QString::fromLatin1(c.line)), c.kind) << c.line;
}

TEST(Protocol, DecodeSample) {
    struct Case {
        const char* line;
        bool ok;
        int channel;
        int32_t value;
    };
    for (const Case& c : {
             Case{"ADC1:0000800000", true, 1, 0}, Case{"ADC2:0000000000", true, 2, -8388608},
             Case{"ADC1:0000FFFFFF", true, 1, 8388607}, Case{"ADC2:0000fffffe", true, 2, 8388606},
             Case{"ADC1:000080000100", true, 1, 1}, // 17 characters
             Case{"ADC1:00008000000", false, 1, 0}, // 16 characters
             Case{"ADC1:000080000", false, 1, 0},   // 14 characters
             Case{"ADC3:0000800000", false, 1, 0},  // bad channel counts against 1
             Case{"ADCx:0000800000", false, 1, 0},  //
             Case{"ADC2:000080G000", false, 2, 0},  // not hex
             Case{"ADC2:0000-80000", false, 2, 0},  // a sign is not a digit
         }) {
        const TSampleLine s = DecodeSample(QString::fromLatin1(c.line));
        EXPECT_EQ(s.Ok, c.ok) << c.line;
        EXPECT_EQ(s.Channel, c.channel) << c.line;
        if (c.ok) {
            EXPECT_EQ(s.Value, c.value) << c.line;
        }
    }
}

TEST(Protocol, DecodeThermostat) {
    const QLocale c = QLocale::c();
    const TThermostat t = DecodeThermostat(u"TERM258000008001", c);
    ASSERT_TRUE(t.HasTemperature);
    EXPECT_DOUBLE_EQ(t.Temperature, 37.5);
    EXPECT_EQ(t.TemperatureText, u"37.50");
    ASSERT_TRUE(t.HasHeater);
    EXPECT_DOUBLE_EQ(t.HeaterPower, 50.0);
    EXPECT_TRUE(t.HeaterOn);
    EXPECT_EQ(t.HeaterText, u"50% On");

    EXPECT_EQ(DecodeThermostat(u"TERM0100000020FE", c).HeaterText, u"13% Off");  // 12.5 rounds up
    EXPECT_EQ(DecodeThermostat(u"TERMFFFF0000FF00", c).HeaterText, u"100% Off"); // 99.6
    EXPECT_EQ(DecodeThermostat(u"TERMFFFF0000FF00", c).TemperatureText, u"256.00");

    // A heater field that is not hex leaves the temperature decoded.
    const TThermostat bad = DecodeThermostat(u"TERM25800000ZZ01", c);
    EXPECT_TRUE(bad.HasTemperature);
    EXPECT_FALSE(bad.HasHeater);
    EXPECT_FALSE(DecodeThermostat(u"TERM25", c).HasTemperature);
    EXPECT_FALSE(DecodeThermostat(u"TERM2580000080", c).HasHeater); // state missing

    // The locale's decimal separator.
    EXPECT_EQ(DecodeThermostat(u"TERM258000008001", QLocale(QLocale::Russian)).TemperatureText,
              u"37,50");
}

TEST(Protocol, FormatFixed_SignificantDigitsThenDecimals) {
    const QLocale c = QLocale::c();
    const struct {
        double value;
        int precision, digits;
        const char* text;
    } cases[] = {
        {37.5, 4, 2, "37.50"},
        {12.345678, 4, 2, "12.35"},    // four digits first, then two decimals
        {0.000123456, 8, 5, "0.00012"},
        {-2.5, 4, 0, "-3"},            // half away from zero
        {123456.0, 4, 2, "1.235e+05"}, // more digits than asked for before the point
        {0.0, 8, 5, "0.00000"},
        {1e-300, 8, 5, "0.00000"},
        // Far below the smallest normal double the digit scale overflows; the value still
        // rounds to zero decimals instead of coming out as not-a-number.
        {1e-310, 8, 5, "0.00000"},
        {-4.9e-324, 1, 0, "0"},
    };
    for (const auto& t : cases)
        EXPECT_EQ(FormatFixed(t.value, t.precision, t.digits, c), QLatin1String(t.text))
            << t.value << " " << t.precision << " " << t.digits;
}

TEST(Protocol, ConfigurationSequence_OrderAndPauses) {
    THromoData d = Settings(1000, 120000, 2000, 3, 2);
    QStringList wire;
    const auto record = [&](TCycleMode mode) {
        wire.clear();
        SendConfiguration(
            d, mode, [&](const QString& c) { wire << (c.isEmpty() ? QStringLiteral("<>") : c); },
            [&] { wire << QStringLiteral("|"); });
        return wire.join(QLatin1Char(' '));
    };
    EXPECT_EQ(record(TCycleMode::Cyclic),
              u"| <> | STOP | <> | Trg0000000010020 | Trg2000000011010 | Trg3000000012000 | "
              u"Trg1000000000000 | Cycle10078 | Sadc1007D03 | | <> | | Sadc2007D02 | | <> | "
              u"START |");
    EXPECT_EQ(record(TCycleMode::TestRun),
              u"| <> | STOP | <> | Trg0000000010020 | Trg2000000011010 | Trg3000000012000 | "
              u"Trg1000000000000 | Cycle20078 | Sadc1007D03 | | <> | | Sadc2007D02 | | <> | |");
}
