#include "ReceiverChild.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ReceiverCopy.h"
#include "output/OutPut.h"
#include "support/TestChild.h"

namespace {
int receiverChild(const QStringList& args) {
    TReceiverCopy r(args.value(0));
    sqlite3* lock = nullptr; // held until the steps are done
    for (const QString& step : args.mid(1)) {
        if (step.startsWith(QLatin1String("setup=")))
            r.Setup(step.mid(6));
        else if (step == QLatin1String("start"))
            r.Start();
        else if (step == QLatin1String("stop"))
            r.Stop();
        else if (step == QLatin1String("clear"))
            r.Clear();
        else if (step.startsWith(QLatin1String("send="))) {
            const double v = step.mid(5).toDouble();
            std::printf("sent %s %d\n", qPrintable(step.mid(5)), r.Deliver({{1, v}, {2, v / 2}}));
        } else if (step == QLatin1String("test")) {
            // The settings dialog's link test: it waits for its answer.
            std::printf("tested %d\n", r.DeliverKind(OUTPUT_KIND_LINKTEST, {}));
        } else if (step == QLatin1String("lockqueue")) {
            const QByteArray path =
                QDir(args.value(0)).filePath(QStringLiteral("OutPutQueue.db")).toUtf8();
            if (sqlite3_open(path.constData(), &lock) != SQLITE_OK ||
                sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
                return 3;
        } else if (step == QLatin1String("hold")) {
            std::printf("holding\n");
            std::fflush(stdout);
            for (;;) {
                QCoreApplication::processEvents();
                QThread::msleep(50);
            }
        }
        std::fflush(stdout);
    }
    sqlite3_close(lock);
    return 0;
}
const TTestChild kReceiverChild("receiver", &receiverChild);
} // namespace

void StartReceiverChild(QProcess& child, const QString& libDir, const QStringList& steps) {
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    StartTestChild(child, QStringLiteral("receiver"), QStringList{libDir} + steps);
    EXPECT_TRUE(child.waitForStarted(10000));
}

QStringList RunReceiverChild(const QString& libDir, const QStringList& steps,
                             const QString& lsanSuppressions) {
    QProcess child;
    if (!lsanSuppressions.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=") + lsanSuppressions);
        child.setProcessEnvironment(env);
    }
    StartReceiverChild(child, libDir, steps);
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    return QString::fromUtf8(child.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
