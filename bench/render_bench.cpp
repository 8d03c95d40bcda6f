// The bar pattern at 2048 x 2048 on one thread: the reference (the pattern
// as defined, pixel by pixel), the fast kernel with each vector width, the
// module's render and the whole apply, in time per pixel. The ratio of the
// reference to the fast kernel is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin.h"

namespace {

constexpr LONG kSide = 2048;
constexpr LONG kAngle = 278;
constexpr LONG kRed = 252, kGreen = 127, kBlue = 50, kSpacing = 5;

double referenceNsPerPixel = 0;
double fastNsPerPixel = 0;

void SetPerPixel(benchmark::State& state) {
  // Shown as seconds per pixel (e.g. "3n" is 3 ns a pixel).
  state.counters["per_pixel"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<BYTE>& Output() {
  static std::vector<BYTE> out(static_cast<size_t>(kSide) * kSide * 3);
  return out;
}

void BM_Reference(benchmark::State& state) {
  BYTE* out = Output().data();
  for (auto _ : state) {
    const long double base = ComputeBarAngleBase(kAngle);
    BYTE* p = out;
    for (LONG row = 0; row < kSide; ++row)
      for (LONG col = 0; col < kSide; ++col, p += 3)
        ShadeBarPixel(ComputeBarDistance(base, row, col), kRed, kGreen, kBlue, kSpacing, p);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  SetPerPixel(state);
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->Iterations(2);

template <LONG (*Kernel)(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, BYTE*)>
void BM_Kernel(benchmark::State& state) {
  BYTE* out = Output().data();
  LONG fallbacks = 0;
  for (auto _ : state) {
    fallbacks = Kernel(kAngle, 0, 0, kSide, kSide, kRed, kGreen, kBlue, kSpacing, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.counters["fallbacks"] = fallbacks;
  SetPerPixel(state);
}
BENCHMARK(BM_Kernel<RenderBarsWindowBaseline>)
    ->Name("BM_Kernel/128-bit")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_Kernel<RenderBarsWindowWide>)
    ->Name("BM_Kernel/256-bit")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// What the module does for a preview: the kernel the processor is best at,
// row by row, with its own buffer.
void BM_RenderBars(benchmark::State& state) {
  for (auto _ : state) {
    BYTE* pattern = render_bars(nullptr, kSide, kSide, kRed, kGreen, kBlue, kSpacing);
    benchmark::DoNotOptimize(pattern);
    std::free(pattern);
  }
  SetPerPixel(state);
}
BENCHMARK(BM_RenderBars)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
BENCHMARK(BM_ApplyRenderBars)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Picks the figures for the ratio out of the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const double ns = run.GetAdjustedRealTime() * 1e6 / (static_cast<double>(kSide) * kSide);
      if (run.benchmark_name() == "BM_Reference/iterations:2") referenceNsPerPixel = ns;
      if (run.benchmark_name() == "BM_RenderBars/min_time:2.000") fastNsPerPixel = ns;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("%d x %d, one thread, %s vectors: reference %.1f ns a pixel, render %.2f ns a pixel",
              static_cast<int>(kSide), static_cast<int>(kSide),
              HasWideVectors() ? "256-bit" : "128-bit", referenceNsPerPixel, fastNsPerPixel);
  if (referenceNsPerPixel > 0 && fastNsPerPixel > 0) {
    std::printf(": %.0f times faster", referenceNsPerPixel / fastNsPerPixel);
  }
  std::printf("\n");
  return 0;
}
