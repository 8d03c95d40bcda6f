// The PNG writer at 12 and 24 megapixels, on one thread and on every core,
// beside libpng's defaults (every filter tried on every row, zlib level 6)
// writing the same pixels, on two pictures: the effect's bands, and a photo
// (the EXIF test suite's landscape, mirrored into tiles; noise over
// gradients where the suite is not there). Times and sizes, and the ratios
// of ours to libpng's from the same run, are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "kept_runs.h"
#include "libpng_defaults.h"
#include "pictures.h"

namespace {

using quvo::bench::Kind;
using quvo::bench::KindName;
using quvo::bench::Picture;
using quvo::image::Image;

// Arguments: the picture, its megapixels, and the writer: 0 libpng's
// defaults, else ours on that many threads.
void BM_PngWrite(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto megapixels = static_cast<int>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(2));
  const Image& image = Picture(kind, megapixels);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> png =
        threads == 0
            ? quvo::bench::LibpngDefaults(image)
            : quvo::image::EncodeImage(image, quvo::image::Format::Png, {.threads = threads});
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(std::string(KindName(kind)) + " " + std::to_string(megapixels) + " MP, " +
                 (threads == 0
                      ? std::string("libpng defaults")
                      : std::to_string(threads) + (threads == 1 ? " thread" : " threads")));
}

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void Arguments(benchmark::internal::Benchmark* benchmark) {
  std::vector<unsigned> writers = {0, 1};
  if (Cores() > 1) writers.push_back(Cores());
  for (const Kind kind : {Kind::Bands, Kind::Photo})
    for (const int megapixels : {12, 24})
      for (const unsigned threads : writers)
        benchmark->Args({static_cast<int64_t>(kind), megapixels, static_cast<int64_t>(threads)});
}
BENCHMARK(BM_PngWrite)
    ->Apply(Arguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

struct Figures {
  double seconds = 0, megabytes = 0;
};

// Each picture and writer's time and size, by the run's label.
std::map<std::string, Figures> FiguresOf(const KeptRuns& runs) {
  std::map<std::string, Figures> figures;
  for (const auto& run : runs.runs()) {
    if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration) continue;
    const auto megabytes = run.counters.find("MB");
    figures[run.report_label] = {run.GetAdjustedRealTime() / 1e3,
                                 megabytes == run.counters.end() ? 0 : megabytes->second.value};
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  KeptRuns runs;
  if (!RunBenchmarks(argc, argv, runs)) return 1;
  const std::map<std::string, Figures> figures = FiguresOf(runs);
  const std::string all = std::to_string(Cores()) + (Cores() == 1 ? " thread" : " threads");
  for (const Kind kind : {Kind::Bands, Kind::Photo}) {
    for (const int megapixels : {12, 24}) {
      const std::string picture =
          std::string(KindName(kind)) + " " + std::to_string(megapixels) + " MP, ";
      const auto libpng = figures.find(picture + "libpng defaults");
      if (libpng == figures.end() || libpng->second.seconds <= 0) continue;
      const Figures base = libpng->second;
      std::printf("%slibpng defaults: %.3f s, %.2f MB\n", picture.c_str(), base.seconds,
                  base.megabytes);
      for (const std::string& threads : {std::string("1 thread"), all}) {
        if (threads == all && Cores() == 1) continue;
        const auto ours = figures.find(picture + threads);
        if (ours == figures.end()) continue;
        std::printf("  ours, %s: %.3f s (%.2f x libpng's), %.2f MB (%.3f x)\n", threads.c_str(),
                    ours->second.seconds, ours->second.seconds / base.seconds,
                    ours->second.megabytes, ours->second.megabytes / base.megabytes);
      }
    }
  }
  return 0;
}
