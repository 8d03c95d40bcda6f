// The PNG writer at 12 and 24 megapixels, on one thread and on every core,
// beside libpng's defaults (every filter tried on every row, zlib level 6)
// writing the same pixels, on two pictures: the effect's bands, and a photo
// (the EXIF test suite's landscape, mirrored into tiles; noise over
// gradients where the suite is not there). Times and sizes, and the ratios
// of ours to libpng's from the same run, are printed at the end.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "kept_runs.h"
#include "photo_pixels.h"
#include "plugin.h"

namespace {

using quvo::image::Image;

enum class Kind { Bands, Photo };
const char* KindName(Kind kind) { return kind == Kind::Bands ? "bands" : "photo"; }

struct Size {
  int width, height;
};
Size SizeOf(int megapixels) { return megapixels == 12 ? Size{4000, 3000} : Size{6000, 4000}; }

// The effect's pattern as its kernel draws it, in the README's colours
// (slider positions 99, 60, 10) at a spacing of 30, turned into the file's
// top-down RGB.
Image Bands(Size size) {
  const BarParameters bars = {ScaleSliderColour(99), ScaleSliderColour(60), ScaleSliderColour(10),
                              30, 278};
  const BarRegion region = {0, 0, size.width, size.height};
  std::vector<BYTE> bgr(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3);
  RenderBarsRegion(&bars, &region, bgr.data(), nullptr, nullptr);
  Image image;
  image.width = size.width;
  image.height = size.height;
  image.rgb.resize(bgr.size());
  const size_t rowBytes = static_cast<size_t>(size.width) * 3;
  for (int y = 0; y < size.height; ++y) {
    const BYTE* from = bgr.data() + static_cast<size_t>(size.height - 1 - y) * rowBytes;
    uint8_t* to = image.rgb.data() + static_cast<size_t>(y) * rowBytes;
    for (size_t x = 0; x < rowBytes; x += 3) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
    }
  }
  return image;
}

// The picture last asked for, kept while the benchmarks of one picture run.
const Image& Picture(Kind kind, int megapixels) {
  static std::unique_ptr<Image> kept;
  static std::pair<Kind, int> keptFor;
  if (!kept || keptFor != std::pair{kind, megapixels}) {
    kept.reset();
    const Size size = SizeOf(megapixels);
    kept = std::make_unique<Image>(kind == Kind::Bands ? Bands(size)
                                                       : PhotoPixels(size.width, size.height));
    keptFor = {kind, megapixels};
  }
  return *kept;
}

void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}
void FlushNothing(png_structp) {}

// libpng with everything left as it comes, the RGB rows handed over as they
// are.
std::vector<uint8_t> LibpngDefaults(const Image& image) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<png_bytep>(image.rgb.data()) + y * static_cast<size_t>(image.width) * 3;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &bytes, AppendToVector, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return bytes;
}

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
            ? LibpngDefaults(image)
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
