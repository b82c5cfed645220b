// The soak run: the whole program (real windows offscreen, real database and data-receiver
// library) in cyclic mode against the simulator for many accelerated cycles with power-ups,
// a silent spell, malformed samples and line noise mixed in. Every cycle that reached the
// program whole gives one Gass row and one delivery file, an interrupted one neither, and the
// program's resident memory stays flat once it has warmed up.
//
// KESTROLA_SOAK_CYCLES sets the number of stored cycles (default 130, so that the memory is
// judged over more than 100 cycles after the warm-up; scripts/reliability.sh runs 300).
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "support/SimProgram.h"
#include "support/TestChild.h"

namespace {

using namespace simprogram;

constexpr int CycleMs = 20000; // simulated
constexpr int Speed = 20;      // one cycle a second
constexpr double GarbageChance = 0.001;
// The most the resident memory may grow per stored cycle once warm (kB). The program itself
// grew 10-11 kB a cycle over cycles 26 to 130 (sanitizer build, two runs); with 8 kB a cycle
// kept on purpose it grew 23 kB a cycle, and failed.
constexpr double MaxGrowthKbPerCycle = 16.0;

int EnvInt(const char* name, int def) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : def;
}

// A line of this process's /proc status in kB (VmRSS: resident memory; RssAnon: its part
// that is no file's).
long StatusKb(const char* key) {
    const QByteArray status = ReadAll(QStringLiteral("/proc/self/status"));
    const auto m = QRegularExpression(QStringLiteral("%1:\\s*(\\d+)").arg(key))
                       .match(QString::fromLatin1(status));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// The faults of a soak of `cycles` stored cycles: in every block of 25 simulator cycles a
// power-up in the middle of the 3rd and a silent spell of four watchdog times in the middle
// of the 7th. The first block's come within the warm-up, so that the memory the program's
// first recovery takes (the warning window, the restart's paths) counts as warm-up.
struct TFaultPlan {
    std::vector<int> powerOns;
    std::vector<int> silences;
    static constexpr int SilenceSeconds = 80; // simulated: 4 s here, twice the watchdog

    explicit TFaultPlan(int cycles) {
        // None at or after simulator cycle `cycles`: the run is closed later than that (the
        // broken cycles store nothing), and a fault in the cycle the close waits for would
        // make the run go on after the restart instead of closing.
        for (int block = 0; block * 25 < cycles; ++block) {
            if (block * 25 + 3 < cycles)
                powerOns.push_back(block * 25 + 3);
            if (block * 25 + 7 < cycles)
                silences.push_back(block * 25 + 7);
        }
    }
    QStringList SimOptions() const {
        QStringList o{"--bad-samples", "0.002", "--garbage", QString::number(GarbageChance)};
        for (int k : powerOns)
            o << "--poweron" << QString::number(k);
        for (int k : silences)
            o << "--silence" << QStringLiteral("%1:%2").arg(k).arg(SilenceSeconds);
        return o;
    }
};

// Stored cycles before the memory is taken as the reference: a fifth of the run, and at least
// past the first block's faults.
int Warmup(int cycles) {
    return std::max(10, cycles / 5);
}

// The child: the program for `cycles` stored cycles, printing its resident memory after each
// and leaving its directory (path printed first) for the parent to check.
int SoakChild(const QStringList& args) {
    const int cycles = args.value(0).toInt();
    TSimProgram p;
    p.cycleMs = CycleMs;
    p.speed = Speed;
    p.Prepare();
    if (::testing::Test::HasFatalFailure())
        return 3;
    p.dir.setAutoRemove(false);
    std::printf("dir %s\n", qPrintable(p.dir.path()));
    std::fflush(stdout);
    p.Start(TFaultPlan(cycles).SimOptions());
    if (::testing::Test::HasFatalFailure())
        return 4;
    int reported = 0;
    p.RunMode(
        ModeCyclic,
        [&] {
            const int n = static_cast<int>(p.Deliveries().size());
            if (n > reported) {
                reported = n;
                std::printf("rss %d %ld %ld\n", n, StatusKb("VmRSS"), StatusKb("RssAnon"));
                std::fflush(stdout);
            }
            return n >= cycles;
        },
        cycles * 4000 + 120000);
    WriteAll(p.dir.filePath("history.txt"), p.History().toUtf8());
    std::printf("memo %d\n", p.program->View->findChild<QPlainTextEdit*>("mHistory")->blockCount());
    const bool timedOut = p.timedOut;
    p.Stop();
    return timedOut ? 5 : 0;
}
const TTestChild soakChild("soak", SoakChild);

// One cycle of the simulator as its command log tells it: start in simulated seconds, whether
// it ran to its end and whether its "BEGIN" and "END" went out (not silent).
struct TSimCycle {
    int no = 0;
    double start = 0, length = 0;
    bool completed = false, beginSent = false, endSent = false;
    bool Whole() const { return completed && beginSent && endSent; }
};

// Replays the simulator's cycle logic over the commands in its log and the planned faults.
// `wall0` gets the wall-clock time of simulated time 0, in ms since midnight.
std::vector<TSimCycle> SimCycles(const QString& log, const TFaultPlan& plan, double& wall0) {
    static const QRegularExpression lineRe(
        QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3})  t=(\\S+)  \"(.*)\"  (.*)$"));
    std::vector<TSimCycle> cycles;
    bool running = false, mid = false;
    int mode = -1, seconds = 0;
    double silentUntil = -1;
    wall0 = 1e18;
    const auto has = [](const std::vector<int>& v, int k) {
        return std::find(v.begin(), v.end(), k) != v.end();
    };
    const auto startCycle = [&](double t) {
        running = true;
        mid = false;
        TSimCycle c;
        c.no = static_cast<int>(cycles.size()) + 1;
        c.start = t;
        c.length = seconds;
        c.beginSent = t >= silentUntil;
        cycles.push_back(c);
    };
    // Everything due up to t, in the simulator's order: the middle of a cycle, then its end
    // (and the next cycle in cyclic mode).
    const auto advance = [&](double t) {
        while (running) {
            TSimCycle& c = cycles.back();
            const double half = c.start + c.length / 2, end = c.start + c.length;
            if (!mid && half <= t) {
                mid = true;
                if (has(plan.silences, c.no))
                    silentUntil = half + TFaultPlan::SilenceSeconds;
                if (has(plan.powerOns, c.no)) {
                    silentUntil = -1;
                    running = false;
                    mode = -1;
                    seconds = 0;
                }
                continue;
            }
            if (end > t)
                break;
            c.completed = true;
            c.endSent = end >= silentUntil;
            running = false;
            if (mode == 1)
                startCycle(end);
        }
    };
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const auto m = lineRe.match(line);
        if (!m.hasMatch())
            continue;
        const double t = m.captured(5).toDouble();
        const double wall =
            ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) *
                1000.0 +
            m.captured(4).toInt();
        // Logged just after the command arrived: the earliest offset is the closest.
        wall0 = std::min(wall0, wall - t * 1000 / Speed);
        advance(t);
        const QString command = m.captured(6), note = m.captured(7);
        if (note == QLatin1String("stopped")) {
            running = false;
        } else if (note == QLatin1String("reset")) {
            running = false;
            mode = -1;
            seconds = 0;
        } else if (note == QLatin1String("cycle started")) {
            startCycle(t);
        } else if (note == QLatin1String("cycle set")) {
            mode = command.at(5).digitValue();
            seconds = static_cast<int32_t>(command.mid(6).toUInt(nullptr, 16));
        }
    }
    return cycles;
}

