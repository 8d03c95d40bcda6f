#include "view/reduced_copies.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <new>
#include <utility>

#include "threads/thread_pool.h"
#include "view/geometry.h"
#include "view/resampling.h"

namespace quvo::host {

namespace {

using view::AxisTaps;
using view::kProductBits;
using view::kProductHalf;
using view::Source;
using view::SumPlaces;
using view::TapsFor;

// A pixel of a reduced copy: the average of up to 2 × 2 pixels of the copy
// before, each weighed by `wx` and `wy` (out of kEdgeOne) for how much of
// it is picture (at the right and bottom edges, part of a pixel may be).
// With alpha, colours are averaged premultiplied by it.
constexpr uint32_t kEdgeOne = 256;

void WeighedPixel(const uint8_t* rgb, const uint8_t* alpha, int width, bool premultiplied,
                  const int (&xs)[2], const uint32_t (&wx)[2], const int (&ys)[2],
                  const uint32_t (&wy)[2], uint8_t* out, uint8_t* outAlpha) {
  uint64_t sum[3] = {0, 0, 0}, alphaSum = 0, weights = 0;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const uint32_t w = wx[i] * wy[j];
      if (w == 0) continue;
      const size_t at = static_cast<size_t>(ys[j]) * width + xs[i];
      const uint32_t a = alpha ? alpha[at] : 255;
      const uint32_t colourWeight = alpha && !premultiplied ? w * a : w;
      for (int c = 0; c < 3; ++c) sum[c] += uint64_t{rgb[at * 3 + c]} * colourWeight;
      alphaSum += uint64_t{a} * w;
      weights += w;
    }
  }
  const uint64_t colourWeights = alpha && !premultiplied ? weights * 255 : weights;
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<uint8_t>((sum[c] + colourWeights / 2) / colourWeights);
  if (outAlpha) *outAlpha = static_cast<uint8_t>((alphaSum + weights / 2) / weights);
}

// The next copy of one, half its size (rounded up), made in bands of rows.
ReducedLevel HalfOf(int width, int height, bool alpha) {
  ReducedLevel out;
  out.width = (width + 1) / 2;
  out.height = (height + 1) / 2;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  out.rgb.resize(pixels * 3);
  if (alpha) out.alpha.resize(pixels);
  return out;
}

// The rows [from, to) of `out`, the copy after one of `width` × `height`.
// `lastX` and `lastY` are how much of that copy's last column and row is
// picture (out of kEdgeOne): the picture's length need not be a multiple
// of a copy's pixel.
void ReduceRows(ReducedLevel& out, const uint8_t* rgb, const uint8_t* alpha, int width, int height,
                bool premultiplied, uint32_t lastX, uint32_t lastY, int from, int to) {
  // The second of a pair: whole, part of it picture, or none there.
  const auto second = [](int at, int length, uint32_t last) -> uint32_t {
    return at >= length ? 0 : at == length - 1 ? last : kEdgeOne;
  };
  for (int j = from; j < to; ++j) {
    const int ys[2] = {2 * j, std::min(2 * j + 1, height - 1)};
    const uint32_t wy[2] = {kEdgeOne, second(2 * j + 1, height, lastY)};
    uint8_t* d = out.rgb.data() + static_cast<size_t>(j) * out.width * 3;
    uint8_t* da = alpha ? out.alpha.data() + static_cast<size_t>(j) * out.width : nullptr;
    int i = 0;
    if (!alpha && wy[1] == kEdgeOne) {
      // Whole 2 × 2 blocks: the plain average.
      const uint8_t* a = rgb + static_cast<size_t>(ys[0]) * width * 3;
      const uint8_t* b = rgb + static_cast<size_t>(ys[1]) * width * 3;
      for (; 2 * i + 1 < width - 1 || (2 * i + 1 == width - 1 && lastX == kEdgeOne);
           ++i, a += 6, b += 6, d += 3) {
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>((a[c] + a[c + 3] + b[c] + b[c + 3] + 2) >> 2);
      }
    }
    for (; i < out.width; ++i, d += 3) {
      const int xs[2] = {2 * i, std::min(2 * i + 1, width - 1)};
      const uint32_t wx[2] = {kEdgeOne, second(2 * i + 1, width, lastX)};
      WeighedPixel(rgb, alpha, width, premultiplied, xs, wx, ys, wy, d, da ? da + i : nullptr);
    }
  }
}

