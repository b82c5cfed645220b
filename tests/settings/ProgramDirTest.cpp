// Where the program keeps its files: beside itself in a tree built from source, in the user's
// data directory once installed, or where --dir says.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "settings/ProgramDir.h"
#include "support/Printers.h"

namespace {
struct TRuleCase {
    const char* what;
    bool marker;          // the portable marker beside the program
    const char* xdg;      // XDG_DATA_HOME as set ("" when unset)
    const char* expected; // relative to the case's root; "@install" for the program's directory
};

class DataDirRule : public ::testing::TestWithParam<TRuleCase> {};
} // namespace

TEST_P(DataDirRule, PicksTheDirectory) {
    const TRuleCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString install = root.filePath(QStringLiteral("opt/kestrola"));
    ASSERT_TRUE(QDir().mkpath(install));
    if (c.marker) {
        QFile m(QDir(install).filePath(PortableMarker));
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    }
    const QString home = root.filePath(QStringLiteral("home/op"));
    QString xdg = QString::fromUtf8(c.xdg);
    if (xdg.startsWith(QLatin1Char('/')))
        xdg = root.path() + xdg;
    const QString expected = QString::fromUtf8(c.expected) == QStringLiteral("@install")
                                 ? install
                                 : root.path() + QString::fromUtf8(c.expected);
    EXPECT_EQ(DefaultDataDir(install, xdg, home), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirRule,
    ::testing::Values(
        TRuleCase{"a built tree keeps its files beside itself", true, "/xdg", "@install"},
        TRuleCase{"installed, XDG_DATA_HOME set", false, "/xdg", "/xdg/kestrola"},
        TRuleCase{"installed, XDG_DATA_HOME unset", false, "", "/home/op/.local/share/kestrola"},
        // The base directory rule says a relative XDG_DATA_HOME is invalid and is ignored.
        TRuleCase{"installed, XDG_DATA_HOME relative", false, "xdg",
                  "/home/op/.local/share/kestrola"}));

TEST(DataDir, MarkerThatIsADirectoryDoesNotCount) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(PortableMarker));
    EXPECT_EQ(DefaultDataDir(root.path(), QString(), QStringLiteral("/home/op")),
              QStringLiteral("/home/op/.local/share/kestrola"));
}

TEST(DataDir, ChosenDirectoryMovesTheFilesButNeverTheCode) {
    // The test program's directory is a built tree: the rule keeps its files beside it.
    const QString programDir = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(QFile::exists(QDir(programDir).filePath(PortableMarker)));
    EXPECT_EQ(ProgramDir(), QFileInfo(programDir).canonicalFilePath());

    QTemporaryDir chosen;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(chosen.path()));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("data")));
    SetDataDir(QStringLiteral("data/../data")); // relative: taken from the current directory
    ASSERT_TRUE(QDir::setCurrent(saved));

    EXPECT_EQ(ProgramDir(), QDir(chosen.path()).filePath(QStringLiteral("data")));
    EXPECT_EQ(ProgramFile(QStringLiteral("Lumeq.db")),
              QDir(chosen.path()).filePath(QStringLiteral("data/Lumeq.db")));
    EXPECT_EQ(InstallDir(), QFileInfo(programDir).canonicalFilePath());

    // A test's redirection wins over the choice, for both.
    SetProgramDirForTests(QStringLiteral("/test/dir"));
    EXPECT_EQ(ProgramDir(), QStringLiteral("/test/dir"));
    EXPECT_EQ(InstallDir(), QStringLiteral("/test/dir"));
    SetProgramDirForTests(QString());

    SetDataDir(QString());
    EXPECT_EQ(ProgramDir(), QFileInfo(programDir).canonicalFilePath());
}
