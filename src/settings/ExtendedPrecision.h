// The signal maths truncates times, sample indices and the converter divisor after working
// in 80-bit extended precision (2.3 s is 2300 ms, 5.4 Hz gives the divisor 2000), exactly as
// the instrument's reference results were computed. A platform whose long double is narrower
// would measure differently without a word, so it does not build.
#pragma once

#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "Kestrola's exact arithmetic needs long double with a 64-bit significand "
              "(80-bit extended precision)");
