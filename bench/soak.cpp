// The effect run many times in one process, as quvo-host runs it: the built
// module loaded and registered once, its dialog driven headless, the runs
// taking turns at ~Apply, ~Cancel, and ~Preview twice then ~Cancel, the
// sliders moved every run, on a 256 x 256 picture. Prints the resident
// memory after the first 100 runs and after the last, their difference and
// the runs a second; fails when the memory grew by 1 MiB or more, or when a
// run went wrong: an apply that did not hand over exactly one image, a
// cancel that handed over any or touched the picture, or (unless
// --no-bytes) an applied picture whose bytes are not the pattern's.
//
//   soak [--runs N] [--no-bytes]
//
// --no-bytes is for runs under tools that compute the extended format with
// less precision than the processor (valgrind), where the pattern's bytes
// may differ.
#include <pmwin.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "effect_run.h"
#include "message_boxes.h"
#include "picture.h"
#include "plugin.h"
#include "plugins.h"

namespace {

using namespace quvo::host;

constexpr LONG kSide = 256;
constexpr int kWarmUpRuns = 100;
constexpr long kAllowedGrowth = 1 << 20;
// Kept by the composite: some of the picture's pixels are of this colour.
constexpr Rgb kTransparent{1, 2, 3};
// The dialog's sliders, in the order of the renderer's parameters.
constexpr const char* kSliderLabels[] = {"Red", "Green", "Blue", "Spacing"};

long ResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  long size = 0, resident = -1;
  if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

HostImage MakePicture() {
  const size_t bytes = static_cast<size_t>(kSide) * kSide * 3;
  PixelBuffer buffer(static_cast<BYTE*>(std::malloc(bytes)));
  if (!buffer) throw std::bad_alloc();
  HostImage image(std::move(buffer), kSide, kSide);
  BYTE* pixels = image.pixels();
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<BYTE>((i * 37) % 251);
  // Blue, green, red, as the buffer holds them.
  for (size_t p = 0; p < bytes / 3; p += 7) {
    pixels[p * 3] = kTransparent.blue;
    pixels[p * 3 + 1] = kTransparent.green;
    pixels[p * 3 + 2] = kTransparent.red;
  }
  return image;
}

// The picture an apply should leave: the pattern at the angle drawn, except
// on pixels of the transparent colour.
std::vector<BYTE> Expected(const std::vector<BYTE>& before, LONG angle,
                           const std::array<int, 4>& sliders) {
  std::vector<BYTE> pattern(before.size());
  const BarParameters bars{ScaleSliderColour(sliders[0]), ScaleSliderColour(sliders[1]),
                           ScaleSliderColour(sliders[2]), std::max(sliders[3], BARS_MIN_SPACING),
                           angle};
  const BarRegion picture{0, 0, kSide, kSide};
  RenderBarsRegion(&bars, &picture, pattern.data(), nullptr, nullptr);
  std::vector<BYTE> expected = before;
  for (size_t i = 0; i < expected.size(); i += 3) {
    if (expected[i] == kTransparent.blue && expected[i + 1] == kTransparent.green &&
        expected[i + 2] == kTransparent.red)
      continue;
    std::copy_n(&pattern[i], 3, &expected[i]);
  }
  return expected;
}

struct Arguments {
  int runs = 10'000;
  bool compareBytes = true;
};

bool Parse(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > 100'000'000) return false;
      args.runs = static_cast<int>(n);
    } else if (a == "--no-bytes") {
      args.compareBytes = false;
    } else {
      return false;
    }
  }
  return true;
}

