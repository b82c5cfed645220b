// Russian nouns after a count: the form for one (1, 21, 101 …), for a few (2–4, 22–24 …) and
// for many (0, 5–20, 25–30, 111–114 …).
#pragma once

#include <QString>
#include <cstdint>

inline const QString& RussianPlural(int64_t n, const QString& one, const QString& few,
                                    const QString& many) {
    // Only the last two digits decide; the sign does not.
    const int64_t last2 = n < 0 ? -(n % 100) : n % 100;
    const int64_t last = last2 % 10;
    if (last2 >= 11 && last2 <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}
