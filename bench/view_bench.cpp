// The editor's view redrawn whole, 1920 × 1080 screen pixels, at Fit and at
// every zoom step, for a 100-megapixel picture and a 1-megapixel one in the
// same run: drawing costs what the screen holds, not what the picture
// holds. The picture is scrolled to its middle; its reduced copies (at Fit,
// the Fit copy among them) are made before the timing (once a picture
// change, timed on their own). "kept" redraws a view whose tiles at that
// zoom were drawn before (a scroll, the compare divider, an expose); "new"
// draws every tile anew (the first drawing after a zoom or a picture
// change). At the end, each zoom's
// 100-megapixel redraw is given as a multiple of the 1-megapixel picture's
// redraw at its own size (100 %, which is also its Fit on such a screen),
// and of the 1-megapixel one at the same zoom.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "image/image.h"
#include "kept_runs.h"
#include "view/picture_view.h"

namespace {

using quvo::host::kZoomSteps;
using quvo::host::OwnedSurface;
using quvo::host::PictureView;
using quvo::host::Pyramid;
using quvo::host::ShownPicture;
using quvo::image::Image;

constexpr LONG kScreenWidth = 1920, kScreenHeight = 1080;

// A photograph's proportions: 12240 × 8160 (99.9 megapixels) and 1224 × 816.
Image& Picture(int tenths) {
  static std::map<int, Image> pictures;
  Image& p = pictures[tenths];
  if (p.width == 0) {
    p.width = 1224 * tenths / 10;
    p.height = 816 * tenths / 10;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    uint32_t state = 12345;
    for (uint8_t& byte : p.rgb) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(state >> 24);
    }
  }
  return p;
}

constexpr int kFit = -1;

std::string ZoomName(int step) {
  if (step == kFit) return "Fit";
  return std::to_string(kZoomSteps[step].numerator) + "/" +
         std::to_string(kZoomSteps[step].denominator);
}

// The view at `step`, its surface exactly the screen's size (the room made
// larger by the scroll bars it shows).
void SetUp(PictureView& view, const Image& picture, int step) {
  view.SetArea(kScreenWidth, kScreenHeight);
  view.SetPictureSize(picture.width, picture.height);
  if (step != kFit) view.ZoomTo(kZoomSteps[step].Scale());
  view.SetArea(kScreenWidth + (view.VerticalBar().shown ? PictureView::kBarThickness : 0),
               kScreenHeight + (view.HorizontalBar().shown ? PictureView::kBarThickness : 0));
}

void BM_Redraw(benchmark::State& state) {
  const int tenths = static_cast<int>(state.range(0));
  const int step = static_cast<int>(state.range(1));
  const bool anew = state.range(2) != 0;
  const Image& picture = Picture(tenths);
  PictureView view;
  SetUp(view, picture, step);
  OwnedSurface surface(view.ViewWidth(), view.ViewHeight());
  const ShownPicture shown{&picture, 1};
  view.Draw(surface.surface(), shown);  // the reduced copies made
  for (auto _ : state) {
    if (anew) {
      state.PauseTiming();
      view.ForgetDrawn();
      state.ResumeTiming();
    }
    view.Draw(surface.surface(), shown);
    benchmark::ClobberMemory();
  }
  const RECTL r = view.PictureRect();
  const double onScreen =
      static_cast<double>(std::min<LONG>(r.xRight, view.ViewWidth()) - std::max<LONG>(r.xLeft, 0)) *
      (std::min<LONG>(r.yTop, view.ViewHeight()) - std::max<LONG>(r.yBottom, 0));
  state.counters["picture_px"] = onScreen;
  state.SetLabel(std::to_string(picture.width) + "x" + std::to_string(picture.height) + " at " +
                 view.ZoomText() + ", " + std::to_string(view.ViewWidth()) + "x" +
                 std::to_string(view.ViewHeight()));
}

