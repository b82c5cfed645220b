// Line intake throughput: bytes as the port delivers them, cut into lines, appended to the
// handler's list, then dispatched and decoded as the measurement window does, without windows.
// Held against what a 19200-baud line can carry at most (bench/targets.tsv).
#include <benchmark/benchmark.h>

#include "link/LineSplitter.h"
#include "link/Pimpka.h"
#include "link/Protocol.h"

namespace {

class TDecoder : public TPimpka {
public:
    void ProcessLines() override {
        while (Count() > 0) {
            const QString line = TakeFirst();
            switch (LineKindOf(line)) {
            case TLineKind::Sample: {
                const TSampleLine s = DecodeSample(line);
                if (s.Ok)
                    sum[s.Channel] += s.Value;
                else
                    ++failures;
                break;
            }
            default:
                ++other;
            }
        }
    }
    void ProcessPending() override { ProcessLines(); }

    int64_t sum[3] = {0, 0, 0};
    int64_t failures = 0, other = 0;
};

QByteArray Stream(int samples) {
    QByteArray s = "BEGIN\r\n";
    for (int i = 0; i < samples; ++i) {
        const int code = 0x800000 + (i * 97) % 100000;
        for (int ch = 1; ch <= 2; ++ch)
            s += "ADC" + QByteArray::number(ch) + "0" +
                 QByteArray::number(i & 0xFFFF, 16).rightJustified(4, '0').toUpper() +
                 QByteArray::number(code, 16).rightJustified(6, '0').toUpper() + "\r\n";
    }
    return s + "END\r\n";
}

void BM_LineIntake(benchmark::State& state) {
    const QByteArray stream = Stream(4096);
    const qsizetype chunk = state.range(0);
    TLineSplitter splitter;
    TDecoder handler;
    QStringList lines;
    std::vector<int64_t> episodes;
    int64_t total = 0;
    for (auto _ : state) {
        for (qsizetype pos = 0; pos < stream.size(); pos += chunk) {
            lines.clear();
            splitter.Feed(stream.constData() + pos, std::min(chunk, stream.size() - pos), lines,
                          episodes);
            for (const QString& l : lines)
                handler.Add(l);
            handler.ProcessLines(); // one call per batch, as the link makes it
            total += lines.size();
        }
    }
    benchmark::DoNotOptimize(handler.sum);
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
// 255 bytes: one classic read; 4096: the link's read size.
BENCHMARK(BM_LineIntake)->Arg(255)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
