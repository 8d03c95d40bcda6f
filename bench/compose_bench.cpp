// The effect's result laid over a 24-megapixel photo in Normal mode at 60 %,
// on every core, beside `vips composite2` of the same two pictures in the
// same run: the photo as the base and the effect's bands, their alpha at
// 60 %, over it. vips reads and writes its own format in memory (/dev/shm
// where there is one), so its time is mostly its compositing; ours is the
// composing as the host does it, the coverage made and the result put back.
// Each side's best of --runs, and the ratio; nothing fails on the figures.
//
//   compose_bench [--runs N] [--megapixels 12|24]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compose/compose.h"
#include "image/image.h"
#include "pictures.h"
#include "threads/thread_pool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quvo::host::compose::Blending;
using quvo::host::compose::BlendMode;
using quvo::host::compose::Placement;

constexpr int kOpacity = 60;

// `picture` in the plug-in's layout, as an effect delivers it.
std::vector<uint8_t> Delivered(const quvo::image::Image& picture) {
  std::vector<uint8_t> turned(picture.rgb.size());
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* from = picture.rgb.data() + static_cast<size_t>(y) * stride;
    uint8_t* to = turned.data() + static_cast<size_t>(picture.height - 1 - y) * stride;
    for (size_t i = 0; i < stride; i += 3) {
      to[i] = from[i + 2];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i];
    }
  }
  return turned;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
  int runs = 7, megapixels = 24;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--megapixels") megapixels = std::atoi(argv[i + 1]) == 12 ? 12 : 24;
  }
  const quvo::bench::Size size = quvo::bench::SizeOf(megapixels);
  const quvo::image::Image photo = quvo::bench::Photo(size);
  const quvo::image::Image bands = quvo::bench::Bands(size);
  const std::vector<uint8_t> result = Delivered(bands);
  std::printf("%d x %d pixels, Normal at %d %%, %u threads\n", size.width, size.height, kOpacity,
              quvo::threads::Pool::Shared().Threads());

  double ours = 1e9;
  for (int run = 0; run < runs; ++run) {
    quvo::image::Image picture = photo;
    const Clock::time_point start = Clock::now();
    const Placement placement(picture, std::nullopt, {});
    placement.PutBack(picture, result.data(), Blending{kOpacity, BlendMode::Normal});
    ours = std::min(ours, Seconds(Clock::now() - start));
  }
  std::printf("quvo compose:     %8.1f ms\n", ours * 1e3);

  const fs::path folder =
      (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      "quvo-compose-bench";
  fs::create_directories(folder);
  const std::string base = (folder / "base.v").string(), over = (folder / "over.v").string(),
                    out = (folder / "out.v").string();
  quvo::image::WriteImage(folder / "base.ppm", photo, quvo::image::Format::Ppm);
  quvo::image::WriteImage(folder / "bands.ppm", bands, quvo::image::Format::Ppm);
  const std::string alpha = std::to_string(kOpacity * 255 / 100);
  if (!Shell("vips copy '" + (folder / "base.ppm").string() + "' '" + base + "'") ||
      !Shell("vips bandjoin_const '" + (folder / "bands.ppm").string() + "' '" + over + "' " +
             alpha)) {
    std::printf("vips: not there or failing (apt-get install libvips-tools)\n");
    fs::remove_all(folder);
    return 1;
  }
  double vips = 1e9;
  const std::string command = "vips composite2 '" + base + "' '" + over + "' '" + out + "' over";
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    if (!Shell(command)) {
      std::printf("vips composite2 failed\n");
      break;
    }
    vips = std::min(vips, Seconds(Clock::now() - start));
  }
  fs::remove_all(folder);
  std::printf("vips composite2:  %8.1f ms\n", vips * 1e3);
  std::printf("ratio quvo / vips: %.2f (at most 1 wanted)\n", ours / vips);
  return 0;
}
