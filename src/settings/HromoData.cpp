#include "HromoData.h"

#include "ExtendedPrecision.h"

double AdcRate(const THromoData& d) {
    const double div = static_cast<double>(d.Multiplaer) * 128.0 * d.Filter;
    return div == 0 ? 0.0 : d.QuartzHertz / div;
}

double SamplePeriod(const THromoData& d) {
    if (d.Steps != 0)
        return d.Steps;
    if (d.QuartzHertz == 0)
        return 0;
    // The product is formed in 32 bits, as the instrument's firmware tables do.
    const int32_t product =
        static_cast<int32_t>(static_cast<uint32_t>(d.Filter) * static_cast<uint32_t>(d.Multiplaer));
    const long double num = static_cast<long double>(static_cast<int64_t>(product) * 128000);
    return static_cast<double>(num / static_cast<long double>(d.QuartzHertz));
}
