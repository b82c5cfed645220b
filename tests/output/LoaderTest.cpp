// The shipped data receiver reached the way the program reaches it: loaded from the program's
// directory by the program's loader and bound by name.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "settings/ProgramDir.h"
#include "storage/OutPutLibrary.h"
#include "support/Printers.h"

namespace {
QStringList drops(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

QJsonObject readDrop(const QString& dir, const QString& name) {
    QFile f(QDir(dir).filePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The program's directory with the library in it, as it is shipped.
class OutPut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/libOutPut.so"),
                        program_.filePath(QStringLiteral("libOutPut.so"))));
        SetProgramDirForTests(program_.path());
    }
    void TearDown() override { SetProgramDirForTests(QString()); }
    QTemporaryDir program_;
};
} // namespace

TEST_F(OutPut, SendWritesExactlyThePreparedValues) {
    TOutPutLibrary lib;
    QTemporaryDir mail;
    lib.Setup(mail.path());
    lib.Start();
    lib.Clear();
    lib.Prepare(1, 12.345);
    lib.Prepare(3, 0.1);
    ASSERT_TRUE(lib.Send());
    lib.Clear();
    lib.Prepare(2, 7);
    ASSERT_TRUE(lib.Send());
    lib.Clear();
    ASSERT_TRUE(lib.Send()); // nothing prepared: an empty composition
    lib.Stop();

    const QStringList files = drops(mail.path());
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(QDir(mail.path())
                    .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    for (const QString& f : files)
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^kestrola-\d{8}-\d{6}-\d{3}-\d+\.json$)"))
                        .match(f)
                        .hasMatch())
            << f.toStdString();

    QJsonObject first = readDrop(mail.path(), files[0]);
    const QJsonArray c = first[QStringLiteral("components")].toArray();
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].toObject()[QStringLiteral("number")].toInt(), 1);
    EXPECT_EQ(c[0].toObject()[QStringLiteral("concentration")].toDouble(), 12.345);
    EXPECT_EQ(c[1].toObject()[QStringLiteral("number")].toInt(), 3);
    EXPECT_EQ(c[1].toObject()[QStringLiteral("concentration")].toDouble(), 0.1);
    EXPECT_TRUE(QDateTime::fromString(first[QStringLiteral("time")].toString(), Qt::ISODateWithMs)
                    .isValid());
    EXPECT_EQ(readDrop(mail.path(), files[1])[QStringLiteral("components")].toArray().size(), 1);
    EXPECT_TRUE(readDrop(mail.path(), files[2])[QStringLiteral("components")].toArray().isEmpty());
    // Each cycle carries its own identifier, so a collector can tell a repeat.
    EXPECT_NE(first[QStringLiteral("cycle")].toString(),
              readDrop(mail.path(), files[1])[QStringLiteral("cycle")].toString());
}

TEST_F(OutPut, SendFailsWhenItCannotDeliver) {
    TOutPutLibrary lib;
    QTemporaryDir mail;
    lib.Setup(QString());
    lib.Prepare(1, 1.0);
    EXPECT_FALSE(lib.Send()); // no directory chosen
    lib.Setup(mail.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(lib.Send());
    // A directory nobody may write into (root writes anywhere but /proc).
    QTemporaryDir locked;
    QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    lib.Setup(geteuid() == 0 ? QStringLiteral("/proc") : locked.path());
    EXPECT_FALSE(lib.Send());
    QFile::setPermissions(locked.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    lib.Setup(mail.path());
    EXPECT_TRUE(lib.Send());
    lib.Clear();
}

TEST(OutPutLoader, MissingLibraryOrFunctionStopsWithItsName) {
    QTemporaryDir empty;
    SetProgramDirForTests(empty.path());
    try {
        TOutPutLibrary lib;
        ADD_FAILURE() << "loaded from an empty directory";
    } catch (const TOutPutError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("libOutPut.so"))) << e.what();
    }
    // A library that lacks one of the seven functions.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/libOutPutLacksChoice.so"),
                            empty.filePath(QStringLiteral("libOutPut.so"))));
    try {
        TOutPutLibrary lib;
        ADD_FAILURE() << "loaded a library without Choice";
    } catch (const TOutPutError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Choice"))) << e.what();
    }
    SetProgramDirForTests(QString());
}
