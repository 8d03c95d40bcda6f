// Undo's older steps at 100 megapixels (300 MB each), the effect's bands
// and a photo: compressed and decompressed in memory as the step cache
// does, on the host's pool, and a step put into a cache folder and taken
// back. The counters give the size on disk as a part of the raw one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/step_cache.h"
#include "pictures.h"

namespace {

namespace fs = std::filesystem;
using quvo::bench::Kind;
using quvo::host::CompressStep;
using quvo::host::DecompressStep;
using quvo::host::StepCache;

constexpr int kMegapixels = 100;

// Gathers the chunks CompressStep hands over, in the order they come, into one buffer. Half the
// raw size is reserved only to save regrowth; a larger result still fits, as the vector grows.
std::vector<uint8_t> Compressed(const quvo::image::Image& picture) {
  std::vector<uint8_t> out;
  out.reserve(picture.rgb.size() / 2);
  CompressStep(picture, [&](const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
  });
  return out;
}

// The ratio is compressed over raw, so 75 MB from a 300 MB picture gives 0.25. Throughput counts
// raw pixel bytes in both directions, which keeps compressing and decompressing comparable.
void Sizes(benchmark::State& state, const quvo::image::Image& picture, size_t compressed) {
  state.counters["ratio"] =
      static_cast<double>(compressed) / static_cast<double>(picture.rgb.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.rgb.size()));
}

void BM_Compress(benchmark::State& state, Kind kind) {
  const quvo::image::Image& picture = quvo::bench::Picture(kind, kMegapixels);
  size_t size = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> out = Compressed(picture);
    // Kept outside the loop because the buffer dies with each pass; the last pass's size is
    // reported.
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Sizes(state, picture, size);
}

void BM_Decompress(benchmark::State& state, Kind kind) {
  const quvo::image::Image& picture = quvo::bench::Picture(kind, kMegapixels);
  // Compressed once before the loop, so only the way back is timed.
  const std::vector<uint8_t> in = Compressed(picture);
  for (auto _ : state) {
    quvo::image::Image back;
    size_t at = 0;
    DecompressStep(back, [&](void* into, size_t n) {
      // Refuses a read past the end before anything is copied, leaving the position where it was.
      if (at + n > in.size()) return false;
      std::memcpy(into, in.data() + at, n);
      at += n;
      return true;
    });
    if (back.rgb != picture.rgb) state.SkipWithError("not the same pixels");
  }
  Sizes(state, picture, in.size());
}

// Put, then Take, through the system's temporary folder.
void BM_PutAndTake(benchmark::State& state, Kind kind) {
  const quvo::image::Image& picture = quvo::bench::Picture(kind, kMegapixels);
  // mkdtemp replaces the six X's in place, so from then on the string holds the real folder's
  // name.
  std::string root = (fs::temp_directory_path() / "quvo-step-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return state.SkipWithError("no temporary folder");
  {
    // The inner block destroys the cache before its folder is removed below.
    StepCache cache(root);
    for (auto _ : state) {
      quvo::image::Image back;
      cache.Take(cache.Put(picture), back);
      benchmark::DoNotOptimize(back.rgb.data());
    }
  }
  // With an error code, a failed removal doesn't throw and the figures are still reported.
  std::error_code error;
  fs::remove_all(root, error);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.rgb.size()));
}

}  // namespace

// Real time is used because work on the pool's threads would not show in the main thread's CPU
// time.
BENCHMARK_CAPTURE(BM_Compress, bands, Kind::Bands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decompress, bands, Kind::Bands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PutAndTake, bands, Kind::Bands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Compress, photo, Kind::Photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decompress, photo, Kind::Photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PutAndTake, photo, Kind::Photo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