QDateTime DbTime(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

TEST(Soak, EveryWholeCycleStoredAndDeliveredOnce_MemoryFlat) {
    const int cycles = EnvInt("KESTROLA_SOAK_CYCLES", 130);
    // Resident memory is read in a child whose AddressSanitizer has no quarantine: with the
    // default one (256 MB of freed memory held back from reuse) the process grows by the memory
    // freed in the first few hundred cycles whatever the program does, and even a small one
    // makes the figure jump by its size when a large buffer happens to sit in it. Without it
    // freed memory is reused at once, as in the shipped program; the child still has the
    // sanitizers' other checks, and use after free is what the other tests run with a
    // quarantine for. The allocator keeps what it got from the system, so the resident size
    // is the high-water mark of live memory. The warm-up (see Warmup) fills the caches, the
    // SQLite page cache, the sanitizer's stack depot and the charts' buffers, and takes each
    // kind of fault once.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString asan = env.value("ASAN_OPTIONS");
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    env.insert("ASAN_OPTIONS", asan + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    StartTestChild(child, "soak", {QString::number(cycles)});
    ASSERT_TRUE(child.waitForStarted(10000));
    QString dirPath;
    std::map<int, std::pair<long, long>> rss; // stored cycles -> VmRSS, RssAnon
    int memoLines = -1;
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    // Blocking waits, not an event loop that spins: the child needs the processor.
    while (!finished && clock.elapsed() < cycles * 4000 + 180000) {
        child.waitForReadyRead(500);
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            output += line;
            const QList<QByteArray> f = line.trimmed().split(' ');
            if (f.value(0) == "dir")
                dirPath = QString::fromLocal8Bit(f.value(1));
            else if (f.value(0) == "rss")
                rss[f.value(1).toInt()] = {f.value(2).toLong(), f.value(3).toLong()};
            else if (f.value(0) == "memo")
                memoLines = f.value(1).toInt();
        }
        finished = child.state() == QProcess::NotRunning;
    }
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    output += child.readAll();
    struct TRemove {
        QString path;
        ~TRemove() {
            if (!path.isEmpty())
                QDir(path).removeRecursively();
        }
    } remove{dirPath};
    ASSERT_TRUE(finished) << output.toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_FALSE(dirPath.isEmpty());
    const QDir dir(dirPath);
    const QString history = QString::fromUtf8(ReadAll(dir.filePath("history.txt")));

    // What the simulator ran.
    const TFaultPlan plan(cycles);
    double wall0 = 0;
    const std::vector<TSimCycle> sim =
        SimCycles(QString::fromUtf8(ReadAll(dir.filePath("sim.log"))), plan, wall0);
    int whole = 0, broken = 0;
    for (const TSimCycle& c : sim)
        c.Whole() ? ++whole : ++broken;

    // What the program stored and delivered.
    std::vector<TGassRow> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "soak");
        db.setDatabaseName(dir.filePath("Lumeq.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT FStartTime, FV00, FV01, FV02, FV03 FROM Gass ORDER BY rowid"));
        while (q.next()) {
            TGassRow r{q.value(0).toString(), {}};
            for (int i = 1; i <= 4; ++i)
                r.values.push_back(q.value(i).isNull() ? std::nan("") : q.value(i).toDouble());
            rows.push_back(r);
        }
    }
    QSqlDatabase::removeDatabase("soak");
    const QStringList files =
        QDir(dir.filePath("mail")).entryList({"kestrola-[0-9]*.json"}, QDir::Files, QDir::Name);

    std::printf("soak: %d stored cycles of %zu simulated (%d whole, %d interrupted or cut by "
                "silence); resident memory (kB) after each stored cycle:",
                static_cast<int>(rows.size()), sim.size(), whole, broken);
    for (const auto& [n, kb] : rss)
        std::printf(" %d:%ld/%ld", n, kb.first, kb.second);
    std::printf("\n");

    // One delivery per row, the same composition, sent after the cycle began. A malformed
    // sample, or one lost to line noise, leaves a step in the lagged signal that the restored
    // one turns into a spike, so single rows may be far off; the mixture shows in the median.
    ASSERT_EQ(files.size(), static_cast<qsizetype>(rows.size())) << history.toStdString();
    std::set<QString> ids;
    std::vector<QDateTime> delivered;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QByteArray bytes = ReadAll(dir.filePath("mail/" + files[qsizetype(i)]));
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        ASSERT_EQ(err.error, QJsonParseError::NoError) << files[qsizetype(i)].toStdString();
        const QJsonArray comps = doc["components"].toArray();
        ASSERT_EQ(comps.size(), 4) << bytes.toStdString();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(comps[k]["number"].toInt(), k + 1);
            EXPECT_DOUBLE_EQ(comps[k]["concentration"].toDouble(), rows[i].values[size_t(k)])
                << "row " << i << " at " << rows[i].start.toStdString();
        }
        delivered.push_back(
            QDateTime::fromString(doc["time"].toString(), Qt::ISODateWithMs).toLocalTime());
        EXPECT_GT(delivered.back(), DbTime(rows[i].start)) << bytes.toStdString();
        EXPECT_TRUE(ids.insert(doc["cycle"].toString()).second) << bytes.toStdString();
        for (double v : rows[i].values)
            EXPECT_TRUE(v >= 0) << "a component missing from the row at "
                                << rows[i].start.toStdString();
    }

    for (size_t k = 0; k < 4; ++k) {
        std::vector<double> v;
        for (const TGassRow& r : rows)
            v.push_back(r.values[k]);
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        EXPECT_NEAR(v[v.size() / 2], Percent[k], 0.08 * Percent[k] + 0.1) << "component " << k;
    }

    // Each row belongs to its own whole cycle of the simulator, in order, one row a cycle: the
    // cycle's "BEGIN" went out before the row's start time, at most MaxLag before it (the
    // program may fall behind the line while the machine is busy), and its "END" before the
    // delivery. Taking the earliest such cycle for each row finds an assignment whenever one
    // exists; none means a row that no whole cycle explains.
    constexpr double MaxLag = 4000; // ms, four cycles
    const auto wallMs = [&](double simSeconds) { return wall0 + simSeconds * 1000 / Speed; };
    const auto msOfDay = [](const QDateTime& t) { return double(t.time().msecsSinceStartOfDay()); };
    size_t next = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double began = msOfDay(DbTime(rows[i].start));
        const double sent = msOfDay(delivered[i]);
        while (next < sim.size() &&
               (!sim[next].Whole() || wallMs(sim[next].start) < began - MaxLag ||
                wallMs(sim[next].start + sim[next].length) > sent + 50))
            ++next;
        ASSERT_LT(next, sim.size()) << "the row at " << rows[i].start.toStdString() << " (row " << i
                                    << ") is no whole cycle's";
        ASSERT_LE(wallMs(sim[next].start), began + 50)
            << "the row at " << rows[i].start.toStdString() << " began before cycle "
            << sim[next].no << ", the earliest whole one left that fits";
        ++next;
    }
    // Every whole cycle is stored but for those the recovery takes: after a silent spell the
    // program resynchronises on the next cycle boundary, which may cost that cycle, and the
    // line noise may hit a "BEGIN" or "END" (the program cannot tell such a cycle from a broken
    // one).
    const int noiseAllowance = static_cast<int>(std::ceil(3 * 2 * GarbageChance * whole)) + 1;
    EXPECT_GE(static_cast<int>(rows.size()),
              whole - 2 * static_cast<int>(plan.silences.size()) - noiseAllowance)
        << history.toStdString();
    EXPECT_GE(history.count(QStringLiteral("Перезапуск")),
              static_cast<qsizetype>(std::count_if(plan.powerOns.begin(), plan.powerOns.end(),
                                                   [&](int k) { return k <= int(sim.size()); })))
        << history.toStdString();
    EXPECT_TRUE(history.contains(QStringLiteral("Таймаут"))) << history.toStdString();

    // The history memo within its bound, whatever the faults wrote into it.
    EXPECT_GT(memoLines, 0) << output.toStdString();
    EXPECT_LE(memoLines, TRunControl::HistoryLines);

    // Flat memory after the warm-up: the growth per stored cycle, as the slope of a
    // least-squares line through the resident size after each cycle. A leak of a few
    // kilobytes a cycle is invisible in two samples 20 cycles apart (allocator pages,
    // caches) but not in the slope over 100 cycles.
    const auto warm = rss.lower_bound(Warmup(cycles));
    ASSERT_TRUE(warm != rss.end() && rss.rbegin()->first >= cycles) << output.toStdString();
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto it = warm; it != rss.end(); ++it) {
        const double x = it->first, y = double(it->second.first);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    ASSERT_GE(rss.rbegin()->first - warm->first, std::min(100, cycles - Warmup(cycles)));
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx); // kB per stored cycle
    std::printf("soak: resident memory grows %.2f kB per stored cycle over cycles %d to %d\n",
                slope, warm->first, rss.rbegin()->first);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps a history of every access that grows with the run (about 24 kB a
    // cycle here): the resident size says nothing of the program in that build. The figure is
    // still printed; the bound is held in the other builds.
    (void)MaxGrowthKbPerCycle;
#else
    EXPECT_LE(slope, MaxGrowthKbPerCycle)
        << "resident " << warm->second.first << " kB after cycle " << warm->first << ", "
        << rss.rbegin()->second.first << " kB after cycle " << rss.rbegin()->first;
#endif
}

} // namespace