// The copy of the picture at 2/3 of its size (rounded up): a pixel of it
// spans 1.5 picture pixels each way, the whole of one and half of the next,
// so it is the picture's 2 × 2 pixels weighed 2 : 1 (or 1 : 2) each way.
ReducedLevel TwoThirdsOf(int width, int height, bool alpha) {
  ReducedLevel out;
  out.width = (2 * width + 2) / 3;
  out.height = (2 * height + 2) / 3;
  out.factor = 1.5;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  out.rgb.resize(pixels * 3);
  if (alpha) out.alpha.resize(pixels);
  return out;
}

// The rows [from, to) of `out`, the 2/3 copy of a picture `width` ×
// `height` (its alpha, if any, not premultiplied).
void TwoThirdsRows(ReducedLevel& out, const uint8_t* rgb, const uint8_t* alpha, int width,
                   int height, int from, int to) {
  // A place's two pixels and their weights; the second may lie beyond the
  // picture.
  const auto pair = [](int at, int length, int(&xs)[2], uint32_t(&w)[2]) {
    const int first = at / 2 * 3 + (at & 1);
    xs[0] = first;
    xs[1] = std::min(first + 1, length - 1);
    w[0] = at & 1 ? 1 : 2;
    w[1] = first + 1 < length ? 3 - w[0] : 0;
  };
  for (int j = from; j < to; ++j) {
    int ys[2];
    uint32_t wy[2];
    pair(j, height, ys, wy);
    uint8_t* d = out.rgb.data() + static_cast<size_t>(j) * out.width * 3;
    uint8_t* da = alpha ? out.alpha.data() + static_cast<size_t>(j) * out.width : nullptr;
    const uint8_t* a = rgb + static_cast<size_t>(ys[0]) * width * 3;
    const uint8_t* b = rgb + static_cast<size_t>(ys[1]) * width * 3;
    for (int i = 0; i < out.width; ++i, d += 3) {
      int xs[2];
      uint32_t wx[2];
      pair(i, width, xs, wx);
      if (alpha || wx[1] == 0 || wy[1] == 0) {
        WeighedPixel(rgb, alpha, width, false, xs, wx, ys, wy, d, da ? da + i : nullptr);
        continue;
      }
      // Whole: the weights' products sum to 9.
      const uint32_t w00 = wx[0] * wy[0], w01 = wx[1] * wy[0];
      const uint32_t w10 = wx[0] * wy[1], w11 = wx[1] * wy[1];
      const uint8_t* a0 = a + static_cast<size_t>(xs[0]) * 3;
      const uint8_t* b0 = b + static_cast<size_t>(xs[0]) * 3;
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(
            (a0[c] * w00 + a0[c + 3] * w01 + b0[c] * w10 + b0[c + 3] * w11 + 4) / 9);
    }
  }
}

// rows(from, to) for the bands of `rows` rows, on `pool`'s threads if
// given.
void InBands(int rows, threads::Pool* pool, const std::function<void(int, int)>& rowsOf) {
  constexpr int kBand = 32;
  const std::function<void(size_t)> band = [&](size_t i) {
    const int from = static_cast<int>(i) * kBand;
    rowsOf(from, std::min(from + kBand, rows));
  };
  const size_t bands = static_cast<size_t>((rows + kBand - 1) / kBand);
  if (pool) {
    pool->ForEach(bands, band);
  } else {
    for (size_t i = 0; i < bands; ++i) band(i);
  }
}

