// kestrola-gas: its answer for a known mixture, and every kind of bad argument a script or a
// careless hand can give it.
#include "gas/GasCli.h"

#include "gas/GasQuality.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sstream>

namespace gas {
namespace {

struct TRun {
    int code;
    std::string out, err;
};

TRun RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunGasCli(args, out, err);
    return {code, out.str(), err.str()};
}

// The mixture and conditions here are the same ones passed to Calculate below, so the JSON can be
// compared with the library's own numbers rather than with copied constants.
TEST(GasCliTest, PrintsEveryPropertyWithSeventeenDigits) {
    const TRun r = RunCli({"--combustion", "15", "--metering", "15", "CH4=93.3212", "C2H6=2.5656",
                           "C3H8=1.5368", "N2=1.0350", "CO2=1.5414"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    QJsonParseError e;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &e).object();
    ASSERT_EQ(e.error, QJsonParseError::NoError) << r.out;
    const QStringList keys{"total", "M",    "Z", "Hc_G", "Hc_N", "Hm_G", "Hm_N",
                           "Hv_G",  "Hv_N", "D", "G",    "W_G",  "W_N"};
    EXPECT_EQ(o.keys().size(), keys.size());
    for (const QString& k : keys)
        EXPECT_TRUE(o.value(k).isDouble()) << k.toStdString();

    // Every FindSpecies result is dereferenced directly, so each token must be in the species
    // table.
    const TGasProperties p = Calculate({{*FindSpecies("CH4"), 93.3212},
                                        {*FindSpecies("C2H6"), 2.5656},
                                        {*FindSpecies("C3H8"), 1.5368},
                                        {*FindSpecies("N2"), 1.0350},
                                        {*FindSpecies("CO2"), 1.5414}},
                                       {TCombustion::T15, TMetering::T15});
    // 17 significant digits carry a double exactly: the JSON reads back bit for bit.
    EXPECT_EQ(o.value("Hv_G").toDouble(), p.HvG);
    EXPECT_EQ(o.value("W_N").toDouble(), p.WN);
    EXPECT_EQ(o.value("Z").toDouble(), p.Z);
    // M is also checked as text. The substring pins the key's quoting, one space after the colon
    // and the leading digits, which a comparison of parsed doubles cannot see.
    EXPECT_NE(r.out.find("\"M\": 17.38843008"), std::string::npos) << r.out;
}

// nC15H32 metered at 0 °C drives Z to zero or below. The tool still exits 0 and keeps all 13 keys,
// and the loop checks both directions: each withheld key is null and every other key is not.
TEST(GasCliTest, ZAtOrBelowZeroPrintsNullForEveryRealGasProperty) {
    const TRun r = RunCli({"--metering", "0", "nC15H32=95", "N2=5"});
    ASSERT_EQ(r.code, 0) << r.err;
    QJsonParseError e;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &e).object();
    ASSERT_EQ(e.error, QJsonParseError::NoError) << r.out;
    const QStringList withheld{"Z", "Hv_G", "Hv_N", "D", "G", "W_G", "W_N"};
    EXPECT_EQ(o.keys().size(), 13);
    for (const QString& k : o.keys())
        EXPECT_EQ(o.value(k).isNull(), withheld.contains(k)) << k.toStdString();
    // Hm_G does not depend on Z, so it stays an ordinary positive number.
    EXPECT_GT(o.value("Hm_G").toDouble(), 0);
}

TEST(GasCliTest, DefaultsToTwentyFiveOverTwenty) {
    const TRun a = RunCli({"CH4=100"});
    const TRun b = RunCli({"--combustion", "25", "--metering", "20", "CH4=100"});
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(RunCli({"--metering", "15.55", "--combustion", "15.55", "CH4=100"}).code, 0);
}

TEST(GasCliTest, RejectsBadArgumentsWithAMessageAndNoOutput) {
    // Each case must give a nonzero code, nothing on out and a message on err. An option is only
    // accepted with its value as the next argument, so "--metering=20" counts as unknown, and an
    // empty value is refused.
    const std::vector<std::vector<std::string>> bad = {
        {},                     // empty composition
        {"--combustion", "25"}, // still empty
        {"CH4=0", "N2=0"},      // nothing in it
        {"XY9=5"},              // unknown species
        {"ch4=100"},            // species tokens are case-sensitive
        {"=100"},               // no species
        {"CH4=-1"},             // negative
        {"CH4=abc"},            // not a number
        {"CH4="},               // no number
        {"CH4=1e999"},          // out of range
        {"CH4=nan"},            // not finite
        {"CH4=inf"},
        {"CH4=5,5"},                       // decimal comma
        {"CH4=50", "CH4=50"},              // twice
        {"CH4"},                           // no '='
        {"--combustion", "30", "CH4=100"}, // disallowed temperatures
        {"--combustion", "15.5", "CH4=100"},
        {"--metering", "25", "CH4=100"},
        {"--metering", "", "CH4=100"},
        {"CH4=100", "--metering"},        // option without its value
        {"--pressure", "101", "CH4=100"}, // unknown option
        {"CH4=100", "-x"},
        {"--metering=20", "CH4=100"},
    };
    // shown joins the arguments with spaces so that a failing expectation names its case.
    for (const auto& args : bad) {
        std::string shown;
        for (const auto& a : args)
            shown += a + ' ';
        const TRun r = RunCli(args);
        EXPECT_NE(r.code, 0) << shown;
        // Output must stay empty even when the bad token comes after valid ones, as with the
        // repeated CH4. This means nothing is printed until every argument has been accepted.
        EXPECT_TRUE(r.out.empty()) << shown << r.out;
        EXPECT_FALSE(r.err.empty()) << shown;
    }
}

TEST(GasCliTest, AnUnknownOptionIsNamed) {
    // Each option follows a valid token, and the message must quote it in single quotes. "--" is
    // treated as an unknown option, not as an end-of-options marker.
    for (const std::string option : {"--pressure", "-x", "--metering=20", "--"}) {
        const TRun r = RunCli({"CH4=100", option});
        EXPECT_NE(r.code, 0) << option;
        EXPECT_NE(r.err.find("'" + option + "'"), std::string::npos) << r.err;
    }
}

// A stream whose every write fails, as standard output on a full disk does.
struct TFullBuffer : std::streambuf {
    // Returning eof makes every single-character write fail.
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Reporting zero characters written makes bulk writes fail too, so the ostream sets its error
    // bits on any output.
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(GasCliTest, HelpSucceedsAndAFailedWriteDoesNot) {
    const TRun help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kestrola-gas")) << help.out;
    EXPECT_NE(help.out.find("nC15H32"), std::string::npos);
    EXPECT_TRUE(help.err.empty()) << help.err;

    // Both a calculation and --help must turn a failed write into a nonzero code and a message
    // that names standard output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"CH4=100"}, std::vector<std::string>{"--help"}}) {
        TFullBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_NE(RunGasCli(args, out, err), 0) << args[0];
        EXPECT_NE(err.str().find("standard output"), std::string::npos) << err.str();
    }
}

// KESTROLA_GAS_TOOL is the built executable's path. Each wait allows up to 30 seconds.
TEST(GasToolBinaryTest, BuiltProgramAnswersAndFails) {
    QProcess ok;
    ok.start(QStringLiteral(KESTROLA_GAS_TOOL), {"CH4=90", "C2H6=5", "N2=5"});
    ASSERT_TRUE(ok.waitForFinished(30000));
    EXPECT_EQ(ok.exitCode(), 0) << ok.readAllStandardError().toStdString();
    const QJsonObject o = QJsonDocument::fromJson(ok.readAllStandardOutput()).object();
    // total is the raw sum of the readings: 90 + 5 + 5 = 100.
    EXPECT_DOUBLE_EQ(o.value("total").toDouble(), 100);

    QProcess bad;
    bad.start(QStringLiteral(KESTROLA_GAS_TOOL), {"Kr=100"});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_NE(bad.exitCode(), 0);
    EXPECT_TRUE(bad.readAllStandardOutput().isEmpty());
    // Kr is refused, and the message names the species.
    EXPECT_TRUE(bad.readAllStandardError().contains("Kr"));

    // Standard output that takes nothing (a full disk) is a failure, said on standard error.
    for (const QStringList& args : {QStringList{"CH4=100"}, QStringList{"--help"}}) {
        QProcess full;
        // On Linux every write to /dev/full fails for lack of space, so this is a real failure of
        // standard output.
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        full.start(QStringLiteral(KESTROLA_GAS_TOOL), args);
        ASSERT_TRUE(full.waitForFinished(30000));
        EXPECT_NE(full.exitCode(), 0) << args.join(' ').toStdString();
        EXPECT_TRUE(full.readAllStandardError().contains("standard output"));
    }
    QProcess help;
    help.start(QStringLiteral(KESTROLA_GAS_TOOL), {"--help"});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().startsWith("usage: kestrola-gas"));
}

} // namespace
} // namespace gas
