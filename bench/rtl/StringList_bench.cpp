// The string list as a log window uses it, beside a std::deque of strings doing the same:
// - 100 000 lines inserted one by one at the front, the newest line always first;
// - a window that keeps 10 000 lines: each new line goes in at the front and the oldest goes
//   out at the back, so the cost of a line must not grow with the lines kept.
#include "platform/rtl/Lists.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>

namespace {

constexpr int kFrontLines = 100000;
constexpr int kWindowLines = 10000;
constexpr int kWindowBatch = 10000;

// A line of the length a program typically logs (too long for a short-string buffer).
const AnsiString kLine = "Radar 2: track 4711 acquired at bearing 045, range 12.5 nm";

void BM_StringListInsertAtFront(benchmark::State& state) {
    for (auto _ : state) {
        TStringList list;
        for (int i = 0; i < kFrontLines; ++i) list.Insert(0, kLine);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * kFrontLines);
}
BENCHMARK(BM_StringListInsertAtFront)->Unit(benchmark::kMillisecond);

void BM_DequeInsertAtFront(benchmark::State& state) {
    for (auto _ : state) {
        std::deque<std::string> list;
        for (int i = 0; i < kFrontLines; ++i) list.insert(list.begin(), kLine);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * kFrontLines);
}
BENCHMARK(BM_DequeInsertAtFront)->Unit(benchmark::kMillisecond);

void BM_StringListWindow(benchmark::State& state) {
    TStringList list;
    for (int i = 0; i < kWindowLines; ++i) list.Add(kLine);
    for (auto _ : state) {
        for (int i = 0; i < kWindowBatch; ++i) {
            list.Insert(0, kLine);
            list.Delete(list.Count() - 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWindowBatch);
}
BENCHMARK(BM_StringListWindow)->Unit(benchmark::kMillisecond);

void BM_DequeWindow(benchmark::State& state) {
    std::deque<std::string> list(kWindowLines, kLine);
    for (auto _ : state) {
        for (int i = 0; i < kWindowBatch; ++i) {
            list.insert(list.begin(), kLine);
            list.erase(list.end() - 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWindowBatch);
}
BENCHMARK(BM_DequeWindow)->Unit(benchmark::kMillisecond);

} // namespace
