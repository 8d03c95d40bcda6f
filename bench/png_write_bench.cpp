// The PNG writer beside libpng's defaults (zlib level 6; for 8-bit grey and
// colour every filter tried on every row, for palettes and grey below 8 bits
// no filter), each writing the very same layout: libpng is handed the rows,
// palette and tRNS our writer stored, so that colour type, bit depth and
// palette order are the same. The pictures are the layouts the writer picks:
// the effect's bands and a photo (the EXIF test suite's landscape, mirrored
// into tiles; noise over gradients where the suite is not there) in RGB at
// 12 and 24 megapixels, and at 12 megapixels the bands quantised to a
// palette, a drawing of a few flat colours (opaque, and on a transparent
// ground), the photo in grey at 8, 4, 2 and 1 bits, and the photo and its
// grey over a soft alpha mask. Ours runs on one thread and on every core;
// times and sizes, and the ratios of ours to libpng's from the same run, are
// printed at the end.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "kept_runs.h"
#include "libpng_defaults.h"
#include "pictures.h"
#include "threads/thread_pool.h"

namespace {

using quvo::bench::Bands;
using quvo::bench::LibpngDefaults;
using quvo::bench::Photo;
using quvo::bench::ReadStoredRows;
using quvo::bench::Size;
using quvo::bench::SizeOf;
using quvo::bench::StoredRows;
using quvo::image::Image;

Image Blank(Size size, bool withAlpha = false) {
  Image image;
  image.width = size.width;
  image.height = size.height;
  image.rgb.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3);
  if (withAlpha) image.alpha.resize(image.rgb.size() / 3);
  return image;
}

// The bands in 200 shades of their brightest colour, as a quantiser for a
// palette would leave them.
Image QuantisedBands(Size size) {
  Image image = Bands(size);
  std::array<int, 3> top{};
  for (size_t i = 0; i < image.rgb.size(); i += 3)
    if (image.rgb[i] + image.rgb[i + 1] + image.rgb[i + 2] > top[0] + top[1] + top[2])
      top = {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
  const double length = top[0] * top[0] + top[1] * top[1] + top[2] * top[2];
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    const double along =
        (image.rgb[i] * top[0] + image.rgb[i + 1] * top[1] + image.rgb[i + 2] * top[2]) / length;
    const double shade = std::round(std::clamp(along, 0.0, 1.0) * 199) / 199;
    for (int c = 0; c < 3; ++c)
      image.rgb[i + static_cast<size_t>(c)] = static_cast<uint8_t>(std::lround(shade * top[c]));
  }
  return image;
}

// Rectangles, discs and strokes in ten flat colours on white; on a fully
// transparent ground when asked.
Image Drawing(Size size, bool transparentGround) {
  static constexpr uint8_t kInks[10][3] = {
      {20, 20, 20},   {200, 30, 40},  {30, 120, 200}, {250, 200, 40},  {40, 160, 70},
      {120, 60, 160}, {240, 130, 30}, {90, 90, 90},   {170, 210, 230}, {250, 170, 190}};
  Image image = Blank(size, transparentGround);
  std::fill(image.rgb.begin(), image.rgb.end(), 255);
  const auto paint = [&](int x, int y, const uint8_t* ink) {
    if (x < 0 || y < 0 || x >= size.width || y >= size.height) return;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(size.width) + x;
    std::copy_n(ink, 3, image.rgb.data() + 3 * at);
    if (transparentGround) image.alpha[at] = 255;
  };
  std::mt19937 random(3);
  const auto uniform = [&](int below) {
    return static_cast<int>(random() % static_cast<unsigned>(below));
  };
  for (int shape = 0; shape < 400; ++shape) {
    const uint8_t* ink = kInks[uniform(10)];
    const int x0 = uniform(size.width), y0 = uniform(size.height), extent = 20 + uniform(400);
    switch (shape % 3) {
      case 0:
        for (int y = y0; y < y0 + extent / 2; ++y)
          for (int x = x0; x < x0 + extent; ++x) paint(x, y, ink);
        break;
      case 1:
        for (int y = y0 - extent / 2; y <= y0 + extent / 2; ++y)
          for (int x = x0 - extent / 2; x <= x0 + extent / 2; ++x)
            if (4 * ((x - x0) * (x - x0) + (y - y0) * (y - y0)) <= extent * extent)
              paint(x, y, ink);
        break;
      default: {
        const double angle = uniform(360) * 3.14159265 / 180;
        for (int t = 0; t < 4 * extent; ++t)
          for (int w = 0; w < 3; ++w)
            paint(x0 + static_cast<int>(t * std::cos(angle)) + w,
                  y0 + static_cast<int>(t * std::sin(angle)), ink);
      }
    }
  }
  return image;
}

