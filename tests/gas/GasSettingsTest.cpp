// [GasQuality] in Lumeq.Ini: off when absent, read back as written, the instrument's own lines
// untouched, and a hand-edited file with wrong values read with warnings instead of failing.
#include "gas/GasSettings.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "settings/HromoData.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "support/ProgramDir.h"

namespace gas {
namespace {

void WriteFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(GasSettingsTest, AbsentSectionMeansOff) {
    TTempProgramDir dir;
    EXPECT_FALSE(LoadGasSettings().Enabled()); // no file at all
    WriteFile(SettingsFileName(), "[DAC]\r\nSourse=/dev/ttyS0\r\n");
    QStringList warnings;
    const TGasSettings s = LoadGasSettings(&warnings);
    EXPECT_FALSE(s.Enabled());
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(s, TGasSettings());
}

TEST(GasSettingsTest, RoundTripKeepsEveryOtherLine) {
    TTempProgramDir dir;
    const QByteArray before = "[DAC]\r\nSourse=/dev/ttyS0\r\n[Plant]\r\nOwn=1\r\n";
    WriteFile(SettingsFileName(), before);
    TGasSettings s;
    s.Species[0] = *FindSpecies("CH4");
    s.Species[1] = *FindSpecies("C2H6");
    s.Species[15] = *FindSpecies("neoC5H12");
    s.Percent[2] = false;
    s.Conditions = {TCombustion::T15_55, TMetering::T15_55, 96.5, 103.25};
    SaveGasSettings(s);
    EXPECT_EQ(LoadGasSettings(), s);
    EXPECT_TRUE(LoadGasSettings().Enabled());

    TIniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadString("DAC", "Sourse", {}), "/dev/ttyS0");
    EXPECT_EQ(ini.ReadString("Plant", "Own", {}), "1");
    EXPECT_EQ(ini.ReadString("GasQuality", "Combustion", {}), "15.55");
    EXPECT_EQ(ini.ReadString("GasQuality", "species1", {}), "CH4");
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

TEST(GasSettingsTest, LimitsAreWrittenAsTypedAndUnchangedSettingsChangeNoByte) {
    TTempProgramDir dir;
    const QByteArray before = "[DAC]\r\nSourse=/dev/ttyS0\r\n[GasQuality]\r\nSpecies1=CH4\r\n"
                              "Species3=N2\r\nMolePercent3=0\r\n";
    WriteFile(SettingsFileName(), before);
    TGasSettings s = LoadGasSettings();
    s.Conditions.TotalLow = 99.8;
    s.Conditions.TotalHigh = 100.1;
    SaveGasSettings(s);
    const QByteArray written = ReadFile(SettingsFileName());
    EXPECT_TRUE(written.contains("\r\nTotalLow=99.8\r\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\r\nTotalHigh=100.1\r\n")) << written.toStdString();
    EXPECT_EQ(LoadGasSettings(), s);
    // Keys that are absent read as their defaults; saving the defaults adds none of them.
    EXPECT_FALSE(written.contains("Species2")) << written.toStdString();
    EXPECT_FALSE(written.contains("MolePercent1")) << written.toStdString();

    // Saving what was read changes no byte.
    SaveGasSettings(LoadGasSettings());
    EXPECT_EQ(ReadFile(SettingsFileName()), written);
}

TEST(GasSettingsTest, WrongValuesKeepDefaultsAndWarn) {
    TTempProgramDir dir;
    WriteFile(SettingsFileName(), "[GasQuality]\r\n"
                                  "Species1=CH4\r\n"
                                  "Species2=Unobtainium\r\n"
                                  "MolePercent1=yes\r\n"
                                  "Combustion=30\r\n"
                                  "Metering=25\r\n"
                                  "TotalLow=abc\r\n"
                                  "TotalHigh=-5\r\n");
    QStringList warnings;
    const TGasSettings s = LoadGasSettings(&warnings);
    EXPECT_EQ(warnings.size(), 6) << warnings.join('\n').toStdString();
    EXPECT_EQ(s.Species[0], *FindSpecies("CH4"));
    EXPECT_EQ(s.Species[1], -1);
    EXPECT_TRUE(s.Percent[0]);
    EXPECT_EQ(s.Conditions.Combustion, TCombustion::T25);
    EXPECT_EQ(s.Conditions.Metering, TMetering::T20);
    EXPECT_EQ(s.Conditions.TotalLow, 97);
    EXPECT_EQ(s.Conditions.TotalHigh, 103);

    // Limits the wrong way round are refused as a pair.
    WriteFile(SettingsFileName(), "[GasQuality]\r\nTotalLow=104\r\nTotalHigh=96\r\n");
    warnings.clear();
    const TGasSettings r = LoadGasSettings(&warnings);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(r.Conditions.TotalLow, 97);
    EXPECT_EQ(r.Conditions.TotalHigh, 103);
}

TEST(GasSettingsTest, CompositionTakesOnlyMolePercentComponentsUpToCount) {
    TGasSettings s;
    s.Species[0] = *FindSpecies("CH4");
    s.Species[1] = *FindSpecies("N2");
    s.Percent[2] = false; // e.g. mg/m³ of a sulfur compound
    std::array<int, MaxComponents> found{};
    std::array<double, MaxComponents> conc{};
    found.fill(1);
    conc[0] = 97;
    conc[1] = 2;
    conc[2] = 5000;
    conc[3] = 0.5; // not in the table
    conc[4] = 9;   // past the count
    found[1] = 0;  // peak not found: measured as zero
    const auto c = Composition(s, 4, found, conc);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].Species, *FindSpecies("CH4"));
    EXPECT_EQ(c[0].Percent, 97);
    EXPECT_EQ(c[1].Percent, 0);
    EXPECT_EQ(c[2].Species, -1);
    EXPECT_EQ(c[2].Percent, 0.5);
}

} // namespace
} // namespace gas

#ifdef KESTROLA_SIM
namespace gas {
namespace {

// The demo settings the simulator writes switch the properties on for its natural gas, and the
// program reads them with its own settings layer.
TEST(GasDemoIniTest, SimulatorDemoSettingsNameEverySpecies) {
    TTempProgramDir dir;
    QProcess p;
    p.start(QStringLiteral(KESTROLA_SIM),
            {"--write-ini", SettingsFileName(), "--link", "/tmp/ttyKestrolaSim"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QStringList warnings;
    const TGasSettings s = LoadGasSettings(&warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    ASSERT_TRUE(s.Enabled());
    const char* expected[] = {"N2", "CH4", "CO2", "C2H6", "C3H8", "iC4H10", "nC4H10"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(s.Species[static_cast<size_t>(i)], *FindSpecies(expected[i])) << i;
    EXPECT_EQ(s.Species[7], -1);
    EXPECT_EQ(s.Conditions, TGasConditions());

    // A mixture with a component it cannot name leaves the feature off.
    const QString mix = dir.filePath("mix.txt");
    QFile f(mix);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 4.0 1.0 200000 98.0 Метан\n2 13.0 1.5 20000 2.0 Бутан\n");
    f.close();
    p.start(QStringLiteral(KESTROLA_SIM),
            {"--write-ini", SettingsFileName(), "--link", "/tmp/ttyKestrolaSim", "--mixture", mix});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(LoadGasSettings().Enabled());
}

} // namespace
} // namespace gas
#endif