void RedrawArguments(benchmark::internal::Benchmark* b) {
  for (int anew : {0, 1}) {
    for (int tenths : {100, 10}) {
      b->Args({tenths, kFit, anew});
      for (int step = 0; step < static_cast<int>(std::size(kZoomSteps)); ++step)
        b->Args({tenths, step, anew});
    }
  }
}
BENCHMARK(BM_Redraw)
    ->Apply(RedrawArguments)
    ->ArgNames({"tenths", "zoom", "new"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Fade's redraw as its slider moves: the same view, its tiles of the current
// picture and of the one before kept, blended anew at another opacity each
// time (in Normal, and in Multiply and Hue, a table mode and a pixel-by-pixel
// one), beside the plain redraw of kept tiles above.
void BM_FadeRedraw(benchmark::State& state) {
  const int tenths = static_cast<int>(state.range(0));
  const int step = static_cast<int>(state.range(1));
  const auto mode = static_cast<quvo::host::compose::BlendMode>(state.range(2));
  const Image& picture = Picture(tenths);
  static std::map<int, Image> befores;
  Image& before = befores[tenths];
  if (before.width == 0) {
    before = picture;
    for (uint8_t& byte : before.rgb) byte = static_cast<uint8_t>(255 - byte);
  }
  PictureView view;
  SetUp(view, picture, step);
  OwnedSurface surface(view.ViewWidth(), view.ViewHeight());
  const ShownPicture shown{&picture, 2}, shownBefore{&before, 1};
  view.SetFading(quvo::host::compose::Blending{50, mode});
  view.Draw(surface.surface(), shown, shownBefore);  // the copies and tiles made
  int opacity = 0;
  for (auto _ : state) {
    view.SetFading(quvo::host::compose::Blending{opacity, mode});
    opacity = (opacity + 7) % 101;
    view.Draw(surface.surface(), shown, shownBefore);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(picture.width) + "x" + std::to_string(picture.height) + " at " +
                 view.ZoomText() + " " + std::string(NameOf(mode).name));
}
BENCHMARK(BM_FadeRedraw)
    ->Args({100, kFit, 0})
    ->Args({10, 8, 0})
    ->Args({100, kFit, 1})
    ->Args({100, kFit, 12})
    ->ArgNames({"tenths", "zoom", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The copies made once a picture change, on one thread: every series (the
// current picture's) or the halves alone (the picture before an effect,
// and what Undo makes the thirds from again). "MB" is the memory they take.
void BM_ReducedCopies(benchmark::State& state) {
  const Image& picture = Picture(static_cast<int>(state.range(0)));
  const bool thirds = state.range(1) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    Pyramid pyramid(picture, nullptr, thirds);
    bytes = pyramid.Bytes();
    benchmark::DoNotOptimize(pyramid.Levels());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReducedCopies)
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({10, 1})
    ->ArgNames({"tenths", "thirds"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The Fit copy of the 100-megapixel picture for the screen, made from the
// copy next larger on one thread (once a picture change, and again for a
// new size of the window: here two sizes in turn).
void BM_FitCopy(benchmark::State& state) {
  const Image& picture = Picture(100);
  PictureView view;
  SetUp(view, picture, kFit);
  Pyramid pyramid(picture);
  const double scales[2] = {view.Scale(), view.Scale() * 0.999};
  size_t made = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(pyramid.MakeFitCopy(picture, scales[made++ % 2], nullptr));
}
BENCHMARK(BM_FitCopy)->Unit(benchmark::kMillisecond)->Iterations(6);

// Median real time of each redraw of `function`, by its three arguments
// (for BM_Redraw: picture in tenths of 100 MP, zoom step and whether drawn
// anew; for BM_FadeRedraw the mode in place of the last), for the summary.
std::map<std::tuple<int, int, int>, double> RedrawTimes(const KeptRuns& runs,
                                                        const std::string& function = "BM_Redraw") {
  std::map<std::tuple<int, int, int>, double> times;
  for (const auto& run : runs.runs()) {
    if (run.run_name.function_name != function || run.aggregate_name != "median") continue;
    // "tenths:100/zoom:-1/new:0"
    std::istringstream args(run.run_name.args);
    int values[3] = {0, 0, 0};
    for (int& v : values) {
      std::string part;
      std::getline(args, part, '/');
      v = std::stoi(part.substr(part.find(':') + 1));
    }
    times[{values[0], values[1], values[2]}] = run.GetAdjustedRealTime();
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  KeptRuns runs;
  if (!RunBenchmarks(argc, argv, runs)) return 1;
  const auto t = RedrawTimes(runs);
  for (int anew : {0, 1}) {
    const auto oneAtItsSize = t.find({10, 8, anew});  // 1 MP at 100 %
    if (oneAtItsSize == t.end()) continue;
    std::printf(
        "\n%s: 100-megapixel redraw, as a multiple of the 1-megapixel one (%.2f ms at "
        "100 %%):\n",
        anew ? "Drawn anew" : "Tiles kept", oneAtItsSize->second);
    std::printf("%-6s %10s %13s %17s\n", "zoom", "100 MP ms", "/ 1 MP 100 %", "/ 1 MP same zoom");
    for (int step = kFit; step < static_cast<int>(std::size(kZoomSteps)); ++step) {
      const auto big = t.find({100, step, anew}), small = t.find({10, step, anew});
      if (big == t.end() || small == t.end()) continue;
      std::printf("%-6s %10.2f %13.2f %17.2f\n", ZoomName(step).c_str(), big->second,
                  big->second / oneAtItsSize->second, big->second / small->second);
    }
  }
  const auto fades = RedrawTimes(runs, "BM_FadeRedraw");
  if (!fades.empty()) {
    std::printf(
        "\nFade's redraw at a new opacity, beside the plain redraw of the same view, its tiles "
        "kept and drawn anew (at most 1.2 wanted in Normal):\n");
    std::printf("%-8s %-6s %-10s %9s %9s %7s %9s %7s\n", "picture", "zoom", "mode", "fade ms",
                "kept ms", "ratio", "anew ms", "ratio");
  }
  for (const auto& [key, fade] : fades) {
    const auto [tenths, step, mode] = key;
    const auto kept = t.find({tenths, step, 0}), anew = t.find({tenths, step, 1});
    if (kept == t.end() || anew == t.end()) continue;
    std::printf("%-8s %-6s %-10s %9.2f %9.2f %7.2f %9.2f %7.2f\n",
                tenths == 100 ? "100 MP" : "1 MP", ZoomName(step).c_str(),
                std::string(NameOf(static_cast<quvo::host::compose::BlendMode>(mode)).name).c_str(),
                fade, kept->second, fade / kept->second, anew->second, fade / anew->second);
  }
  return 0;
}
