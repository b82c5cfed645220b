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

#include "output/OutPut.h"
#include "settings/ProgramDir.h"
#include "storage/OutPutLibrary.h"
#include "support/Printers.h"
#include "storage/DataReceiver.h"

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
    lib.Start(); // as the settings dialog's link test does
    lib.SetKind(OUTPUT_KIND_LINKTEST);
    EXPECT_FALSE(lib.Send());
    // The reason reaches the program, not only the log.
    EXPECT_TRUE(lib.LastError().contains(QStringLiteral("не существует")))
        << lib.LastError().toStdString();
    lib.Start();
    EXPECT_EQ(lib.LastError(), QString());
    lib.Clear();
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

TEST_F(OutPut, OptionalCallsReachTheLibraryAndClearForgetsWhatBelongsToOneCycle) {
    TOutPutLibrary lib;
    QTemporaryDir mail;
    lib.Setup(mail.path());
    lib.Describe(1, QStringLiteral("Метан"), QStringLiteral("% мол."));
    lib.SetState(OUTPUT_STATE_WARNING);
    lib.Clear();
    lib.SetKind(OUTPUT_KIND_REFERENCE);
    lib.Prepare(1, 95.5);
    lib.PrepareProperty(QStringLiteral("Hc_G"), 37.9);
    lib.PrepareProperty(QStringLiteral("no such key"), 1);
    lib.PrepareFlags(OUTPUT_FLAG_Z_LOW | OUTPUT_FLAG_TOTAL_OUT | OUTPUT_FLAG_Z_INVALID | 0x100);
    ASSERT_TRUE(lib.Send());
    lib.Clear();
    lib.Prepare(1, 95.0);
    ASSERT_TRUE(lib.Send());
    const QStringList files = drops(mail.path());
    ASSERT_EQ(files.size(), 2);
    const QJsonObject first = readDrop(mail.path(), files[0]);
    const QJsonObject second = readDrop(mail.path(), files[1]);
    EXPECT_EQ(first["kind"].toString(), "reference");
    EXPECT_EQ(first["seq"].toInt(), 1);
    const QJsonObject c = first["components"].toArray()[0].toObject();
    EXPECT_EQ(c["name"].toString(), QStringLiteral("Метан"));
    EXPECT_EQ(c["unit"].toString(), QStringLiteral("% мол."));
    EXPECT_EQ(first["properties"].toObject(), QJsonObject({{"Hc_G", 37.9}}));
    // A bit the library does not know is not passed on.
    EXPECT_EQ(first["flags"].toArray(), QJsonArray({"total-out", "z-low", "z-invalid"}));
    EXPECT_TRUE(first["state"].toObject()["warning"].toBool());
    EXPECT_FALSE(first.contains("historical"));
    // Kind, properties and flags were the first cycle's only; names and state stay.
    EXPECT_EQ(second["kind"].toString(), "process");
    EXPECT_EQ(second["seq"].toInt(), 2);
    EXPECT_FALSE(second.contains("properties"));
    EXPECT_TRUE(second["flags"].toArray().isEmpty());
    EXPECT_EQ(second["components"].toArray()[0].toObject()["name"].toString(),
              QStringLiteral("Метан"));
    EXPECT_TRUE(second["state"].toObject()["warning"].toBool());
}

// A receiver of another make that exports only the seven calls: the program's optional calls
// are skipped and the seven work as ever.
TEST(OutPutLoader, ALibraryWithOnlyTheSevenCallsWorksAsBefore) {
    QTemporaryDir program;
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/libOutPutSevenOnly.so"),
                            program.filePath(QStringLiteral("libOutPut.so"))));
    SetProgramDirForTests(program.path());
    {
        TOutPutLibrary lib;
        lib.Setup(QStringLiteral("anywhere"));
        lib.Start();
        lib.Describe(1, QStringLiteral("Метан"), QStringLiteral("%"));
        lib.SetState(OUTPUT_STATE_LINK_LOST);
        lib.SetCycleTime(60000);
        lib.Clear();
        lib.SetKind(OUTPUT_KIND_REFERENCE);
        EXPECT_FALSE(lib.Send()); // nothing prepared: this library refuses
        EXPECT_EQ(lib.LastError(), QString()); // and cannot say why
        lib.Prepare(1, 2.0);
        lib.PrepareProperty(QStringLiteral("M"), 17.0);
        lib.PrepareFlags(OUTPUT_FLAG_Z_LOW);
        EXPECT_TRUE(lib.Send());
        EXPECT_FALSE(lib.SendRecord(OUTPUT_RECORD_EVENT, "{}"));
        lib.Stop();
    }
    SetProgramDirForTests(QString());
}

// A record is queued for a broker even while it is away; nothing cut short is handed over.
TEST_F(OutPut, RecordsReachTheLibraryThroughTheLoader) {
    QTemporaryDir mail;
    TOutPutLibrary lib;
    lib.Setup(QStringLiteral("mqtt://127.0.0.1:1/plant/gc1"));
    EXPECT_TRUE(lib.SendRecord(OUTPUT_RECORD_EVENT, R"({"kind":"event","text":"Пуск"})"));
    EXPECT_FALSE(lib.SendRecord(OUTPUT_RECORD_EVENT, QByteArray("{\"text\":\"a\0b\"}", 14)));
    lib.Setup(mail.path()); // the file drop takes no records
    EXPECT_FALSE(lib.SendRecord(OUTPUT_RECORD_EVENT, R"({"kind":"event"})"));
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

// Old queues through the loader: the shipped library lists and drops them; a library without
// the calls cannot tell; one that answers carelessly never puts a password or more than a
// screenful on the screen.
TEST_F(OutPut, OldQueuesAreListedAndDroppedThroughTheLoader) {
    QTemporaryDir mail, base;
    const QString old = base.filePath(QStringLiteral("old")); // never there
    {
        TOutPutLibrary lib;
        lib.Setup(old);
        lib.Clear();
        lib.Prepare(1, 1);
        EXPECT_FALSE(lib.Send());
        lib.Setup(mail.path());
        EXPECT_EQ(lib.OldQueues(mail.path()), (std::vector<TOldQueue>{{old, 1}}));
        EXPECT_EQ(lib.DropOldQueue(mail.path(), old), 1);
        EXPECT_EQ(lib.OldQueues(mail.path()), std::vector<TOldQueue>{});
    }
    QTemporaryDir seven, careless;
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/libOutPutSevenOnly.so"),
                            seven.filePath(QStringLiteral("libOutPut.so"))));
    SetProgramDirForTests(seven.path());
    {
        TOutPutLibrary lib;
        EXPECT_EQ(lib.OldQueues(mail.path()), std::nullopt);
        EXPECT_EQ(lib.DropOldQueue(mail.path(), old), -1);
    }
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/libOutPutCarelessOldQueues.so"),
                            careless.filePath(QStringLiteral("libOutPut.so"))));
    SetProgramDirForTests(careless.path());
    TOutPutLibrary lib;
    const auto queues = lib.OldQueues(mail.path());
    ASSERT_TRUE(queues);
    ASSERT_EQ(queues->size(), static_cast<size_t>(TOutPutLibrary::MaxOldQueues));
    EXPECT_EQ((*queues)[0], (TOldQueue{"mqtt://10.0.0.9:1883/site/gc1", 0}));
    EXPECT_EQ((*queues)[1], (TOldQueue{"/share/0", 1}));
}
