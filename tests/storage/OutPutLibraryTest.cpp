// The program's side of the data-receiver interface: texts of up to 255 characters reach the
// library whole, whatever their bytes; a longer one is never cut into another path.
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <gtest/gtest.h>

#include "storage/OutPutLibrary.h"
#include "support/ProgramDir.h"

namespace {
class OutPutLoader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath(TOutPutLibrary::FileName());
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROLA_RECORDER), target));
        lib = std::make_unique<TOutPutLibrary>();
        // The same file, so the same loaded library: its records are the ones written.
        recorder.setFileName(target);
        ASSERT_TRUE(recorder.load()) << recorder.errorString().toStdString();
        recordedSetup = reinterpret_cast<Text>(recorder.resolve("RecordedSetup"));
        recordedChoice = reinterpret_cast<Text>(recorder.resolve("RecordedChoice"));
        recordedCapacity = reinterpret_cast<int (*)()>(recorder.resolve("RecordedCapacity"));
        setChoiceReply =
            reinterpret_cast<void (*)(const char*)>(recorder.resolve("SetChoiceReply"));
        ASSERT_TRUE(recordedSetup && recordedChoice && recordedCapacity && setChoiceReply);
    }
    void TearDown() override {
        lib.reset();
        recorder.unload();
    }

    using Text = const char* (*)();
    TTempProgramDir dir;
    std::unique_ptr<TOutPutLibrary> lib;
    QLibrary recorder;
    Text recordedSetup = nullptr;
    Text recordedChoice = nullptr;
    int (*recordedCapacity)() = nullptr;
    void (*setChoiceReply)(const char*) = nullptr;
};

// A path of n characters made of `unit` (one character, possibly several UTF-8 bytes).
QString path(const QString& unit, int n) {
    QString p = QStringLiteral("/");
    while (TOutPutLibrary::TextLength(p) < n)
        p += unit;
    return p;
}
} // namespace

TEST_F(OutPutLoader, SetupHandsOverEveryCharacterUpTo255) {
    const QString cyrillic = QStringLiteral("к");          // two bytes
    const QString math = QString::fromUcs4(U"\U0001D538"); // four bytes, two UTF-16 units
    for (const QString& p : {path(QStringLiteral("a"), 255), path(cyrillic, 128),
                             path(cyrillic, 255), path(math, 255)}) {
        lib->Setup(p);
        EXPECT_EQ(QString::fromUtf8(recordedSetup()), p) << TOutPutLibrary::TextLength(p);
    }
}

TEST_F(OutPutLoader, SetupOfALongerPathHandsNoDirectory) {
    for (const QString& unit : {QStringLiteral("a"), QStringLiteral("к")}) {
        lib->Setup(path(unit, 256));
        EXPECT_STREQ(recordedSetup(), "") << unit.toStdString();
    }
}

TEST_F(OutPutLoader, ChoiceTakesAndGivesBackWholePaths) {
    const QString start = path(QStringLiteral("к"), 200);
    const QString chosen = path(QStringLiteral("ж"), 255);
    setChoiceReply(chosen.toUtf8().constData());
    QString text = start;
    ASSERT_TRUE(lib->Choice(text));
    EXPECT_EQ(QString::fromUtf8(recordedChoice()), start);
    EXPECT_GT(recordedCapacity(), 4 * 255);
    EXPECT_EQ(text, chosen);

    // A start text the receiver cannot take is not handed over cut.
    text = path(QStringLiteral("к"), 300);
    setChoiceReply("");
    EXPECT_FALSE(lib->Choice(text));
    EXPECT_STREQ(recordedChoice(), "");
    EXPECT_EQ(text, path(QStringLiteral("к"), 300));
}
