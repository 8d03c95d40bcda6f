// The whole `quvo-host apply` beside ImageMagick, in one run. Photo-like
// JPEGs of 12 and 24 megapixels are made once by ImageMagick and kept; then,
// a round at a time, quvo-host applies the effect to each with a PNG and a
// JPEG out and ImageMagick converts it plainly to a JPEG, and ImageMagick
// converts it to a PNG once. Each apply then runs once more with its memory
// watched: the largest process's peak (wait4's ru_maxrss, what /usr/bin/time
// -f %M shows) and the peak of the proportional set sizes summed over
// quvo-host and the children it runs the plug-in in, sampled about every
// millisecond. The PNG's size is set beside libpng's defaults' for the same
// pixels. Nothing here fails on the figures: the bars they are read against
// are printed beside them.
//
//   whole_apply_bench [QUVO_HOST] [--inputs DIR] [--runs N] [--megapixels 12,24]
//                     [--no-png-convert]
#include <unistd.h>

#include <algorithm>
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
#include "libpng_defaults.h"
#include "pictures.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quvo::bench::ImageMagickMissing;
using quvo::bench::kConvert;
using quvo::bench::Outcome;
using quvo::bench::Processor;
using quvo::bench::ReadText;
using quvo::bench::Run;
using quvo::bench::Times;
using quvo::bench::WorkFolder;

