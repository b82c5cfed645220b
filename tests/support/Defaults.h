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

// The demo instrument's converter and cycle (185 ms samples, a 100 s cycle, one calibration
// point) for `count` components; their windows are the caller's.
inline THromoData DemoCycleSettings(int count) {
    THromoData d;
    d.Count = count;
    d.Filter = 2000;
    d.Multiplaer = 8;
    d.QuartzHertz = 11059200;
    d.GasOut = 100000;
    d.GasLoad = 1000;
    d.TimeOut = 60000;
    d.RelaxTime = 1000;
    d.GasExChg = 0.5F;
    d.RangeIn = 3;
    d.RangeOut = 3;
    d.Min = -100;
    d.Max = 2500;
    d.CalibrCount = 1;
    return d;
}
