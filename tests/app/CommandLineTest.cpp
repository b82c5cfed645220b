// The program's command line: --dir chooses the data directory; anything else is refused
// before a window opens.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "settings/ProgramDir.h"
#include "support/Printers.h"

namespace {
// One parse case: the arguments, and the Dir and Help that ParseCommandLine must give for them. An
// empty error requires Error to stay empty, and any other error only has to appear somewhere
// inside it.
struct TLineCase {
    QStringList args;
    QString dir;
    bool help;
    QString error; // a part of the message; empty for none
};
// Parameterised over TLineCase, so Reads runs once for each value listed in the instantiation
// below.
class CommandLine : public ::testing::TestWithParam<TLineCase> {};
} // namespace

// The joined arguments go into every failure message, so a failing case can be told apart from the
// others.
TEST_P(CommandLine, Reads) {
    const TLineCase& c = GetParam();
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Dir, c.dir) << c.args.join(' ').toStdString();
    EXPECT_EQ(line.Help, c.help) << c.args.join(' ').toStdString();
    if (c.error.isEmpty())
        EXPECT_TRUE(line.Error.isEmpty()) << line.Error.toStdString();
    else
        EXPECT_TRUE(line.Error.contains(c.error)) << line.Error.toStdString();
}

// In each refused case (missing or empty --dir value, misspelt option, bare argument) Dir stays
// empty and Help false.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(TLineCase{{}, {}, false, {}},
                      TLineCase{{"--dir", "/srv/gc"}, "/srv/gc", false, {}},
                      TLineCase{{"--help"}, {}, true, {}},
                      TLineCase{{"--dir"}, {}, false, "--dir needs a directory"},
                      TLineCase{{"--dir", ""}, {}, false, "--dir needs a directory"},
                      TLineCase{{"--dri", "/srv/gc"}, {}, false, "unknown option '--dri'"},
                      TLineCase{{"/srv/gc"}, {}, false, "unexpected argument '/srv/gc'"}));

// UseDataDir must refuse a missing path, name it in the error and leave ProgramDir unchanged, then
// accept an existing directory and make it ProgramDir.
TEST(CommandLineDir, OnlyAnExistingDirectoryIsUsed) {
    QTemporaryDir dir;
    const QString before = ProgramDir();
    QString error;
    EXPECT_EQ(UseDataDir(ParseCommandLine({"--dir", dir.filePath("missing")}), error),
              TDataDirUse::NoSuchDir);
    EXPECT_TRUE(error.contains(dir.filePath("missing"))) << error.toStdString();
    EXPECT_EQ(ProgramDir(), before);

    EXPECT_EQ(UseDataDir(ParseCommandLine({"--dir", dir.path()}), error), TDataDirUse::Ok);
    EXPECT_EQ(ProgramDir(), dir.path());
    // Hands SetDataDir an empty path, so the temporary directory, removed when dir is destroyed,
    // is not left as the data directory for later tests.
    SetDataDir(QString());
}
