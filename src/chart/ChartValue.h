// One stored value of a point array: an argument (time) or a curve value.
#pragma once

struct TChartValue {
    double Value = 0;
};
