// The settings loader on an arbitrary Lumeq.Ini in a scratch program directory, then saving
// the record back and loading it again. Loading never throws and keeps the record within its
// limits; saving throws nothing but the settings error its callers catch; once saved, the
// record reads back the same and saves to the same file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "FuzzCheck.h"
#include "settings/PasswordCrypt.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "settings/SettingsError.h"

namespace {

// Removed at exit, when the run ends by its time limit or run count.
std::unique_ptr<QTemporaryDir> scratch;

QString iniPath() {
    return scratch->filePath(QStringLiteral("Lumeq.Ini"));
}

void writeFile(const QByteArray& bytes) {
    QFile f(iniPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        FUZZ_FAIL("cannot write the settings file");
}

QByteArray readFile() {
    QFile f(iniPath());
    if (!f.open(QIODevice::ReadOnly))
        FUZZ_FAIL("cannot read the settings file back");
    return f.readAll();
}

THromoData load() {
    THromoData d{};
    QStringList warnings;
    try {
        LoadSettings(d, &warnings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "LoadSettings threw: %s\n", e.what());
        FUZZ_FAIL("the loader must not throw");
    }
    FUZZ_CHECK(d.Count >= 0 && d.Count <= MaxComponents);
    FUZZ_CHECK(d.CalibrCount >= 0 && d.CalibrCount <= MaxCalibrParts);
    FUZZ_CHECK(d.TimeOut % 1000 == 0);
    for (int n = 0; n < d.Count; ++n)
        FUZZ_CHECK(d.TimeWindow[size_t(n)].Name.size() <= 255);
    return d;
}

void save(const THromoData& d) {
    QStringList warnings;
    try {
        SaveSettings(d, &warnings);
    } catch (const TSettingsError&) {
        // The file could not be written: what the callers show the operator.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SaveSettings threw: %s\n", e.what());
        FUZZ_FAIL("saving may only throw a settings error");
    }
}

// Not-a-number fields compare equal to each other (the file keeps their bits).
void canonical(double& v) {
    if (std::isnan(v))
        v = -1234.5678;
}

THromoData comparable(THromoData d) {
    if (std::isnan(d.GasExChg))
        d.GasExChg = -1234.5f;
    for (auto& c : d.Calibr)
        for (auto& p : c) {
            canonical(p.A);
            canonical(p.B);
        }
    for (auto& w : d.TimeWindow)
        canonical(w.BeforeInc);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Saving syncs the file to disk; in memory that costs nothing.
    scratch = QDir(QStringLiteral("/dev/shm")).exists()
                  ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kestrola-fuzz-XXXXXX"))
                  : std::make_unique<QTemporaryDir>();
    if (!scratch->isValid())
        FUZZ_FAIL("no scratch directory");
    SetProgramDirForTests(scratch->path());
    SetPasswordKeyFileForTests(scratch->filePath(QStringLiteral("key")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const THromoData first = load();
    save(first);
    const THromoData second = load();
    // The numbers written as they were read come back unchanged.
    FUZZ_CHECK(second.Count == first.Count);
    FUZZ_CHECK(second.CalibrCount == first.CalibrCount);
    FUZZ_CHECK(second.Steps == first.Steps && second.GasOut == first.GasOut &&
               second.GasLoad == first.GasLoad && second.RelaxTime == first.RelaxTime);
    FUZZ_CHECK(second.TimeOut == first.TimeOut);
    FUZZ_CHECK(second.Force == first.Force && second.Filter == first.Filter);
    FUZZ_CHECK(second.QuartzHertz == first.QuartzHertz && second.Multiplaer == first.Multiplaer);
    FUZZ_CHECK(second.RangeIn == first.RangeIn && second.RangeOut == first.RangeOut);
    FUZZ_CHECK(second.Min == first.Min && second.Max == first.Max);
    for (int n = 0; n < first.Count; ++n) {
        const TTimeWindowRec& a = first.TimeWindow[size_t(n)];
        const TTimeWindowRec& b = second.TimeWindow[size_t(n)];
        FUZZ_CHECK(a.WStart == b.WStart && a.WStop == b.WStop && a.Channel == b.Channel);
        FUZZ_CHECK(a.Color == b.Color);
    }
    // Once saved, the record is a fixed point: it loads the same and saves the same file.
    const QByteArray saved = readFile();
    save(second);
    const THromoData third = load();
    FUZZ_CHECK(comparable(third) == comparable(second));
    FUZZ_CHECK(readFile() == saved);
    return 0;
}
