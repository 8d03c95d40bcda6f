// The transparent colour's search at 24 megapixels (6000 x 4000), on a photo
// and on the effect's bands, each with no mask and with an alpha mask that
// counts every pixel: the candidates' pass beside the bitmap of every colour
// (one look-up a pixel, the whole cost of the search before the candidates),
// and a photo that holds every candidate, where the search pays for both.
// The candidates' time as a part of the bitmap's is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "absent_colour.h"
#include "image/image.h"
#include "kept_runs.h"
#include "pictures.h"

namespace {

using quvo::bench::Kind;
using quvo::host::AbsentColourCandidates;
using quvo::host::ChannelOrder;

enum class Search { Candidates, Bitmap };
enum class Picture { Photo, Bands, PhotoWithEveryCandidate };

const char* PictureName(Picture picture) {
  switch (picture) {
    case Picture::Photo:
      return "photo";
    case Picture::Bands:
      return "bands";
    case Picture::PhotoWithEveryCandidate:
      return "photo with every candidate";
  }
  return "";
}

// The picture asked for, kept while its benchmarks run.
const quvo::image::Image& PictureOf(Picture picture) {
  static quvo::image::Image withEveryCandidate;
  if (picture == Picture::Bands) return quvo::bench::Picture(Kind::Bands, 24);
  const quvo::image::Image& photo = quvo::bench::Picture(Kind::Photo, 24);
  if (picture == Picture::Photo) return photo;
  if (withEveryCandidate.rgb.empty()) {
    withEveryCandidate = photo;
    // Spread over the picture, the last near its end.
    const auto candidates = AbsentColourCandidates();
    const size_t step = withEveryCandidate.rgb.size() / 3 / candidates.size();
    for (size_t k = 0; k < candidates.size(); ++k) {
      uint8_t* p = withEveryCandidate.rgb.data() + ((k + 1) * step - 1) * 3;
      p[0] = candidates[k].red;
      p[1] = candidates[k].green;
      p[2] = candidates[k].blue;
    }
  }
  return withEveryCandidate;
}

// Arguments: the search, the picture, and whether an alpha mask is given.
void BM_AbsentColour(benchmark::State& state) {
  const auto search = static_cast<Search>(state.range(0));
  const auto picture = static_cast<Picture>(state.range(1));
  const bool masked = state.range(2) != 0;
  const quvo::image::Image& image = PictureOf(picture);
  const size_t count = image.rgb.size() / 3;
  const std::vector<uint8_t> alpha(masked ? count : 0, 255);
  const uint8_t* clear = masked ? alpha.data() : nullptr;
  std::optional<quvo::host::Rgb> found;
  for (auto _ : state) {
    found = search == Search::Candidates
                ? quvo::host::FindAbsentColour(image.rgb.data(), count, ChannelOrder::Rgb, clear)
                : quvo::host::LowestAbsentColour(image.rgb.data(), count, ChannelOrder::Rgb, clear);
    benchmark::DoNotOptimize(found);
  }
  std::string label = std::string(search == Search::Candidates ? "candidates" : "bitmap") + ", " +
                      PictureName(picture) + (masked ? ", masked" : "") + ": ";
  label += found ? std::to_string(found->red) + "," + std::to_string(found->green) + "," +
                       std::to_string(found->blue)
                 : std::string("none");
  state.SetLabel(label);
}

void Arguments(benchmark::internal::Benchmark* benchmark) {
  for (const Picture picture : {Picture::Photo, Picture::Bands, Picture::PhotoWithEveryCandidate})
    for (const Search search : {Search::Bitmap, Search::Candidates})
      for (const int masked : {0, 1})
        benchmark->Args({static_cast<int64_t>(search), static_cast<int64_t>(picture), masked});
}
BENCHMARK(BM_AbsentColour)
    ->Apply(Arguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  KeptRuns runs;
  if (!RunBenchmarks(argc, argv, runs)) return 1;
  for (const Picture picture : {Picture::Photo, Picture::Bands, Picture::PhotoWithEveryCandidate})
    for (const int masked : {0, 1}) {
      const auto name = [&](Search search) {
        return "BM_AbsentColour/" + std::to_string(static_cast<int>(search)) + "/" +
               std::to_string(static_cast<int>(picture)) + "/" + std::to_string(masked) + "/";
      };
      const double bitmap = runs.TimeOf(name(Search::Bitmap));
      const double candidates = runs.TimeOf(name(Search::Candidates));
      if (bitmap <= 0 || candidates <= 0) continue;
      std::printf("%s%s: bitmap %.1f ms, candidates %.1f ms (%.3f x)\n", PictureName(picture),
                  masked ? ", masked" : "", bitmap, candidates, candidates / bitmap);
    }
  return 0;
}