// Halves of a copy (or of the picture, as one of factor 1) `width` ×
// `height`, appended to `levels` down to one pixel. The picture's length in
// a copy's pixels need not be whole: its last pixel may be part picture.
void AddHalves(std::vector<ReducedLevel>& levels, const uint8_t* rgb, const uint8_t* alpha,
               int width, int height, double factor, int pictureWidth, int pictureHeight,
               bool premultiplied, threads::Pool* pool) {
  while (width > 1 || height > 1) {
    const auto last = [](double length, int pixels) {
      return static_cast<uint32_t>(std::lround((length - (pixels - 1)) * kEdgeOne));
    };
    try {
      levels.push_back(HalfOf(width, height, alpha != nullptr));
    } catch (const std::bad_alloc&) {
      break;
    }
    ReducedLevel& level = levels.back();
    const uint32_t lastX = last(pictureWidth / factor, width);
    const uint32_t lastY = last(pictureHeight / factor, height);
    InBands(level.height, pool, [&](int from, int to) {
      ReduceRows(level, rgb, alpha, width, height, premultiplied, lastX, lastY, from, to);
    });
    factor *= 2;
    level.factor = factor;
    rgb = level.rgb.data();
    alpha = level.alpha.empty() ? nullptr : level.alpha.data();
    width = level.width;
    height = level.height;
    premultiplied = true;
  }
}

}  // namespace

Pyramid::Pyramid(const image::Image& picture, threads::Pool* pool, bool thirds) {
  const uint8_t* alpha = picture.alpha.empty() ? nullptr : picture.alpha.data();
  AddHalves(levels_, picture.rgb.data(), alpha, picture.width, picture.height, 1, picture.width,
            picture.height, false, pool);
  halves_ = levels_.size();
  if (thirds) AddThirds(picture, pool);
}

void Pyramid::AddThirds(const image::Image& picture, threads::Pool* pool) {
  if (thirds_) return;
  thirds_ = true;
  const uint8_t* rgb = picture.rgb.data();
  const uint8_t* alpha = picture.alpha.empty() ? nullptr : picture.alpha.data();
  const int width = picture.width, height = picture.height;
  if (width < 2 && height < 2) return;
  try {
    levels_.push_back(TwoThirdsOf(width, height, alpha != nullptr));
  } catch (const std::bad_alloc&) {
    return;
  }
  ReducedLevel& twoThirds = levels_.back();
  InBands(twoThirds.height, pool,
          [&](int from, int to) { TwoThirdsRows(twoThirds, rgb, alpha, width, height, from, to); });
  AddHalves(levels_, twoThirds.rgb.data(), alpha ? twoThirds.alpha.data() : nullptr,
            twoThirds.width, twoThirds.height, twoThirds.factor, width, height, true, pool);
}

void Pyramid::DropThirds() {
  levels_.resize(halves_);
  levels_.shrink_to_fit();
  thirds_ = false;
  fit_.reset();
}

const ReducedLevel* Pyramid::For(double scale) const {
  const ReducedLevel* best = nullptr;
  for (const ReducedLevel& level : levels_) {
    if (level.factor * scale <= 1 + 1e-9 && (!best || level.factor > best->factor)) best = &level;
  }
  return best;
}

const ReducedLevel* Pyramid::FitCopy(double scale) const {
  return fit_ && fitScale_ == scale ? &*fit_ : nullptr;
}

