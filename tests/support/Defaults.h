// Values tests and benchmarks share: the converter settings a fresh settings file gives.
#pragma once

#include "settings/HromoData.h"

// The sample period of the default converter (11059200 Hz, divisor 8 x 128 x 2000): 185.185 ms.
inline double DefaultSamplePeriod() {
    THromoData d;
    d.Filter = 2000;
    d.Multiplaer = 8;
    d.QuartzHertz = 11059200;
    return SamplePeriod(d);
}