// The photo's luma in `levels` levels from 0 to 255.
Image GreyPhoto(Size size, int levels) {
  Image image = Photo(size);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    const double luma = 0.299 * image.rgb[i] + 0.587 * image.rgb[i + 1] + 0.114 * image.rgb[i + 2];
    const auto grey = static_cast<uint8_t>(
        std::lround(std::round(luma * (levels - 1) / 255) * 255 / (levels - 1)));
    image.rgb[i] = image.rgb[i + 1] = image.rgb[i + 2] = grey;
  }
  return image;
}

// Opaque in the middle, fading out towards the corners.
Image Vignetted(Image image) {
  image.alpha.resize(image.rgb.size() / 3);
  const double cx = image.width / 2.0, cy = image.height / 2.0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const double r = std::hypot((x - cx) / cx, (y - cy) / cy);
      image.alpha[static_cast<size_t>(y) * image.width + x] =
          static_cast<uint8_t>(std::lround(255 * std::clamp(1.5 - r, 0.0, 1.0)));
    }
  return image;
}

struct Picture {
  const char* name;
  std::vector<int> megapixels;
  std::function<Image(Size)> make;
};

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = {
      {"bands", {12, 24}, Bands},
      {"photo", {12, 24}, Photo},
      {"bands in a palette", {12}, QuantisedBands},
      {"drawing", {12}, [](Size size) { return Drawing(size, false); }},
      {"drawing, transparent", {12}, [](Size size) { return Drawing(size, true); }},
      {"grey photo", {12}, [](Size size) { return GreyPhoto(size, 256); }},
      {"grey photo, 4 bits", {12}, [](Size size) { return GreyPhoto(size, 16); }},
      {"grey photo, 2 bits", {12}, [](Size size) { return GreyPhoto(size, 4); }},
      {"grey photo, 1 bit", {12}, [](Size size) { return GreyPhoto(size, 2); }},
      {"photo, alpha", {12}, [](Size size) { return Vignetted(Photo(size)); }},
      {"grey photo, alpha", {12}, [](Size size) { return Vignetted(GreyPhoto(size, 256)); }},
  };
  return pictures;
}

// The picture last asked for, and its rows as stored, kept while the
// benchmarks of one picture run.
struct Kept {
  Image image;
  StoredRows stored;
  std::string layout;
};

std::string LayoutName(const StoredRows& stored) {
  const char* type = stored.colourType == PNG_COLOR_TYPE_PALETTE      ? "palette"
                     : stored.colourType == PNG_COLOR_TYPE_GRAY       ? "grey"
                     : stored.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey+alpha"
                     : stored.colourType == PNG_COLOR_TYPE_RGB        ? "RGB"
                                                                      : "RGBA";
  std::string name = std::string(type) + " " + std::to_string(stored.bitDepth);
  if (!stored.palette.empty()) name += ", " + std::to_string(stored.palette.size()) + " colours";
  if (!stored.paletteAlpha.empty()) name += ", tRNS";
  return name;
}

const Kept& Picture(size_t picture, int megapixels) {
  static std::unique_ptr<Kept> kept;
  static std::pair<size_t, int> keptFor;
  if (!kept || keptFor != std::pair{picture, megapixels}) {
    kept.reset();
    kept = std::make_unique<Kept>();
    kept->image = Pictures()[picture].make(SizeOf(megapixels));
    kept->stored = ReadStoredRows(quvo::image::EncodeImage(kept->image, quvo::image::Format::Png));
    kept->layout = LayoutName(kept->stored);
    keptFor = {picture, megapixels};
  }
  return *kept;
}

