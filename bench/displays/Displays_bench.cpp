// Rebuilding the compass picture: the gauge's own UpdateImage for the default 100 x 130 gauge,
// beside the same picture drawn with Cairo without antialiasing; what SetAngleValue saves over
// two setters; and painting the kept picture onto a form.
#include "displays/Compass.h"

#include "platform/vcl/Forms.h"

#ifdef NORVANTA_BENCH_CAIRO
#include "bench/displays/CairoCompass.h"
#endif

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_CompassUpdateImage(benchmark::State& state) {
    TCompass compass(nullptr);
    for (auto _ : state) {
        compass.UpdateImage(false);
        benchmark::DoNotOptimize(compass.GetImage()->GetPixel(50, 18));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompassUpdateImage);

#ifdef NORVANTA_BENCH_CAIRO
void BM_CairoCompass(benchmark::State& state) {
    TCairoCompass cairo(100, 130);
    for (auto _ : state) {
        cairo.Draw(0, 0);
        benchmark::DoNotOptimize(cairo.Pixel(50, 18));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CairoCompass);
#endif

// A moving gauge: each step turns the arrow and changes the reading.
void BM_CompassSetAngleValue(benchmark::State& state) {
    TCompass compass(nullptr);
    int step = 0;
    for (auto _ : state) {
        ++step;
        compass.SetAngleValue(step % 360, step);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompassSetAngleValue);

void BM_CompassSetAngleThenValue(benchmark::State& state) {
    TCompass compass(nullptr);
    int step = 0;
    for (auto _ : state) {
        ++step;
        compass.SetAngle(step % 360);
        compass.SetValue(step);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompassSetAngleThenValue);

// The gauge on a form repainted from its kept picture, without a rebuild.
void BM_CompassPaint(benchmark::State& state) {
    std::unique_ptr<TForm> form(new TForm(nullptr, 0));
    form->SetClientWidth(120);
    form->SetClientHeight(150);
    auto* compass = new TCompass(form.get());
    compass->SetParent(form.get());
    for (auto _ : state) {
        compass->Repaint();
        benchmark::DoNotOptimize(form->ClientImage()->GetPixel(60, 60));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompassPaint);

} // namespace

BENCHMARK_MAIN();
