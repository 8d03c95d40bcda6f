// The editor's recovery copy beside the apply it comes before, at 24
// megapixels (6000 x 4000): the effect's whole apply on one thread, and the
// copy written whole into a slot of the recovery folder (opaque, and with
// alpha), each replacing the one before as the editor does; and what the
// window waits for after a change, the copy then written behind it. The
// copy's time as a part of the apply's is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apply_call.h"
#include "editor/recovery.h"
#include "kept_runs.h"
#include "plugin.h"
#include "session.h"

namespace {

namespace fs = std::filesystem;

constexpr LONG kWidth = 6000, kHeight = 4000;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

void BM_Apply(benchmark::State& state) {
  std::vector<BYTE> image(kPixels * 3);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i % 251);
  RenderBarsSettings settings{NULLHANDLE, NULLHANDLE, NULLHANDLE, 99, 50, 20, 5};
  EffectCall call = quvo::bench::ApplyCall(image.data(), kWidth, kHeight, &settings);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyRenderBars(&call));
}
BENCHMARK(BM_Apply)->Name("BM_Apply/24MP")->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A folder of its own under the system's temporary one, removed after.
class BenchFolder {
 public:
  BenchFolder() {
    std::string name = (fs::temp_directory_path() / "quvo-recovery-bench-XXXXXX").string();
    if (::mkdtemp(name.data())) path_ = name;
  }
  ~BenchFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_RecoveryCopy(benchmark::State& state) {
  quvo::host::SessionPicture picture;
  picture.picture.width = kWidth;
  picture.picture.height = kHeight;
  picture.picture.rgb.resize(kPixels * 3);
  for (size_t i = 0; i < picture.picture.rgb.size(); ++i)
    picture.picture.rgb[i] = static_cast<uint8_t>(i % 253);
  if (state.range(0)) picture.picture.alpha.assign(kPixels, 255);
  picture.file = "/home/someone/Pictures/photo.png";
  const BenchFolder folder;
  auto slot = quvo::host::RecoverySlot::Make(folder.path() / "recovery");
  for (auto _ : state) {
    slot.Keep(picture);
    // The editor keeps one copy an apply, with the apply's time and the
    // person's between them for the disk to take it; copies written back
    // to back would wait for the disk instead. Each starts as the editor's
    // does, with the one before on the disk.
    state.PauseTiming();
    if (const int fd = ::open(slot.copyPath().c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      ::fdatasync(fd);
      ::close(fd);
    }
    state.ResumeTiming();
  }
  slot.Remove();
}
BENCHMARK(BM_RecoveryCopy)
    ->Name("BM_RecoveryCopy/24MP")
    ->ArgName("alpha")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

// What the window waits for after each change: the picture's snapshot
// handed to the slot's thread; the copy is then written behind it.
void BM_RecoveryAfterAChange(benchmark::State& state) {
  quvo::host::SessionPicture picture;
  picture.picture.width = kWidth;
  picture.picture.height = kHeight;
  picture.picture.rgb.assign(kPixels * 3, 77);
  picture.file = "/home/someone/Pictures/photo.png";
  const BenchFolder folder;
  auto slot = quvo::host::RecoverySlot::Make(folder.path() / "recovery");
  for (auto _ : state) {
    slot.KeepLater(picture, std::nullopt);
    state.PauseTiming();
    slot.Wait();
    state.ResumeTiming();
  }
  slot.Remove();
}
BENCHMARK(BM_RecoveryAfterAChange)
    ->Name("BM_RecoveryAfterAChange/24MP")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  KeptRuns runs;
  if (!RunBenchmarks(argc, argv, runs)) return 1;
  const double apply = runs.TimeOf("BM_Apply/");
  const double opaque = runs.TimeOf("BM_RecoveryCopy/24MP/alpha:0");
  const double alpha = runs.TimeOf("BM_RecoveryCopy/24MP/alpha:1");
  const double after = runs.TimeOf("BM_RecoveryAfterAChange/");
  std::printf(
      "%d x %d, ms: apply %.1f, recovery copy %.1f, with alpha %.1f; the window waits "
      "%.1f after a change\n",
      static_cast<int>(kWidth), static_cast<int>(kHeight), apply, opaque, alpha, after);
  if (apply > 0) {
    std::printf("recovery copy / apply: %.2f, with alpha %.2f\n", opaque / apply, alpha / apply);
  }
  return 0;
}