int Soak(const Arguments& args) {
  const HAB anchor = WinInitialize(0);
  WinCreateMsgQueue(anchor, 0);
  KeepMessageBoxesQuiet();
  const Plugin plugin = LoadPlugin(QUVO_MODULE_PATH, anchor);
  HostImage image = MakePicture();
  const size_t bytes = static_cast<size_t>(kSide) * kSide * 3;

  int failures = 0;
  auto fail = [&](int run, const std::string& what) {
    if (++failures <= 10) std::fprintf(stderr, "soak: run %d: %s\n", run, what.c_str());
  };
  long residentAfterWarmUp = -1;
  int applies = 0, cancels = 0;
  const auto start = std::chrono::steady_clock::now();
  auto warmUpEnd = start;

  for (int run = 0; run < args.runs; ++run) {
    const std::array<int, 4> positions = {run * 7 % 100, run * 13 % 100, run * 29 % 100,
                                          run * 3 % 20};
    DialogScript script;
    for (size_t i = 0; i < positions.size(); ++i)
      script.sliders.push_back({kSliderLabels[i], positions[i]});
    const int kind = run % 3;
    script.last = kind == 0 ? DialogScript::Last::Apply : DialogScript::Last::Cancel;
    script.previews = kind == 2 ? 2 : 0;

    const BYTE* const buffer = image.pixels();
    const std::vector<BYTE> before(buffer, buffer + bytes);
    // This thread's generator runs in step with the module's: one number a
    // render, the preview's as the dialog opens, one per ~Preview, and the
    // apply's.
    LONG angle = 0;
    for (int render = 0; render < 1 + script.previews; ++render) GenerateRandomNumber();
    if (kind == 0) angle = GenerateRandomNumber() % 360;

    const RunOutcome outcome = RunEffect(plugin, anchor, image, kTransparent, script, {});
    if (outcome.kind == RunOutcome::Kind::Failed) fail(run, outcome.problem);
    if (kind == 0) {
      ++applies;
      if (outcome.adoptions != 1)
        fail(run, "the apply handed over " + std::to_string(outcome.adoptions) + " images");
      if (image.pixels() == buffer) fail(run, "the apply left the host's buffer in place");
      if (args.compareBytes && Expected(before, angle, positions) !=
                                   std::vector<BYTE>(image.pixels(), image.pixels() + bytes))
        fail(run, "the applied picture is not the pattern at angle " + std::to_string(angle));
    } else {
      ++cancels;
      if (outcome.adoptions != 0)
        fail(run, "the cancel handed over " + std::to_string(outcome.adoptions) + " images");
      if (image.pixels() != buffer || !std::equal(before.begin(), before.end(), buffer))
        fail(run, "the cancel changed the picture");
    }
    if (run + 1 == std::min(kWarmUpRuns, args.runs)) {
      residentAfterWarmUp = ResidentBytes();
      warmUpEnd = std::chrono::steady_clock::now();
    }
  }
  const auto end = std::chrono::steady_clock::now();
  const long residentAtEnd = ResidentBytes();

  const double seconds = std::chrono::duration<double>(end - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("soak: %d runs of %ld x %ld pixels (%d applies, %d cancels), bytes %s\n", args.runs,
              static_cast<long>(kSide), static_cast<long>(kSide), applies, cancels,
              args.compareBytes ? "compared" : "not compared");
  std::printf("soak: %.1f runs/s (%.2f s in all)\n", args.runs / seconds, seconds);
  std::printf("soak: resident after %d runs: %ld KiB\n", std::min(kWarmUpRuns, args.runs),
              residentAfterWarmUp / 1024);
  std::printf("soak: resident after %d runs: %ld KiB\n", args.runs, residentAtEnd / 1024);
  const long growth = residentAtEnd - residentAfterWarmUp;
  std::printf("soak: difference: %+ld KiB; largest resident set: %ld KiB\n", growth / 1024,
              static_cast<long>(usage.ru_maxrss));
  if (args.runs > kWarmUpRuns) {
    const double later = std::chrono::duration<double>(end - warmUpEnd).count();
    std::printf("soak: after the first %d runs, %.1f runs/s\n", kWarmUpRuns,
                (args.runs - kWarmUpRuns) / later);
  }

  int status = 0;
  if (failures > 0) {
    std::fprintf(stderr, "soak: %d checks failed\n", failures);
    status = 1;
  }
  if (residentAfterWarmUp < 0 || residentAtEnd < 0) {
    std::fprintf(stderr, "soak: the resident memory cannot be read\n");
    status = 1;
  } else if (growth >= kAllowedGrowth) {
    std::fprintf(stderr, "soak: the resident memory grew by %ld KiB, 1 MiB or more\n",
                 growth / 1024);
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args)) {
    std::fprintf(stderr, "usage: soak [--runs N] [--no-bytes]\n");
    return 2;
  }
  try {
    return Soak(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
