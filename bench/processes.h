// What the benchmarks that set us beside other programs share: running a
// program and timing it, ImageMagick's convert, the medians of runs, a
// folder of the run's own, and the processor's name.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quvo::bench {

// The options every bench of whole runs takes: --inputs DIR, where its
// pictures are made once and kept; --runs N; --megapixels 12,24.
struct RunOptions {
  std::filesystem::path inputs;
  int runs = 5;
  std::vector<int> megapixels;
};

// Takes argv[i] (and its value, moving `i` past it) into `options` where
// it is one of those: true. False where it is none of them, with `bad` set
// where it is one but its value is not understood.
bool TakeRunOption(int argc, char** argv, int& i, RunOptions& options, bool& bad);

// Never the first convert on PATH: that may be another program of the name.
inline constexpr const char* kConvert = "/usr/bin/convert";

std::string ReadText(const std::filesystem::path& file);

// The proportional set size of `pid` and of every process below it, in
// bytes: pages shared between them are counted once over the sum.
size_t PssOfTree(pid_t pid);

struct Outcome {
  bool ok = false;
  double seconds = 0;
  size_t maxRss = 0;   // the largest process's peak
  size_t pssPeak = 0;  // the peak of the sum, when watched
  std::string error;
};

// Runs `args` (the program by its path) with its output thrown away and its
// errors kept in `errors`.
Outcome Run(const std::vector<std::string>& args, bool watchMemory,
            const std::filesystem::path& errors);

// ImageMagick's convert at its own path, where that is ImageMagick; else
// why not.
std::optional<std::string> ImageMagickMissing(const std::filesystem::path& work);

struct Times {
  std::vector<double> seconds;
  double Median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    if (n == 0) return 0;
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  double Min() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Max() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

// A folder of its own for the outputs, removed after; named from `prefix`.
class WorkFolder {
 public:
  explicit WorkFolder(const char* prefix);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The processor's model name, from /proc/cpuinfo.
std::string Processor();

}  // namespace quvo::bench