std::string PictureLabel(size_t picture, int megapixels) {
  return std::string(Pictures()[picture].name) + " " + std::to_string(megapixels) + " MP";
}

// Arguments: the picture, its megapixels, and the writer: 0 libpng's
// defaults, else ours on that many threads.
void BM_PngWrite(benchmark::State& state) {
  const auto picture = static_cast<size_t>(state.range(0));
  const auto megapixels = static_cast<int>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(2));
  const Kept& kept = Picture(picture, megapixels);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> png =
        threads == 0
            ? LibpngDefaults(kept.stored)
            : quvo::image::EncodeImage(kept.image, quvo::image::Format::Png, {.threads = threads});
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(PictureLabel(picture, megapixels) + " (" + kept.layout + "), " +
                 (threads == 0
                      ? std::string("libpng defaults")
                      : std::to_string(threads) + (threads == 1 ? " thread" : " threads")));
}

// The threads the writers run on: one for each core the process may use.
unsigned Cores() { return quvo::threads::UsableCores(); }

void Arguments(benchmark::internal::Benchmark* benchmark) {
  std::vector<unsigned> writers = {0, 1};
  if (Cores() > 1) writers.push_back(Cores());
  for (size_t picture = 0; picture < Pictures().size(); ++picture)
    for (const int megapixels : Pictures()[picture].megapixels)
      for (const unsigned threads : writers)
        benchmark->Args({static_cast<int64_t>(picture), megapixels, static_cast<int64_t>(threads)});
}
BENCHMARK(BM_PngWrite)
    ->Apply(Arguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

struct Figures {
  double seconds = 0, megabytes = 0;
};

// Each picture and writer's time and size, by the run's label, the picture's
// layout left out of it.
std::map<std::string, Figures> FiguresOf(const KeptRuns& runs,
                                         std::map<std::string, std::string>& layouts) {
  std::map<std::string, Figures> figures;
  for (const auto& run : runs.runs()) {
    if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration) continue;
    const std::string& label = run.report_label;
    const size_t open = label.find(" ("), close = label.find("), ");
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string picture = label.substr(0, open);
    layouts[picture] = label.substr(open + 2, close - open - 2);
    const auto megabytes = run.counters.find("MB");
    figures[picture + ", " + label.substr(close + 3)] = {
        run.GetAdjustedRealTime() / 1e3,
        megabytes == run.counters.end() ? 0 : megabytes->second.value};
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  KeptRuns runs;
  if (!RunBenchmarks(argc, argv, runs)) return 1;
  std::map<std::string, std::string> layouts;
  const std::map<std::string, Figures> figures = FiguresOf(runs, layouts);
  const std::string all = std::to_string(Cores()) + (Cores() == 1 ? " thread" : " threads");
  for (size_t index = 0; index < Pictures().size(); ++index) {
    for (const int megapixels : Pictures()[index].megapixels) {
      const std::string picture = PictureLabel(index, megapixels);
      const auto libpng = figures.find(picture + ", libpng defaults");
      if (libpng == figures.end() || libpng->second.seconds <= 0) continue;
      const Figures base = libpng->second;
      std::printf("%s (%s), libpng defaults: %.3f s, %.2f MB\n", picture.c_str(),
                  layouts[picture].c_str(), base.seconds, base.megabytes);
      for (const std::string& threads : {std::string("1 thread"), all}) {
        if (threads == all && Cores() == 1) continue;
        const auto ours = figures.find(picture + ", " + threads);
        if (ours == figures.end()) continue;
        std::printf("  ours, %s: %.3f s (%.2f x libpng's), %.3f MB (%.3f x)\n", threads.c_str(),
                    ours->second.seconds, ours->second.seconds / base.seconds,
                    ours->second.megabytes, ours->second.megabytes / base.megabytes);
      }
    }
  }
  return 0;
}
