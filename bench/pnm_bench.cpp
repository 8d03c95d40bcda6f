// Netpbm files read and written at 24 megapixels, file to file, beside
// ImageMagick's `convert a.pam b.pam` (and the same for PPM) in the same
// run: a photo as PAM (RGB and RGB_ALPHA) and as PPM, each read with
// ReadImage and written back with WriteImage in its own format, the best of
// a few runs. The bar is the speed of the pixel-by-pixel code this replaced:
// a 24-megapixel PAM read and written again took some 5 times longer.
//
//   pnm_bench [--runs N] [--megapixels M]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image.h"
#include "pictures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quvo::image::Format;

// Never the first convert on PATH: that may be another program of the name.
constexpr const char* kConvert = "/usr/bin/convert";

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

template <typename Work>
double Best(int runs, Work work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    if (!work()) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

bool Convert(const fs::path& from, const fs::path& to) {
  const std::string command =
      std::string(kConvert) + " '" + from.string() + "' '" + to.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int megapixels = 24;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--megapixels" &&
               (std::string(argv[i + 1]) == "12" || std::string(argv[i + 1]) == "24")) {
      megapixels = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: pnm_bench [--runs N] [--megapixels 12|24]\n");
      return 2;
    }
  }
  const fs::path folder =
      fs::temp_directory_path() / ("quvo-pnm-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);

  quvo::image::Image photo = quvo::bench::Photo(quvo::bench::SizeOf(megapixels));
  quvo::image::Image translucent = photo;
  translucent.alpha.resize(photo.rgb.size() / 3);
  for (size_t i = 0; i < translucent.alpha.size(); ++i)
    translucent.alpha[i] = static_cast<uint8_t>(i * 7 % 256);

  const bool haveConvert = fs::exists(kConvert);
  const struct {
    const char* name;
    const char* extension;
    Format format;
    const quvo::image::Image& picture;
  } cases[] = {
      {"PAM, RGB", "pam", Format::Pam, photo},
      {"PAM, RGB_ALPHA", "pam", Format::Pam, translucent},
      {"PPM", "ppm", Format::Ppm, photo},
  };
  std::printf("%d megapixels (%d x %d), the best of %d runs, file to file\n", megapixels,
              photo.width, photo.height, runs);
  std::printf("%-16s %10s %10s %12s %12s\n", "", "decode", "encode", "read+write", "convert");
  for (const auto& c : cases) {
    const fs::path in = folder / (std::string("in.") + c.extension);
    const fs::path out = folder / (std::string("out.") + c.extension);
    quvo::image::WriteImage(in, c.picture, c.format);
    // In memory: the codecs alone.
    std::ifstream stream(in, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
    quvo::image::Image decoded;
    const double decoding = Best(runs, [&] {
      decoded = quvo::image::DecodeImage(file);
      return true;
    });
    const double encoding =
        Best(runs, [&] { return !quvo::image::EncodeImage(decoded, c.format).empty(); });
    const double both = Best(runs, [&] {
      quvo::image::WriteImage(out, quvo::image::ReadImage(in), c.format);
      return true;
    });
    const double convert = haveConvert ? Best(runs, [&] { return Convert(in, out); }) : -1;
    std::printf("%-16s %9.3fs %9.3fs %11.3fs ", c.name, decoding, encoding, both);
    if (convert > 0)
      std::printf("%11.3fs  (read+write at %.2f of convert's time)\n", convert, both / convert);
    else
      std::printf("%12s\n", "-");
  }
  fs::remove_all(folder);
  return 0;
}
