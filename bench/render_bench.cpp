// The pattern render and the whole apply at 1024 x 1024, in time per pixel.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin.h"

namespace {

constexpr LONG kSide = 1024;

void SetPerPixel(benchmark::State& state) {
  // Shown as seconds per pixel (e.g. "300n" is 300 ns a pixel).
  state.counters["per_pixel"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RenderBars(benchmark::State& state) {
  for (auto _ : state) {
    BYTE* pattern = render_bars(nullptr, kSide, kSide, 252, 127, 50, 5);
    benchmark::DoNotOptimize(pattern);
    std::free(pattern);
  }
  SetPerPixel(state);
}
BENCHMARK(BM_RenderBars)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void IgnoreProgress(LONG, ULONG) {}
ULONG Finish(ULONG) { return 0; }
void BeforeComposite() {}
void Adopt(BYTE* pixels, LONG, LONG) { std::free(pixels); }

void BM_ApplyRenderBars(benchmark::State& state) {
  std::vector<BYTE> image(static_cast<size_t>(kSide) * kSide * 3);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i % 251);
  RenderBarsSettings settings{NULLHANDLE, NULLHANDLE, NULLHANDLE, 99, 50, 20, 5};
  EffectCall call;
  std::memset(&call, 0, sizeof call);
  call.transparent[0] = 1;  // red 1, green 2, blue 3: some pixels keep their colour
  call.transparent[1] = 2;
  call.transparent[2] = 3;
  call.pixels = image.data();
  call.width = kSide;
  call.height = kSide;
  call.ProgressProc = IgnoreProgress;
  call.FinishProc = Finish;
  call.BeforeCompositeProc = BeforeComposite;
  call.AdoptImageProc = Adopt;
  call.pluginData = &settings;
  for (auto _ : state) benchmark::DoNotOptimize(ApplyRenderBars(&call));
  SetPerPixel(state);
}
BENCHMARK(BM_ApplyRenderBars)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
