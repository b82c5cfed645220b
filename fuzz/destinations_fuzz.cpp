// The receiver text as the operator may type it, any bytes at all. A text is either refused
// with a message or read into destinations; each destination's key reads back to the very
// same destination, since the queue and the settings file find a destination by it.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "output/Destination.h"
#include "output/OutPut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TDestinations d = ParseDestinations(text);
    if (!d.Ok()) {
        FUZZ_CHECK(!d.error.isEmpty());
        FUZZ_CHECK(d.list.empty());
        return 0;
    }
    for (const TDestination& one : d.list) {
        if (one.kind == TDestination::Kind::Directory)
            continue; // a directory's key is its text, which may hold anything
        // The default port and prefix a key spells out can carry a text near the length limit
        // past it; such a key is still the destination's name, only not a text to type.
        if (CharacterCount(one.Key()) > OUTPUT_TEXT_MAX)
            continue;
        const TDestinations again = ParseDestinations(one.Key());
        FUZZ_CHECK(again.Ok());
        FUZZ_CHECK(again.list.size() == 1);
        FUZZ_CHECK(again.list[0] == one);
        FUZZ_CHECK(one.port >= 1 && one.port <= 65535);
    }
    return 0;
}
