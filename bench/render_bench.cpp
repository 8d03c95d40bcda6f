// The bar pattern at 2048 x 2048 on one thread: the reference (the pattern
// as defined, pixel by pixel), the fast kernel with each vector width, the
// module's render and the whole apply, in time per pixel. The ratios of the
// reference and of the apply to the kernel the processor runs are printed
// at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apply_call.h"
#include "kept_runs.h"
#include "plugin.h"

namespace {

constexpr LONG kSide = 2048;
constexpr LONG kAngle = 278;
constexpr LONG kRed = 252, kGreen = 127, kBlue = 50, kSpacing = 5;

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

template <decltype(&RenderBarsRegion) Kernel>
void BM_Kernel(benchmark::State& state) {
  BYTE* out = Output().data();
  const BarParameters bars = {kRed, kGreen, kBlue, kSpacing, kAngle};
  const BarRegion region = {0, 0, kSide, kSide};
  LONG fallbacks = 0;
  for (auto _ : state) {
    fallbacks = Kernel(&bars, &region, out, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.counters["fallbacks"] = fallbacks;
  SetPerPixel(state);
}
BENCHMARK(BM_Kernel<RenderBarsRegion128>)
    ->Name("BM_Kernel/128-bit")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_Kernel<RenderBarsRegion256>)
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

void BM_ApplyRenderBars(benchmark::State& state) {
  std::vector<BYTE> image(static_cast<size_t>(kSide) * kSide * 3);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i % 251);
  RenderBarsSettings settings{NULLHANDLE, NULLHANDLE, NULLHANDLE, 99, 50, 20, 5};
  EffectCall call = quvo::bench::ApplyCall(image.data(), kSide, kSide, &settings);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyRenderBars(&call));
  SetPerPixel(state);
}
BENCHMARK(BM_ApplyRenderBars)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  KeptRuns runs;
  if (!RunBenchmarks(argc, argv, runs)) return 1;
  const auto perPixel = [&runs](std::string_view name) {
    return runs.TimeOf(name) * 1e6 / (static_cast<double>(kSide) * kSide);
  };
  const double reference = perPixel("BM_Reference");
  const double kernel =
      perPixel(QueryVectorBits() == 256 ? "BM_Kernel/256-bit" : "BM_Kernel/128-bit");
  const double render = perPixel("BM_RenderBars"), apply = perPixel("BM_ApplyRenderBars");
  std::printf(
      "%d x %d, one thread, %d-bit vectors, ns a pixel: reference %.1f, kernel %.2f, "
      "render %.2f, apply %.2f\n",
      static_cast<int>(kSide), static_cast<int>(kSide), static_cast<int>(QueryVectorBits()),
      reference, kernel, render, apply);
  if (reference > 0 && kernel > 0) {
    std::printf("reference / kernel: %.0f times\n", reference / kernel);
  }
  if (apply > 0 && kernel > 0) {
    std::printf("apply / kernel: %.2f times\n", apply / kernel);
  }
  return 0;
}
