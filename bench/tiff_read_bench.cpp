// Reading TIFF beside ImageMagick, in one run. A photo of 24 megapixels is
// written by libtiff once in each common layout (8-bit RGB in strips:
// uncompressed, LZW and deflate with the horizontal predictor, JPEG in
// YCbCr at quality 90) and kept; then, a round at a time, each file is
// converted to a PPM by this program in a process of its own (ReadImage,
// then WriteImage: what `quvo-host` does with a picture before and after
// the effect) and by ImageMagick's `convert x.tif x.ppm`, and read by
// ReadImage in this process alone; the conversion again on one core (the
// reader decodes a large compressed picture on every core it may use).
// Medians of the rounds, each beside ImageMagick's. Nothing here fails on the figures: the bar they
// are read against (1.2 times ImageMagick's) is printed beside them.
//
//   tiff_read_bench [--runs N] [--megapixels 12,24] [--inputs DIR]
//   tiff_read_bench --convert[-on-one-core] IN.tif OUT.ppm   (the converting process)
#include <sched.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "pictures.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quvo::bench::Times;

struct Layout {
  const char* name;
  uint16_t compression;
  uint16_t predictor;
};

constexpr Layout kLayouts[] = {
    {"none", COMPRESSION_NONE, PREDICTOR_NONE},
    {"lzw", COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
    {"deflate", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
    {"jpeg", COMPRESSION_JPEG, PREDICTOR_NONE},
};

struct Options : quvo::bench::RunOptions {
  Options() : RunOptions{fs::temp_directory_path() / "quvo-tiff-read-inputs", 5, {24}} {}
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    bool bad = false;
    if (!quvo::bench::TakeRunOption(argc, argv, i, options, bad)) return std::nullopt;
  }
  return options;
}

// The photo in one layout, written by libtiff once: strips of libtiff's
// default size (16 rows for JPEG, a whole number of its blocks).
std::optional<fs::path> Input(const fs::path& folder, int megapixels, const Layout& layout) {
  const fs::path file =
      folder / ("photo-" + std::to_string(megapixels) + "mp-" + layout.name + ".tif");
  if (fs::exists(file)) return file;
  fs::create_directories(folder);
  std::fprintf(stderr, "tiff_read_bench: making %s (once)\n", file.c_str());
  const quvo::image::Image photo = quvo::bench::Photo(quvo::bench::SizeOf(megapixels));
  const fs::path making = folder / ("making-" + std::to_string(getpid()) + ".tif");
  TIFF* tiff = TIFFOpen(making.c_str(), "w");
  if (!tiff) return std::nullopt;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(photo.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(photo.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
  if (layout.compression == COMPRESSION_JPEG) {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  } else {
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (layout.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  }
  const size_t rowBytes = static_cast<size_t>(photo.width) * 3;
  std::vector<uint8_t> row(rowBytes);
  bool written = true;
  for (int y = 0; y < photo.height && written; ++y) {
    std::copy_n(photo.rgb.data() + static_cast<size_t>(y) * rowBytes, rowBytes, row.data());
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  TIFFClose(tiff);
  if (!written) return std::nullopt;
  fs::rename(making, file);
  return file;
}

int Convert(const char* in, const char* out, bool oneCore) {
  if (oneCore) {
    // Before the pool of threads is made: it is sized from the affinity.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    int first = 0;
    while (!CPU_ISSET(first, &cores)) ++first;
    CPU_ZERO(&cores);
    CPU_SET(first, &cores);
    if (sched_setaffinity(0, sizeof cores, &cores) != 0) return 1;
  }
  try {
    const quvo::image::Image image = quvo::image::ReadImage(in);
    quvo::image::WriteImage(out, image, quvo::image::Format::Ppm);
    return 0;
  } catch (const quvo::image::ImageError& e) {
    std::fprintf(stderr, "tiff_read_bench: %s: %s\n", in, e.what());
    return 1;
  }
}

double SecondsToRead(const fs::path& file) {
  const Clock::time_point start = Clock::now();
  const quvo::image::Image image = quvo::image::ReadImage(file);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (image.width <= 0) std::abort();
  return seconds;
}

void Print(const char* what, const Times& times, double imageMagick) {
  std::printf("  %-34s %6.3f s (%.3f to %.3f)", what, times.Median(), times.Min(), times.Max());
  if (imageMagick > 0) std::printf("  %.2f x ImageMagick's", times.Median() / imageMagick);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--convert") return Convert(argv[2], argv[3], false);
  if (argc == 4 && std::string(argv[1]) == "--convert-on-one-core")
    return Convert(argv[2], argv[3], true);
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: tiff_read_bench [--runs N] [--megapixels 12,24] [--inputs DIR]\n");
    return 2;
  }
  const quvo::bench::WorkFolder work("quvo-tiff-read");
  const std::optional<std::string> missing = quvo::bench::ImageMagickMissing(work.path());
  if (missing) std::fprintf(stderr, "tiff_read_bench: %s: ours alone\n", missing->c_str());
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path errors = work.path() / "errors.txt";
  const fs::path ours = work.path() / "ours.ppm", theirs = work.path() / "convert.ppm";

  std::printf("%s, %u cores\n", quvo::bench::Processor().c_str(),
              std::thread::hardware_concurrency());
  for (const int megapixels : options->megapixels) {
    for (const Layout& layout : kLayouts) {
      const std::optional<fs::path> file = Input(options->inputs, megapixels, layout);
      if (!file) {
        std::fprintf(stderr, "tiff_read_bench: could not write the %s file\n", layout.name);
        return 1;
      }
      Times converted, oneCore, read, imageMagick;
      for (int round = 0; round <= options->runs; ++round) {
        // The first round warms the caches and is not counted.
        const quvo::bench::Outcome mine =
            quvo::bench::Run({self, "--convert", file->string(), ours.string()}, false, errors);
        if (!mine.ok) {
          std::fprintf(stderr, "tiff_read_bench: %s", mine.error.c_str());
          return 1;
        }
        const quvo::bench::Outcome alone = quvo::bench::Run(
            {self, "--convert-on-one-core", file->string(), ours.string()}, false, errors);
        if (!alone.ok) {
          std::fprintf(stderr, "tiff_read_bench: %s", alone.error.c_str());
          return 1;
        }
        std::optional<quvo::bench::Outcome> magick;
        if (!missing) {
          magick = quvo::bench::Run({quvo::bench::kConvert, file->string(), theirs.string()}, false,
                                    errors);
          if (!magick->ok) {
            std::fprintf(stderr, "tiff_read_bench: ImageMagick failed: %s", magick->error.c_str());
            return 1;
          }
        }
        const double inProcess = SecondsToRead(*file);
        if (round == 0) continue;
        converted.seconds.push_back(mine.seconds);
        oneCore.seconds.push_back(alone.seconds);
        read.seconds.push_back(inProcess);
        if (magick) imageMagick.seconds.push_back(magick->seconds);
      }
      const double base = imageMagick.seconds.empty() ? 0 : imageMagick.Median();
      std::printf("\n%d MP, %s (%.1f MB), median of %d runs (fastest to slowest):\n", megapixels,
                  layout.name, static_cast<double>(fs::file_size(*file)) / 1e6, options->runs);
      if (base > 0) Print("ImageMagick: convert x.tif x.ppm", imageMagick, 0);
      Print("ours: read, PPM written (a process)", converted, base);
      Print("the same on one core", oneCore, base);
      Print("ours: ReadImage alone", read, base);
      if (base > 0) std::printf("  bar: 1.2 x ImageMagick's, %.3f s\n", 1.2 * base);
    }
  }
  return 0;
}
