// Speed of the gas properties of one cycle's composition, held against the end-of-cycle budget
// they are part of (targets: bench/targets.tsv).
#include <benchmark/benchmark.h>

#include "gas/GasQuality.h"

namespace {

void BM_GasProperties16(benchmark::State& state) {
    const char* tokens[] = {"CH4",    "C2H6",   "C3H8",   "iC4H10", "nC4H10", "neoC5H12",
                            "iC5H12", "nC5H12", "nC6H14", "nC7H16", "nC8H18", "N2",
                            "CO2",    "He",     "H2",     "O2"};
    const double percent[] = {90.1, 4.2,  1.3,  0.21, 0.32, 0.01, 0.08, 0.07,
                              0.05, 0.02, 0.01, 1.9,  1.6,  0.03, 0.02, 0.01};
    std::vector<gas::TGasComponent> comps;
    for (int i = 0; i < 16; ++i)
        comps.push_back({*gas::FindSpecies(tokens[i]), percent[i]});
    const gas::TGasConditions cond;
    for (auto _ : state) {
        benchmark::DoNotOptimize(comps.data());
        gas::TGasProperties p = gas::Calculate(comps, cond);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_GasProperties16)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