const ReducedLevel* Pyramid::MakeFitCopy(const image::Image& picture, double scale,
                                         threads::Pool* pool) {
  if (const ReducedLevel* made = FitCopy(scale)) return made;
  fit_.reset();
  // From the nearest larger copy, or the picture itself (its alpha not
  // premultiplied), averaged as the view averages it.
  const ReducedLevel* larger = For(scale);
  Source source{picture.rgb.data(), picture.alpha.empty() ? nullptr : picture.alpha.data(),
                picture.width, false};
  double factor = 1;
  int pixelsX = picture.width, pixelsY = picture.height;
  if (larger) {
    source = {larger->rgb.data(), larger->alpha.empty() ? nullptr : larger->alpha.data(),
              larger->width, true};
    factor = larger->factor;
    pixelsX = larger->width;
    pixelsY = larger->height;
  }
  try {
    ReducedLevel level;
    level.width = static_cast<int>(ShownLength(picture.width, scale));
    level.height = static_cast<int>(ShownLength(picture.height, scale));
    level.factor = 1 / scale;
    const size_t pixels = static_cast<size_t>(level.width) * level.height;
    level.rgb.resize(pixels * 3);
    if (source.alpha) level.alpha.resize(pixels);
    const AxisTaps cols =
        TapsFor(0, level.width, 0, level.width, scale * factor, pixelsX, picture.width / factor);
    const AxisTaps rows =
        TapsFor(0, level.height, 0, level.height, scale * factor, pixelsY, picture.height / factor);
    InBands(level.height, pool, [&](int from, int to) {
      std::vector<uint32_t> sums(static_cast<size_t>(level.width) * 4);
      for (int j = from; j < to; ++j) {
        const size_t row = static_cast<size_t>(j) * level.width;
        uint8_t* d = level.rgb.data() + row * 3;
        if (source.alpha) {
          SumPlaces<true>(sums, source, rows, static_cast<size_t>(j), cols, 0, level.width);
          for (int i = 0; i < level.width; ++i, d += 3) {
            for (int c = 0; c < 3; ++c)
              d[c] = static_cast<uint8_t>((sums[i * 4 + c] + kProductHalf) >> kProductBits);
            level.alpha[row + i] =
                static_cast<uint8_t>((sums[i * 4 + 3] + kProductHalf) >> kProductBits);
          }
        } else {
          SumPlaces<false>(sums, source, rows, static_cast<size_t>(j), cols, 0, level.width);
          for (int i = 0; i < level.width * 3; ++i)
            d[i] = static_cast<uint8_t>((sums[i] + kProductHalf) >> kProductBits);
        }
      }
    });
    fit_ = std::move(level);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  fitScale_ = scale;
  return &*fit_;
}

size_t Pyramid::Bytes() const {
  size_t bytes = 0;
  for (const ReducedLevel& level : levels_) bytes += level.rgb.size() + level.alpha.size();
  if (fit_) bytes += fit_->rgb.size() + fit_->alpha.size();
  return bytes;
}

bool KeptCopies::Kept::Holds(ShownPicture shown) const {
  return shown.picture && state == shown.state && width == shown.picture->width &&
         height == shown.picture->height;
}

const Pyramid* KeptCopies::Of(ShownPicture shown) const {
  for (const Kept& c : kept_)
    if (c.Holds(shown)) return c.pyramid.get();
  return nullptr;
}

Pyramid* KeptCopies::For(ShownPicture shown, ShownPicture other, bool current,
                         threads::Pool* pool) {
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (!kept_[i].Holds(shown)) continue;
    std::rotate(kept_.begin(), kept_.begin() + static_cast<ptrdiff_t>(i),
                kept_.begin() + static_cast<ptrdiff_t>(i) + 1);
    Pyramid* pyramid = kept_.front().pyramid.get();
    if (current) pyramid->AddThirds(*shown.picture, pool);
    return pyramid;
  }
  // The current picture's and the one before it: no more are kept, and one
  // of neither goes before a new one is made.
  while (kept_.size() >= 2) {
    auto victim =
        std::find_if(kept_.rbegin(), kept_.rend(), [&](const Kept& c) { return !c.Holds(other); });
    if (victim == kept_.rend()) break;
    kept_.erase(std::next(victim).base());
  }
  try {
    kept_.insert(kept_.begin(), Kept{shown.state, shown.picture->width, shown.picture->height,
                                     std::make_unique<Pyramid>(*shown.picture, pool, current)});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return kept_.front().pyramid.get();
}

void KeptCopies::DropThirdsBut(ShownPicture current) {
  for (Kept& c : kept_)
    if (!c.Holds(current)) c.pyramid->DropThirds();
}

}  // namespace quvo::host
