// What the fuzz targets use to say that something that must hold does not: the expression and
// its place on stderr, then abort, which libFuzzer reports as a crash with the input kept.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);     \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#define FUZZ_FAIL(what)                                                                        \
    do {                                                                                       \
        std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, what);                         \
        std::abort();                                                                          \
    } while (0)
