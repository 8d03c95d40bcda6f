// The baseline JPEG writer at 24 megapixels, quality 90 and 4:4:4 (the
// defaults): libjpeg in one call over the whole picture (the writer before
// strips), our strips on one thread, and on every core, from the file's RGB
// and from the plug-in's blue-green-red bottom-up rows; and reading the
// file back, the other half of a JPEG-to-JPEG apply. Photo-like pixels (the
// EXIF test suite's landscape in tiles, or noise over gradients). Times and
// sizes, and the ratios to the one call from the same run, are printed at
// the end; and then what --optimize saves, on the photo, on the photo at its
// own size and on the effect's bands, at the default quality and
// subsampling and at two others.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "jpeg_harness.h"
#include "kept_runs.h"
#include "pictures.h"
#include "threads/thread_pool.h"

namespace {

using quvo::image::Image;
using quvo::image::ImageView;

constexpr int kWidth = 6000, kHeight = 4000;

const Image& Picture() {
  static const Image image = quvo::bench::Photo({kWidth, kHeight});
  return image;
}

// The same pixels as the plug-in holds them.
const std::vector<uint8_t>& BgrBottomUp() {
  static const std::vector<uint8_t> pixels = [] {
    const Image& image = Picture();
    std::vector<uint8_t> bgr(image.rgb.size());
    const size_t stride = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* from = image.rgb.data() + static_cast<size_t>(y) * stride;
      uint8_t* to = bgr.data() + static_cast<size_t>(image.height - 1 - y) * stride;
      for (size_t x = 0; x < stride; x += 3) {
        to[x] = from[x + 2];
        to[x + 1] = from[x + 1];
        to[x + 2] = from[x];
      }
    }
    return bgr;
  }();
  return pixels;
}