struct Options : quvo::bench::RunOptions {
  Options() : RunOptions{fs::temp_directory_path() / "quvo-whole-apply-inputs", 5, {12, 24}} {}
  fs::path host = QUVO_HOST_PATH;
  bool pngConvert = true;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  bool hostGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool bad = false;
    if (quvo::bench::TakeRunOption(argc, argv, i, options, bad)) continue;
    if (bad) return std::nullopt;
    if (arg == "--no-png-convert") {
      options.pngConvert = false;
    } else if (!arg.starts_with("-") && !hostGiven) {
      options.host = arg;
      hostGiven = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The photo of `megapixels` in `folder`, made once: ImageMagick's plasma
// fractal, softened as a lens would, at JPEG quality 92; a photo of our own
// written as JPEG where ImageMagick is not there.
std::optional<fs::path> Input(const fs::path& folder, int megapixels, bool imageMagick,
                              const fs::path& work) {
  const fs::path file = folder / ("photo-" + std::to_string(megapixels) + "mp" +
                                  (imageMagick ? "" : "-quvo") + ".jpg");
  if (fs::exists(file)) return file;
  fs::create_directories(folder);
  const quvo::bench::Size size = quvo::bench::SizeOf(megapixels);
  const fs::path making = folder / ("making-" + std::to_string(getpid()) + ".jpg");
  std::fprintf(stderr, "whole_apply_bench: making %s (once)\n", file.c_str());
  if (imageMagick) {
    const Outcome made =
        Run({kConvert, "-size", std::to_string(size.width) + "x" + std::to_string(size.height),
             "-seed", "7", "plasma:fractal", "-blur", "0x1.5", "-quality", "92", making.string()},
            false, work / "errors.txt");
    if (!made.ok) {
      std::fprintf(stderr, "whole_apply_bench: ImageMagick could not make %s: %s", file.c_str(),
                   made.error.c_str());
      return std::nullopt;
    }
  } else {
    quvo::image::WriteOptions options;
    options.jpegQuality = 92;
    quvo::image::WriteImage(making, quvo::bench::Photo(size), quvo::image::Format::Jpeg, options);
  }
  fs::rename(making, file);
  return file;
}

const char* Bar(bool met) { return met ? "met" : "NOT met"; }

struct Apply {
  const char* name;
  const char* extension;
  Times times;
  Outcome watched;
};

// One picture size: the runs, the memory, the PNG's size, and its table.
bool Measure(const Options& options, int megapixels, const fs::path& input, bool imageMagick,
             const fs::path& work) {
  const quvo::bench::Size size = quvo::bench::SizeOf(megapixels);
  const double pixels = static_cast<double>(size.width) * size.height;
  const fs::path errors = work / "errors.txt";
  Apply applies[] = {{"quvo-host apply, JPEG -> PNG", "png", {}, {}},
                     {"quvo-host apply, JPEG -> JPEG", "jpg", {}, {}}};
  const auto applyArgs = [&](const Apply& apply) {
    return std::vector<std::string>{options.host.string(), "apply", input.string(), "-o",
                                    (work / (std::string("out.") + apply.extension)).string()};
  };
  const std::vector<std::string> convertJpeg = {kConvert,
                                                input.string(),
                                                "-quality",
                                                "90",
                                                "-sampling-factor",
                                                "1x1",
                                                (work / "convert.jpg").string()};
  Times imageMagickJpeg;
  for (int round = 0; round < options.runs; ++round) {
    std::fprintf(stderr, "whole_apply_bench: %d MP, round %d of %d\n", megapixels, round + 1,
                 options.runs);
    for (Apply& apply : applies) {
      const Outcome run = Run(applyArgs(apply), false, errors);
      if (!run.ok) {
        std::fprintf(stderr, "whole_apply_bench: %s failed: %s", apply.name, run.error.c_str());
        return false;
      }
      apply.times.seconds.push_back(run.seconds);
    }
    if (imageMagick) {
      const Outcome run = Run(convertJpeg, false, errors);
      if (!run.ok) {
        std::fprintf(stderr, "whole_apply_bench: ImageMagick failed: %s", run.error.c_str());
        return false;
      }
      imageMagickJpeg.seconds.push_back(run.seconds);
    }
  }
  std::optional<double> imageMagickPng;
  if (imageMagick && options.pngConvert) {
    std::fprintf(stderr, "whole_apply_bench: %d MP, ImageMagick JPEG -> PNG (once)\n", megapixels);
    const Outcome run =
        Run({kConvert, input.string(), (work / "convert.png").string()}, false, errors);
    if (run.ok) imageMagickPng = run.seconds;
  }
  for (Apply& apply : applies) apply.watched = Run(applyArgs(apply), true, errors);

  const quvo::image::Image written = quvo::image::ReadImage(work / "out.png");
  const double ours = static_cast<double>(fs::file_size(work / "out.png"));
  const double libpng = static_cast<double>(quvo::bench::LibpngDefaults(written).size());

  const double base = imageMagick ? imageMagickJpeg.Median() : 0;
  std::printf("\n%d MP (%d x %d), median of %d runs (fastest to slowest):\n", megapixels,
              size.width, size.height, options.runs);
  for (const Apply& apply : applies) {
    std::printf("  %-32s %6.3f s (%.3f to %.3f)", apply.name, apply.times.Median(),
                apply.times.Min(), apply.times.Max());
    if (base > 0) std::printf("  %.2f x ImageMagick's JPEG -> JPEG", apply.times.Median() / base);
    std::printf("\n  %-32s peak %.2f bytes a pixel in the largest process, %.2f summed\n", "",
                static_cast<double>(apply.watched.maxRss) / pixels,
                static_cast<double>(apply.watched.pssPeak) / pixels);
  }
  if (imageMagick) {
    std::printf("  %-32s %6.3f s (%.3f to %.3f)\n", "ImageMagick JPEG -> JPEG", base,
                imageMagickJpeg.Min(), imageMagickJpeg.Max());
    if (imageMagickPng)
      std::printf("  %-32s %6.3f s (once)\n", "ImageMagick JPEG -> PNG", *imageMagickPng);
  }
  std::printf("  PNG: ours %.2f MB, libpng's defaults %.2f MB for the same pixels (%.3f x)\n",
              ours / 1e6, libpng / 1e6, ours / libpng);

  if (megapixels == 24) {
    const double png = applies[0].times.Median(), jpeg = applies[1].times.Median();
    const double peak =
        static_cast<double>(std::max(applies[0].watched.pssPeak, applies[1].watched.pssPeak)) /
        pixels;
    std::printf("  bars: JPEG -> PNG at most 1.0 s: %s (%.3f s)\n", Bar(png <= 1.0), png);
    if (base > 0) {
      std::printf("        JPEG -> PNG at most 1.5 x ImageMagick's JPEG -> JPEG: %s (%.2f x)\n",
                  Bar(png <= 1.5 * base), png / base);
      std::printf("        JPEG -> JPEG at most 0.9 x ImageMagick's JPEG -> JPEG: %s (%.2f x)\n",
                  Bar(jpeg <= 0.9 * base), jpeg / base);
    }
    std::printf("        peak summed at most 9.5 bytes a pixel: %s (%.2f)\n", Bar(peak <= 9.5),
                peak);
    std::printf("        PNG no larger than libpng's defaults: %s (%.3f x)\n", Bar(ours <= libpng),
                ours / libpng);
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: whole_apply_bench [QUVO_HOST] [--inputs DIR] [--runs N] "
                 "[--megapixels 12,24] [--no-png-convert]\n");
    return 2;
  }
  if (access(options->host.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "whole_apply_bench: %s is not a program to run\n", options->host.c_str());
    return 2;
  }
  const WorkFolder work("quvo-whole-apply");
  const std::optional<std::string> missing = ImageMagickMissing(work.path());
  if (missing)
    std::fprintf(stderr,
                 "whole_apply_bench: ImageMagick is not used (%s): its runs are skipped and the "
                 "inputs are quvo's own photo\n",
                 missing->c_str());
  std::printf("%s, %u cores\n", Processor().c_str(), std::thread::hardware_concurrency());
  std::printf("quvo-host: %s\n", options->host.c_str());
  for (const int megapixels : options->megapixels) {
    const std::optional<fs::path> input = Input(options->inputs, megapixels, !missing, work.path());
    if (!input || !Measure(*options, megapixels, *input, !missing, work.path())) return 1;
  }
  return 0;
}