// libjpeg over the whole picture in one call, as the writer did before it
// coded strips.
size_t OneCall(const Image& image) {
  const std::vector<uint8_t> jpeg =
      quvo::test::CompressWithLibjpeg([&image](jpeg_compress_struct& cinfo) {
        cinfo.image_width = static_cast<JDIMENSION>(image.width);
        cinfo.image_height = static_cast<JDIMENSION>(image.height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
        jpeg_start_compress(&cinfo, TRUE);
        const size_t stride = static_cast<size_t>(image.width) * 3;
        while (cinfo.next_scanline < cinfo.image_height) {
          JSAMPROW row = const_cast<uint8_t*>(image.rgb.data()) + cinfo.next_scanline * stride;
          jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
      });
  benchmark::DoNotOptimize(jpeg.data());
  return jpeg.size();
}

enum Writer { kOneCall, kStrips, kStripsFromBgr, kRead };

// The threads the writers run on: one for each core the process may use.
unsigned Cores() { return quvo::threads::UsableCores(); }

std::string ThreadsName(unsigned threads) {
  return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

std::string Label(Writer writer, unsigned threads) {
  switch (writer) {
    case kOneCall:
      return "libjpeg in one call";
    case kStrips:
      return "strips, " + ThreadsName(threads);
    case kStripsFromBgr:
      return "strips from the plug-in's rows, " + ThreadsName(threads);
    case kRead:
      return "reading it back";
  }
  return "";
}

// Arguments: the writer, and the threads where it takes them.
void BM_JpegWrite(benchmark::State& state) {
  const auto writer = static_cast<Writer>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  const Image& image = Picture();
  const ImageView bgr(image.width, image.height, BgrBottomUp(), ImageView::Layout::BgrBottomUp, {},
                      image.metadata);
  const std::vector<uint8_t> file = writer == kRead
                                        ? quvo::image::EncodeImage(image, quvo::image::Format::Jpeg)
                                        : std::vector<uint8_t>();
  size_t bytes = 0;
  for (auto _ : state) {
    switch (writer) {
      case kOneCall:
        bytes = OneCall(image);
        break;
      case kStrips:
      case kStripsFromBgr: {
        const std::vector<uint8_t> jpeg =
            quvo::image::EncodeImage(writer == kStrips ? ImageView(image) : bgr,
                                     quvo::image::Format::Jpeg, {.threads = threads});
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
        break;
      }
      case kRead: {
        const Image back = quvo::image::DecodeImage(file);
        bytes = file.size();
        benchmark::DoNotOptimize(back.rgb.data());
        break;
      }
    }
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(Label(writer, threads));
}

void Arguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({kOneCall, 1});
  benchmark->Args({kStrips, 1});
  if (Cores() > 1) {
    benchmark->Args({kStrips, Cores()});
    benchmark->Args({kStripsFromBgr, Cores()});
  }
  benchmark->Args({kRead, 1});
}
BENCHMARK(BM_JpegWrite)
    ->Apply(Arguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// How much smaller optimised Huffman tables make each picture's file than
// the default coding, in strips.
void PrintOptimizeGain() {
  using quvo::image::WriteOptions;
  using Subsampling = WriteOptions::Subsampling;
  const struct {
    const char* name;
    Image image;
  } pictures[] = {
      {"photo, 24 MP", quvo::bench::Photo({kWidth, kHeight})},
      {"photo, 1800 x 1200", quvo::bench::Photo({1800, 1200})},
      {"the effect's bands, 24 MP", quvo::bench::Bands({kWidth, kHeight})},
  };
  const struct {
    const char* name;
    int quality;
    Subsampling subsampling;
  } codings[] = {
      {"quality 90, 4:4:4", 90, Subsampling::S444},
      {"quality 90, 4:2:0", 90, Subsampling::S420},
      {"quality 75, 4:2:0", 75, Subsampling::S420},
  };
  std::printf("--optimize's gain:\n");
  for (const auto& picture : pictures) {
    for (const auto& coding : codings) {
      const WriteOptions plain{.jpegQuality = coding.quality,
                               .jpegSubsampling = coding.subsampling};
      WriteOptions optimised = plain;
      optimised.jpegOptimize = true;
      const double before = static_cast<double>(
          quvo::image::EncodeImage(picture.image, quvo::image::Format::Jpeg, plain).size());
      const double after = static_cast<double>(
          quvo::image::EncodeImage(picture.image, quvo::image::Format::Jpeg, optimised).size());
      std::printf("  %s, %s: %.2f MB, optimised %.2f MB (%.1f %% smaller)\n", picture.name,
                  coding.name, before / 1e6, after / 1e6, 100 * (1 - after / before));
    }
  }
}

struct Figures {
  double seconds = 0, megabytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  KeptRuns runs;
  if (!RunBenchmarks(argc, argv, runs)) return 1;
  std::map<std::string, Figures> figures;
  for (const auto& run : runs.runs()) {
    if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration) continue;
    const auto megabytes = run.counters.find("MB");
    figures[run.report_label] = {run.GetAdjustedRealTime() / 1e3,
                                 megabytes == run.counters.end() ? 0 : megabytes->second.value};
  }
  const auto base = figures.find(Label(kOneCall, 1));
  if (base == figures.end() || base->second.seconds <= 0) {
    PrintOptimizeGain();  // alone, with --benchmark_filter=-
    return 0;
  }
  std::printf("%d x %d, quality 90, 4:4:4, %u cores\n", kWidth, kHeight, Cores());
  std::printf("libjpeg in one call: %.3f s, %.2f MB\n", base->second.seconds,
              base->second.megabytes);
  for (const std::string& label :
       {Label(kStrips, 1), Label(kStrips, Cores()), Label(kStripsFromBgr, Cores())}) {
    const auto ours = figures.find(label);
    if (ours == figures.end()) continue;
    std::printf("  %s: %.3f s (%.2f x one call), %.2f MB (%.4f x)\n", label.c_str(),
                ours->second.seconds, ours->second.seconds / base->second.seconds,
                ours->second.megabytes, ours->second.megabytes / base->second.megabytes);
  }
  const auto read = figures.find(Label(kRead, 1));
  if (read != figures.end())
    std::printf("reading the strips' file back: %.3f s\n", read->second.seconds);
  PrintOptimizeGain();
  return 0;
}
