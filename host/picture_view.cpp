#include "picture_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quvo::host {

namespace {

// Weights of the pixels a screen pixel averages, in fixed point: each
// direction's sum to 1 << kWeightBits, so that a colour times the two
// directions' weights fits 32 bits.
constexpr int kWeightBits = 10;
constexpr uint32_t kWeightOne = 1u << kWeightBits;
constexpr int kProductBits = 2 * kWeightBits;

// Fit may shrink a long, narrow picture beyond the smallest step.
constexpr double kMinScale = 1.0 / 4096;

// The largest reduced copy: 2/3 of the picture.
constexpr double kLargestCopy = 2.0 / 3;

// The picture as shown is kept in squares of this many screen pixels.
constexpr LONG kTile = 128;

// The screen pixels `pixels` picture pixels span at `scale`.
LONG ShownLength(LONG pixels, double scale) {
  return std::max<LONG>(1, static_cast<LONG>(std::ceil(pixels * scale - 1e-6)));
}

// x / 255, rounded, for x up to 255 * 255.
inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// ---- Reduced copies ----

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

// ---- Sampling ----

// What the screen places along one direction take from a copy: the places
// [begin, end) show the picture, each averaging `count` pixels from
// `first` with its weights (summing to kWeightOne).
struct AxisTaps {
  LONG begin = 0, end = 0;
  std::vector<int32_t> first;
  std::vector<uint16_t> count;
  std::vector<uint32_t> weightAt;
  std::vector<uint16_t> weights;
  bool single = true;  // each place one pixel, whole
};

// The places [from, to) of a direction whose picture starts at view place
// `origin`, shown at `scale` screen pixels a copy pixel; the copy has
// `pixels` pixels, of which `length` (a fraction at its far edge) are
// picture. Enlarged, each place takes the pixel under its middle; shrunk,
// the average of the pixels its square covers, each by how much of it.
AxisTaps TapsFor(LONG from, LONG to, LONG origin, LONG shown, double scale, int pixels,
                 double length) {
  AxisTaps t;
  t.begin = std::clamp(origin, from, to);
  t.end = std::clamp(origin + shown, t.begin, to);
  const size_t n = static_cast<size_t>(t.end - t.begin);
  t.first.resize(n);
  t.count.resize(n, 1);
  t.weightAt.resize(n);
  if (scale >= 1) {
    for (size_t k = 0; k < n; ++k) {
      const double middle =
          (static_cast<double>(t.begin + static_cast<LONG>(k) - origin) + 0.5) / scale;
      t.first[k] = std::clamp(static_cast<int32_t>(middle), 0, pixels - 1);  // not negative
      t.weightAt[k] = static_cast<uint32_t>(t.weights.size());
      t.weights.push_back(kWeightOne);
    }
    return t;
  }
  t.single = false;
  for (size_t k = 0; k < n; ++k) {
    const double place = static_cast<double>(t.begin + static_cast<LONG>(k) - origin);
    const double a = std::clamp(place / scale, 0.0, length);
    const double b = std::clamp((place + 1) / scale, a, length);
    // Neither is negative: truncating is rounding down.
    const int first = std::clamp(static_cast<int>(a), 0, pixels - 1);
    const int end = static_cast<int>(b) + (static_cast<int>(b) < b ? 1 : 0);
    const int last = std::clamp(end - 1, first, pixels - 1);
    const double total = b - a;
    t.first[k] = first;
    t.weightAt[k] = static_cast<uint32_t>(t.weights.size());
    if (total <= 0) {
      t.count[k] = 1;
      t.weights.push_back(kWeightOne);
      continue;
    }
    uint32_t sum = 0;
    for (int i = first; i <= last; ++i) {
      const double overlap = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
      const auto w =
          static_cast<uint16_t>(std::lround(std::max(overlap, 0.0) / total * kWeightOne));
      t.weights.push_back(w);
      sum += w;
    }
    // The rounding's remainder goes to the heaviest, so the sum is exact.
    const auto weights = t.weights.begin() + t.weightAt[k];
    uint16_t& heaviest = *std::max_element(weights, t.weights.end());
    heaviest = static_cast<uint16_t>(heaviest + kWeightOne - sum);
    t.count[k] = static_cast<uint16_t>(last - first + 1);
  }
  // A copy shown at its own size is each place's one pixel.
  if (std::all_of(t.count.begin(), t.count.end(), [](uint16_t c) { return c == 1; }))
    t.single = true;
  return t;
}

// The copy a part of the view draws from.
struct Source {
  const uint8_t* rgb = nullptr;
  const uint8_t* alpha = nullptr;  // none: opaque
  int width = 0;
  bool premultiplied = false;
};

inline uint8_t Checker(LONG x, LONG y) {
  return ((x / kCheckerSize) ^ (y / kCheckerSize)) & 1 ? kCheckerDark : kCheckerLight;
}

// A pixel over the checkerboard grey `under`: straight colour, or colour
// premultiplied by its alpha.
inline uint8_t Over(uint32_t colour, uint32_t alpha, uint32_t under, bool premultiplied) {
  if (premultiplied)
    return static_cast<uint8_t>(std::min<uint32_t>(colour + Div255(under * (255 - alpha)), 255));
  return static_cast<uint8_t>(Div255(colour * alpha + under * (255 - alpha)));
}

// `n` places of one row from place `from` of `cols` on, written from `out`
// on, from one pixel of the copy each. `checkerX`, `checkerY`: the first
// place's distance from the picture's corner, for the checkerboard.
void NearestRow(uint8_t* out, const Source& s, int row, const AxisTaps& cols, size_t from, LONG n,
                LONG checkerX, LONG checkerY) {
  const uint8_t* src = s.rgb + static_cast<size_t>(row) * s.width * 3;
  const int32_t* index = cols.first.data() + from;
  uint8_t* d = out;
  if (!s.alpha && n > 0 && index[n - 1] - index[0] == n - 1) {
    // At the copy's own size: one run of pixels.
    const uint8_t* p = src + static_cast<size_t>(index[0]) * 3;
    for (LONG k = 0; k < 3 * n; k += 3) {
      d[k] = p[k + 2];
      d[k + 1] = p[k + 1];
      d[k + 2] = p[k];
    }
    return;
  }
  if (!s.alpha) {
    for (LONG k = 0; k < n; ++k, d += 3) {
      const uint8_t* p = src + static_cast<size_t>(index[k]) * 3;
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
    }
    return;
  }
  const uint8_t* alpha = s.alpha + static_cast<size_t>(row) * s.width;
  for (LONG k = 0; k < n; ++k, d += 3) {
    const uint8_t* p = src + static_cast<size_t>(index[k]) * 3;
    const uint32_t a = alpha[index[k]];
    if (a == 255) {
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
      continue;
    }
    const uint32_t under = Checker(checkerX + k, checkerY);
    d[0] = Over(p[2], a, under, s.premultiplied);
    d[1] = Over(p[1], a, under, s.premultiplied);
    d[2] = Over(p[0], a, under, s.premultiplied);
  }
}

// Each of `n` places from place `from` of `cols` on, in the row place `at`
// of `rows`: the copy's pixels it covers, summed by their weights (red,
// green, blue and, with kAlpha, alpha, with colour premultiplied by it),
// into `sums`, which has room for 4 values a place.
template <bool kAlpha>
void SumPlaces(std::vector<uint32_t>& sums, const Source& s, const AxisTaps& rows, size_t at,
               const AxisTaps& cols, size_t from, LONG n) {
  constexpr int kChannels = kAlpha ? 4 : 3;
  std::fill_n(sums.begin(), static_cast<size_t>(n) * kChannels, 0u);
  const uint16_t* rowWeights = rows.weights.data() + rows.weightAt[at];
  for (int r = 0; r < rows.count[at]; ++r) {
    const uint32_t wy = rowWeights[r];
    if (wy == 0) continue;
    const int row = rows.first[at] + r;
    const uint8_t* src = s.rgb + static_cast<size_t>(row) * s.width * 3;
    const uint8_t* alpha = kAlpha ? s.alpha + static_cast<size_t>(row) * s.width : nullptr;
    uint32_t* sum = sums.data();
    for (LONG k = 0; k < n; ++k, sum += kChannels) {
      const size_t place = from + static_cast<size_t>(k);
      const int first = cols.first[place];
      const uint16_t* w = cols.weights.data() + cols.weightAt[place];
      const uint8_t* p = src + static_cast<size_t>(first) * 3;
      const int count = cols.count[place];
      uint32_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
      if constexpr (!kAlpha) {
        // Shrunk by less than half, most places take two or three pixels.
        if (count == 2 || count == 3) {
          h0 = p[0] * w[0] + p[3] * w[1];
          h1 = p[1] * w[0] + p[4] * w[1];
          h2 = p[2] * w[0] + p[5] * w[1];
          if (count == 3) {
            h0 += p[6] * w[2];
            h1 += p[7] * w[2];
            h2 += p[8] * w[2];
          }
          sum[0] += h0 * wy;
          sum[1] += h1 * wy;
          sum[2] += h2 * wy;
          continue;
        }
      }
      for (int c = 0; c < count; ++c, p += 3) {
        if constexpr (kAlpha) {
          const uint32_t a = alpha[first + c];
          const uint32_t weight = w[c];
          if (s.premultiplied) {
            h0 += p[0] * weight;
            h1 += p[1] * weight;
            h2 += p[2] * weight;
          } else {
            h0 += Div255(p[0] * a) * weight;
            h1 += Div255(p[1] * a) * weight;
            h2 += Div255(p[2] * a) * weight;
          }
          h3 += a * weight;
        } else {
          h0 += p[0] * w[c];
          h1 += p[1] * w[c];
          h2 += p[2] * w[c];
        }
      }
      sum[0] += h0 * wy;
      sum[1] += h1 * wy;
      sum[2] += h2 * wy;
      if constexpr (kAlpha) sum[3] += h3 * wy;
    }
  }
}

// Half of a place's whole weight, to round its sums.
constexpr uint32_t kProductHalf = 1u << (kProductBits - 1);

// The same, each place the average of the copy's rows that row place `at`
// takes and of the pixels across that its place takes, over the
// checkerboard. `sums` has room for 4 values a place.
template <bool kAlpha>
void AveragedRow(uint8_t* out, const Source& s, const AxisTaps& rows, size_t at,
                 const AxisTaps& cols, size_t from, LONG n, std::vector<uint32_t>& sums,
                 LONG checkerX, LONG checkerY) {
  constexpr int kChannels = kAlpha ? 4 : 3;
  SumPlaces<kAlpha>(sums, s, rows, at, cols, from, n);
  const uint32_t* sum = sums.data();
  uint8_t* d = out;
  for (LONG k = 0; k < n; ++k, sum += kChannels, d += 3) {
    const uint32_t r = (sum[0] + kProductHalf) >> kProductBits;
    const uint32_t g = (sum[1] + kProductHalf) >> kProductBits;
    const uint32_t b = (sum[2] + kProductHalf) >> kProductBits;
    if constexpr (kAlpha) {
      const uint32_t a = (sum[3] + kProductHalf) >> kProductBits;
      if (a < 255) {
        const uint32_t under = Checker(checkerX + k, checkerY);
        d[0] = Over(b, a, under, true);
        d[1] = Over(g, a, under, true);
        d[2] = Over(r, a, under, true);
        continue;
      }
    }
    d[0] = static_cast<uint8_t>(b);
    d[1] = static_cast<uint8_t>(g);
    d[2] = static_cast<uint8_t>(r);
  }
}

// The three consecutive pixels from `at` on that a place averages (all it
// takes when shrunk by no more than half), and their weights: a place
// taking fewer has weights of 0 on pixels still within the copy, so that
// every place is summed alike.
struct ThreeTaps {
  uint32_t at;
  uint32_t weight[3];
};

// `n` places of `t` from `from` on, or false if one of them takes more (or
// the copy is narrower than three pixels).
bool ToThree(const AxisTaps& t, size_t from, LONG n, int pixels, ThreeTaps* out) {
  if (pixels < 3) return false;
  for (LONG k = 0; k < n; ++k) {
    const size_t place = from + static_cast<size_t>(k);
    const int count = t.count[place];
    if (count > 3) return false;
    const int first = t.first[place];
    const int at = std::min(first, pixels - 3);
    const uint16_t* w = t.weights.data() + t.weightAt[place];
    out[k].at = static_cast<uint32_t>(at);
    for (int j = 0; j < 3; ++j) {
      const int i = at + j - first;
      out[k].weight[j] = i >= 0 && i < count ? w[i] : 0;
    }
  }
  return true;
}

// A copy's row averaged across is kept to this many bits fewer than the
// weights give, so that it fits a signed 16 bits (255 << 7) and a row of the
// tile is summed down eight values at a time.
constexpr int kAcrossShift = 3;
constexpr int kDownBits = kProductBits - kAcrossShift;

// `n` values of a tile's row: the rows averaged across `h0`, `h1`, `h2`
// summed by the weights down, rounded.
void SumDown(uint8_t* out, const int16_t* h0, const int16_t* h1, const int16_t* h2, uint32_t w0,
             uint32_t w1, uint32_t w2, size_t n) {
  constexpr int32_t kHalf = 1 << (kDownBits - 1);
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i w01 = _mm_set1_epi32(static_cast<int32_t>(w0 | w1 << 16));
  const __m128i w2z = _mm_set1_epi32(static_cast<int32_t>(w2));
  const __m128i half = _mm_set1_epi32(kHalf), zero = _mm_setzero_si128();
  for (; k + 8 <= n; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + k));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h2 + k));
    __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w01);
    __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w01);
    low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), w2z));
    high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), w2z));
    low = _mm_srai_epi32(_mm_add_epi32(low, half), kDownBits);
    high = _mm_srai_epi32(_mm_add_epi32(high, half), kDownBits);
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
  }
#endif
  for (; k < n; ++k) {
    const uint32_t sum = static_cast<uint32_t>(h0[k]) * w0 + static_cast<uint32_t>(h1[k]) * w1 +
                         static_cast<uint32_t>(h2[k]) * w2;
    out[k] = static_cast<uint8_t>(std::min<uint32_t>((sum + kHalf) >> kDownBits, 255));
  }
}

// A whole tile of an opaque copy shrunk, `width` × `height` places from
// places `colFrom` and `rowFrom` of `cols` and `rows`, into `out` (rows of
// `width` pixels): each of the copy's rows it needs is averaged across once,
// and the places' rows are sums of those. False, with nothing drawn, if a
// place takes more than three pixels either way.
bool AveragedTile(uint8_t* out, const Source& s, int pixelsX, int pixelsY, const AxisTaps& cols,
                  size_t colFrom, LONG width, const AxisTaps& rows, size_t rowFrom, LONG height) {
  std::vector<ThreeTaps> across(static_cast<size_t>(width)), down(static_cast<size_t>(height));
  if (!ToThree(cols, colFrom, width, pixelsX, across.data()) ||
      !ToThree(rows, rowFrom, height, pixelsY, down.data()))
    return false;
  // The copy's rows averaged across (blue, green, red, as the tile holds
  // them), by row number modulo 4: a place's three rows are consecutive and
  // later places' rows no earlier.
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<int16_t> averaged(4 * stride);
  int held[4] = {-1, -1, -1, -1};
  const auto rowAcross = [&](uint32_t row) -> const int16_t* {
    int16_t* const h = averaged.data() + (row & 3) * stride;
    if (held[row & 3] == static_cast<int>(row)) return h;
    held[row & 3] = static_cast<int>(row);
    const uint8_t* src = s.rgb + static_cast<size_t>(row) * s.width * 3;
    int16_t* d = h;
    for (const ThreeTaps& t : across) {
      const uint8_t* p = src + t.at * 3;
      const uint32_t w0 = t.weight[0], w1 = t.weight[1], w2 = t.weight[2];
      d[0] = static_cast<int16_t>((p[2] * w0 + p[5] * w1 + p[8] * w2) >> kAcrossShift);
      d[1] = static_cast<int16_t>((p[1] * w0 + p[4] * w1 + p[7] * w2) >> kAcrossShift);
      d[2] = static_cast<int16_t>((p[0] * w0 + p[3] * w1 + p[6] * w2) >> kAcrossShift);
      d += 3;
    }
    return h;
  };
  for (const ThreeTaps& t : down) {
    SumDown(out, rowAcross(t.at), rowAcross(t.at + 1), rowAcross(t.at + 2), t.weight[0],
            t.weight[1], t.weight[2], stride);
    out += stride;
  }
  return true;
}

void FillGrey(std::span<uint8_t> row, LONG from, LONG to, uint8_t grey) {
  if (to <= from) return;
  std::fill(row.begin() + from * 3, row.begin() + to * 3, grey);
}

std::string Percent(double scale) {
  const double percent = scale * 100;
  char text[32];
  std::snprintf(text, sizeof text, percent >= 99.95 ? "%.0f" : "%.3g", percent);
  return text;
}

}  // namespace

// ---- Threads ----

// Threads that share out the independent parts of a job, the caller's own
// among them; they wait between jobs.
class Workers {
 public:
  explicit Workers(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // job(i) for each i in [0, count); returns once every one is done, with
  // the first exception one threw.
  void Run(size_t count, const std::function<void(size_t)>& job) {
    if (threads_.empty() || count < 2) {
      for (size_t i = 0; i < count; ++i) job(i);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      job_ = &job;
      count_ = count;
      next_ = 0;
      busy_ = threads_.size();
      error_ = nullptr;
      ++round_;
    }
    wake_.notify_all();
    Take();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void Serve() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
      }
      Take();
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  void Take() {
    for (size_t i; (i = next_.fetch_add(1)) < count_;) {
      try {
        (*job_)(i);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  size_t busy_ = 0;
  uint64_t round_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};

namespace {

// As many threads as the processor runs at once, up to 8.
unsigned DrawingThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace

// ---- Surfaces ----

OwnedSurface::OwnedSurface(LONG width, LONG height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {}

Surface OwnedSurface::surface() {
  return Surface{width_, height_, [this](LONG row) {
                   return std::span<uint8_t>(pixels_).subspan(static_cast<size_t>(row) * width_ * 3,
                                                              static_cast<size_t>(width_) * 3);
                 }};
}

std::array<uint8_t, 3> OwnedSurface::At(LONG x, LONG y) const {
  const uint8_t* p = &pixels_[(static_cast<size_t>(height_ - 1 - y) * width_ + x) * 3];
  return {p[2], p[1], p[0]};
}

// ---- Pyramid ----

namespace {

// rows(from, to) for the bands of `rows` rows, on `workers`' threads if
// given.
void InBands(int rows, Workers* workers, const std::function<void(int, int)>& rowsOf) {
  constexpr int kBand = 32;
  const std::function<void(size_t)> band = [&](size_t i) {
    const int from = static_cast<int>(i) * kBand;
    rowsOf(from, std::min(from + kBand, rows));
  };
  const size_t bands = static_cast<size_t>((rows + kBand - 1) / kBand);
  if (workers) {
    workers->Run(bands, band);
  } else {
    for (size_t i = 0; i < bands; ++i) band(i);
  }
}

// Halves of a copy (or of the picture, as one of factor 1) `width` ×
// `height`, appended to `levels` down to one pixel. The picture's length in
// a copy's pixels need not be whole: its last pixel may be part picture.
void AddHalves(std::vector<ReducedLevel>& levels, const uint8_t* rgb, const uint8_t* alpha,
               int width, int height, double factor, int pictureWidth, int pictureHeight,
               bool premultiplied, Workers* workers) {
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
    InBands(level.height, workers, [&](int from, int to) {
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

Pyramid::Pyramid(const image::Image& picture, Workers* workers, bool thirds) {
  const uint8_t* alpha = picture.alpha.empty() ? nullptr : picture.alpha.data();
  AddHalves(levels_, picture.rgb.data(), alpha, picture.width, picture.height, 1, picture.width,
            picture.height, false, workers);
  halves_ = levels_.size();
  if (thirds) AddThirds(picture, workers);
}

void Pyramid::AddThirds(const image::Image& picture, Workers* workers) {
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
  InBands(twoThirds.height, workers,
          [&](int from, int to) { TwoThirdsRows(twoThirds, rgb, alpha, width, height, from, to); });
  AddHalves(levels_, twoThirds.rgb.data(), alpha ? twoThirds.alpha.data() : nullptr,
            twoThirds.width, twoThirds.height, twoThirds.factor, width, height, true, workers);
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
                                         Workers* workers) {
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
    InBands(level.height, workers, [&](int from, int to) {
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

// ---- The view ----

void PictureView::SetPictureSize(LONG width, LONG height) {
  if (width != x_.picture || height != y_.picture) {
    x_ = {width, x_.view, 0};
    y_ = {height, y_.view, 0};
    fit_ = true;
  }
  Relayout();
}

void PictureView::SetArea(LONG width, LONG height) {
  areaWidth_ = std::max<LONG>(width, 0);
  areaHeight_ = std::max<LONG>(height, 0);
  Relayout();
}

LONG PictureView::Shown(const Axis& a) const {
  return a.picture <= 0 ? 0 : ShownLength(a.picture, scale_);
}

LONG PictureView::MaxScroll(const Axis& a) const { return std::max<LONG>(Shown(a) - a.view, 0); }

LONG PictureView::Origin(const Axis& a) const {
  const LONG shown = Shown(a);
  return shown <= a.view ? (a.view - shown) / 2 : -a.scroll;
}

void PictureView::Relayout() {
  if (fit_) {
    double scale = 1;
    if (x_.picture > 0 && y_.picture > 0)
      scale = std::min({1.0, static_cast<double>(areaWidth_) / x_.picture,
                        static_cast<double>(areaHeight_) / y_.picture});
    scale_ = std::max(scale, kMinScale);
  }
  // A bar takes room from the other direction, which may then need one too.
  Axis x = x_, y = y_;
  x.view = areaWidth_;
  y.view = areaHeight_;
  bool h = Shown(x) > areaWidth_, v = Shown(y) > areaHeight_;
  if (h && !v) v = Shown(y) > areaHeight_ - kBarThickness;
  if (v && !h) h = Shown(x) > areaWidth_ - kBarThickness;
  hBar_ = h;
  vBar_ = v;
  x_.view = std::max<LONG>(areaWidth_ - (v ? kBarThickness : 0), 0);
  y_.view = std::max<LONG>(areaHeight_ - (h ? kBarThickness : 0), 0);
  x_.scroll = std::clamp<LONG>(x_.scroll, 0, MaxScroll(x_));
  y_.scroll = std::clamp<LONG>(y_.scroll, 0, MaxScroll(y_));
}

void PictureView::ZoomToFit() {
  fit_ = true;
  x_.scroll = y_.scroll = 0;
  Relayout();
}

void PictureView::KeepAt(Axis& a, LONG q, double u) {
  if (Shown(a) <= a.view) {
    a.scroll = 0;
    return;
  }
  // The middle of the pixel under the pointer, when there is one: it stays
  // under the pointer's screen pixel (or, shrunk, among the pixels that
  // screen pixel averages).
  const double pixel = std::floor(u);
  const double target = pixel >= 0 && pixel < a.picture ? pixel + 0.5 : u;
  const LONG origin = static_cast<LONG>(std::lround(q + 0.5 - target * scale_));
  a.scroll = std::clamp<LONG>(-origin, 0, MaxScroll(a));
}

void PictureView::ZoomTo(double scale, std::optional<POINTL> at) {
  const LONG qx = at ? at->x : x_.view / 2;
  const LONG qy = at ? y_.view - 1 - at->y : y_.view / 2;
  const double ux = (qx + 0.5 - Origin(x_)) / scale_;
  const double uy = (qy + 0.5 - Origin(y_)) / scale_;
  scale_ = std::clamp(scale, kMinScale, std::rbegin(kZoomSteps)->Scale());
  fit_ = false;
  Relayout();
  KeepAt(x_, qx, ux);
  KeepAt(y_, qy, uy);
}

bool PictureView::ZoomIn(std::optional<POINTL> at) {
  for (const ZoomStep& step : kZoomSteps) {
    if (step.Scale() > scale_ * (1 + 1e-9)) {
      ZoomTo(step.Scale(), at);
      return true;
    }
  }
  return false;
}

bool PictureView::ZoomOut(std::optional<POINTL> at) {
  for (size_t i = std::size(kZoomSteps); i-- > 0;) {
    if (kZoomSteps[i].Scale() < scale_ * (1 - 1e-9)) {
      ZoomTo(kZoomSteps[i].Scale(), at);
      return true;
    }
  }
  return false;
}

std::string PictureView::ZoomText() const { return (fit_ ? "Fit, " : "") + Percent(scale_) + " %"; }

bool PictureView::ScrollBy(LONG dx, LONG dy) {
  const LONG x = std::clamp<LONG>(x_.scroll + dx, 0, MaxScroll(x_));
  const LONG y = std::clamp<LONG>(y_.scroll + dy, 0, MaxScroll(y_));
  const bool moved = x != x_.scroll || y != y_.scroll;
  x_.scroll = x;
  y_.scroll = y;
  return moved;
}

namespace {

// A scroll bar's positions are SHORTs: a long scroll is counted in units of
// several screen pixels.
LONG BarUnit(LONG maxScroll) { return std::max<LONG>(1, (maxScroll + 29999) / 30000); }

}  // namespace

ScrollBarSettings PictureView::BarOf(const Axis& a, bool shown) const {
  if (!shown) return {};
  const LONG max = MaxScroll(a);
  const LONG unit = BarUnit(max);
  const LONG last = (max + unit - 1) / unit;
  ScrollBarSettings bar;
  bar.shown = true;
  bar.last = static_cast<SHORT>(last);
  bar.pos = static_cast<SHORT>(a.scroll >= max ? last : std::min<LONG>(a.scroll / unit, last));
  LONG visible = std::max<LONG>(a.view / unit, 1), total = last + visible;
  if (total > 32767) {
    visible = static_cast<LONG>(static_cast<int64_t>(visible) * 32767 / total);
    total = 32767;
  }
  bar.visible = static_cast<SHORT>(std::max<LONG>(visible, 1));
  bar.total = static_cast<SHORT>(total);
  return bar;
}

bool PictureView::ScrollByBar(bool horizontal, USHORT command, SHORT pos) {
  Axis& a = horizontal ? x_ : y_;
  const LONG max = MaxScroll(a);
  const LONG page = std::max<LONG>(a.view - kLine, kLine);
  LONG to = a.scroll;
  switch (command) {
    case SB_LINEUP:
      to -= kLine;
      break;
    case SB_LINEDOWN:
      to += kLine;
      break;
    case SB_PAGEUP:
      to -= page;
      break;
    case SB_PAGEDOWN:
      to += page;
      break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: {
      const LONG unit = BarUnit(max);
      to = pos >= (max + unit - 1) / unit ? max : static_cast<LONG>(pos) * unit;
      break;
    }
    default:
      return false;
  }
  to = std::clamp<LONG>(to, 0, max);
  const bool moved = to != a.scroll;
  a.scroll = to;
  return moved;
}

RECTL PictureView::PictureRect() const {
  // In the window system's coordinates: y upward from the view's bottom.
  const LONG left = Origin(x_), top = Origin(y_);
  return RECTL{left, y_.view - (top + Shown(y_)), left + Shown(x_), y_.view - top};
}

Footprint PictureView::FootprintAt(POINTL at) const {
  const double x = at.x - Origin(x_), y = (y_.view - 1 - at.y) - Origin(y_);
  return Footprint{x / scale_, y / scale_, (x + 1) / scale_, (y + 1) / scale_};
}

std::optional<POINTL> PictureView::PixelAt(POINTL at) const {
  const Footprint f = FootprintAt(at);
  const double x = std::floor((f.left + f.right) / 2), y = std::floor((f.top + f.bottom) / 2);
  if (x < 0 || y < 0 || x >= x_.picture || y >= y_.picture) return std::nullopt;
  return POINTL{static_cast<LONG>(x), static_cast<LONG>(y)};
}

void PictureView::MoveDividerTo(LONG x) {
  divider_ = x_.view > 0 ? std::clamp(static_cast<double>(x) / x_.view, 0.0, 1.0) : 0.5;
}

LONG PictureView::DividerX() const { return static_cast<LONG>(std::lround(divider_ * x_.view)); }

PictureView::PictureView() = default;
PictureView::~PictureView() = default;
PictureView::PictureView(PictureView&&) noexcept = default;
PictureView& PictureView::operator=(PictureView&&) noexcept = default;

Workers* PictureView::Threads() {
  if (!workers_ && DrawingThreads() > 1) workers_ = std::make_unique<Workers>(DrawingThreads());
  return workers_.get();
}

namespace {

bool Drawable(const image::Image* p) {
  return p && p->width > 0 && p->height > 0 &&
         p->rgb.size() >= static_cast<size_t>(p->width) * p->height * 3;
}

}  // namespace

bool PictureView::CachedPyramid::Holds(ShownPicture shown) const {
  return shown.picture && state == shown.state && width == shown.picture->width &&
         height == shown.picture->height;
}

const Pyramid* PictureView::CopiesOf(ShownPicture shown) const {
  for (const CachedPyramid& c : pyramids_)
    if (c.Holds(shown)) return c.pyramid.get();
  return nullptr;
}

Pyramid* PictureView::PyramidFor(ShownPicture shown, ShownPicture other, bool current) {
  for (size_t i = 0; i < pyramids_.size(); ++i) {
    if (!pyramids_[i].Holds(shown)) continue;
    std::rotate(pyramids_.begin(), pyramids_.begin() + static_cast<ptrdiff_t>(i),
                pyramids_.begin() + static_cast<ptrdiff_t>(i) + 1);
    Pyramid* pyramid = pyramids_.front().pyramid.get();
    if (current) pyramid->AddThirds(*shown.picture, Threads());
    return pyramid;
  }
  // The current picture's and the one before it: no more are kept, and one
  // of neither goes before a new one is made.
  while (pyramids_.size() >= 2) {
    auto victim = std::find_if(pyramids_.rbegin(), pyramids_.rend(),
                               [&](const CachedPyramid& c) { return !c.Holds(other); });
    if (victim == pyramids_.rend()) break;
    pyramids_.erase(std::next(victim).base());
  }
  try {
    pyramids_.insert(pyramids_.begin(),
                     CachedPyramid{shown.state, shown.picture->width, shown.picture->height,
                                   std::make_unique<Pyramid>(*shown.picture, Threads(), current)});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return pyramids_.front().pyramid.get();
}

void PictureView::ForgetDrawn() {
  for (auto& [key, tile] : tiles_) spare_.push_back(std::move(tile.pixels));
  tiles_.clear();
}

void PictureView::Draw(const Surface& target, ShownPicture current, ShownPicture before) {
  // The tiles of another zoom are of no use.
  if (scale_ != tilesScale_) {
    ForgetDrawn();
    tilesScale_ = scale_;
  }
  ++frame_;
  const LONG width = target.width, height = target.height;
  const LONG ox = Origin(x_), oy = Origin(y_);

  // Each part of the view: its picture, the copy it draws from, the tiles
  // it needs (a grid of them, row by row).
  struct Part {
    ShownPicture shown;
    LONG from = 0, to = 0;  // view columns
    const Pyramid* copies = nullptr;
    Source source;
    int pixelsX = 0, pixelsY = 0;
    double factor = 1;            // picture pixels a copy pixel
    LONG shownX = 0, shownY = 0;  // screen pixels the picture spans
    LONG tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
    std::vector<DrawnTile*> grid;
    AxisTaps cols, rows;  // from the first tile's corner on
  };
  std::vector<Part> parts;
  const bool split = before.picture && comparing_ && !holding_;
  const LONG divider = std::clamp<LONG>(DividerX(), 0, width);
  if (!before.picture || !(comparing_ || holding_)) {
    parts.push_back({current, 0, width});
  } else if (holding_) {
    parts.push_back({before, 0, width});
  } else {
    parts.push_back({before, 0, divider});
    parts.push_back({current, divider, width});
  }

  // Shrunk, each part draws from the smallest reduced copy at least as
  // large as the view shows it (or the smallest there is), and at Fit from
  // the copy of that size; above 2/3, from the picture. Only the current
  // picture's copies have every series: the others' thirds go. The copies
  // are made or changed before any part takes one.
  for (CachedPyramid& c : pyramids_)
    if (!c.Holds(current)) c.pyramid->DropThirds();
  if (scale_ <= kLargestCopy * (1 + 1e-9)) {
    for (const bool currentOnes : {true, false}) {
      for (Part& part : parts) {
        const bool isCurrent =
            part.shown.picture == current.picture && part.shown.state == current.state;
        if (isCurrent != currentOnes || !Drawable(part.shown.picture)) continue;
        Pyramid* pyramid = PyramidFor(part.shown, isCurrent ? before : current, isCurrent);
        part.copies = pyramid;
        if (!pyramid || !isCurrent || !fit_) continue;
        const ReducedLevel* larger = pyramid->For(scale_);
        if (!larger || std::abs(larger->factor * scale_ - 1) > 1e-9)
          pyramid->MakeFitCopy(*part.shown.picture, scale_, Threads());
      }
    }
  }

  std::vector<std::pair<Part*, DrawnTile*>> missing;
  std::vector<std::pair<LONG, LONG>> missingAt;
  for (Part& part : parts) {
    const image::Image* p = part.shown.picture;
    if (!Drawable(p)) continue;
    const ReducedLevel* copy = nullptr;
    if (part.copies) {
      copy = fit_ ? part.copies->FitCopy(scale_) : nullptr;
      if (!copy) copy = part.copies->For(scale_);
    }
    if (!copy) {
      part.source = {p->rgb.data(), p->alpha.empty() ? nullptr : p->alpha.data(), p->width, false};
      part.pixelsX = p->width;
      part.pixelsY = p->height;
    } else {
      part.source = {copy->rgb.data(), copy->alpha.empty() ? nullptr : copy->alpha.data(),
                     copy->width, true};
      part.pixelsX = copy->width;
      part.pixelsY = copy->height;
    }
    part.factor = copy ? copy->factor : 1;
    // Its own size sets where it ends; the picture before shows at the
    // same place and zoom as the current one.
    part.shownX = ShownLength(p->width, scale_);
    part.shownY = ShownLength(p->height, scale_);
    const LONG x0 = std::max<LONG>(part.from - ox, 0), x1 = std::min(part.to - ox, part.shownX);
    const LONG y0 = std::max<LONG>(-oy, 0), y1 = std::min(height - oy, part.shownY);
    if (x1 <= x0 || y1 <= y0) continue;
    part.tx0 = x0 / kTile;
    part.tx1 = (x1 - 1) / kTile + 1;
    part.ty0 = y0 / kTile;
    part.ty1 = (y1 - 1) / kTile + 1;
    for (LONG ty = part.ty0; ty < part.ty1; ++ty) {
      for (LONG tx = part.tx0; tx < part.tx1; ++tx) {
        DrawnTile& tile = tiles_[{part.shown.state, tx, ty}];
        tile.used = frame_;
        if (tile.pixels.empty()) {
          tile.width = std::min(kTile, part.shownX - tx * kTile);
          tile.height = std::min(kTile, part.shownY - ty * kTile);
          // The memory of tiles let go serves again, whole tiles' worth.
          if (spare_.empty()) {
            tile.pixels.resize(static_cast<size_t>(kTile) * kTile * 3);
          } else {
            tile.pixels = std::move(spare_.back());
            spare_.pop_back();
          }
          missing.emplace_back(&part, &tile);
          missingAt.emplace_back(tx, ty);
        }
        part.grid.push_back(&tile);
      }
    }
    // Where each place takes its pixels from, for the tiles to draw.
    if (!missing.empty() && missing.back().first == &part) {
      // A copy shown at its own size is copied, not averaged.
      double scale = scale_ * part.factor;
      if (std::abs(scale - 1) < 1e-9) scale = 1;
      part.cols = TapsFor(part.tx0 * kTile, std::min(part.tx1 * kTile, part.shownX), 0, part.shownX,
                          scale, part.pixelsX, p->width / part.factor);
      part.rows = TapsFor(part.ty0 * kTile, std::min(part.ty1 * kTile, part.shownY), 0, part.shownY,
                          scale, part.pixelsY, p->height / part.factor);
    }
  }

  // The tiles not drawn before, side by side on the threads.
  const std::function<void(size_t)> render = [&](size_t i) {
    const Part& part = *missing[i].first;
    DrawnTile& tile = *missing[i].second;
    const auto [tx, ty] = missingAt[i];
    const AxisTaps& cols = part.cols;
    const AxisTaps& rows = part.rows;
    const size_t from = static_cast<size_t>((tx - part.tx0) * kTile);
    if (!part.source.alpha && !(cols.single && rows.single) &&
        AveragedTile(tile.pixels.data(), part.source, part.pixelsX, part.pixelsY, cols, from,
                     tile.width, rows, static_cast<size_t>((ty - part.ty0) * kTile), tile.height))
      return;
    std::vector<uint32_t> sums(static_cast<size_t>(tile.width) * 4);
    const size_t stride = static_cast<size_t>(tile.width) * 3;
    for (LONG r = 0; r < tile.height; ++r) {
      uint8_t* out = tile.pixels.data() + r * stride;
      const LONG x = tx * kTile, y = ty * kTile + r;
      const size_t at = static_cast<size_t>((ty - part.ty0) * kTile + r);
      if (cols.single && rows.single) {
        // Enlarged, a row like the one above (on the same row of the
        // checkerboard) is copied.
        if (r > 0 && rows.first[at] == rows.first[at - 1] &&
            (!part.source.alpha || y / kCheckerSize == (y - 1) / kCheckerSize)) {
          std::copy_n(out - stride, stride, out);
          continue;
        }
        NearestRow(out, part.source, rows.first[at], cols, from, tile.width, x, y);
      } else if (part.source.alpha) {
        AveragedRow<true>(out, part.source, rows, at, cols, from, tile.width, sums, x, y);
      } else {
        AveragedRow<false>(out, part.source, rows, at, cols, from, tile.width, sums, x, y);
      }
    }
  };
  try {
    Workers* threads = missing.size() > 1 ? Threads() : nullptr;
    if (threads) {
      threads->Run(missing.size(), render);
    } else {
      for (size_t i = 0; i < missing.size(); ++i) render(i);
    }
  } catch (...) {
    ForgetDrawn();  // none half drawn is kept
    throw;
  }

  // The tiles' rows into the view, the backdrop around them.
  for (LONG y = 0; y < height; ++y) {
    const std::span<uint8_t> row = target.row(height - 1 - y);
    if (row.size() < static_cast<size_t>(width) * 3) continue;
    for (const Part& part : parts) {
      const LONG py = y - oy;
      if (part.grid.empty() || py < part.ty0 * kTile ||
          py >= std::min(part.ty1 * kTile, part.shownY)) {
        FillGrey(row, part.from, part.to, kBackdropGrey);
        continue;
      }
      const LONG begin = std::max(part.from, ox), end = std::min(part.to, ox + part.shownX);
      FillGrey(row, part.from, begin, kBackdropGrey);
      FillGrey(row, std::max(end, part.from), part.to, kBackdropGrey);
      const LONG ty = py / kTile, r = py - ty * kTile;
      for (LONG x = begin; x < end;) {
        const LONG px = x - ox, tx = px / kTile;
        const DrawnTile& tile = *part.grid[static_cast<size_t>(
            (ty - part.ty0) * (part.tx1 - part.tx0) + tx - part.tx0)];
        const LONG n = std::min(end - x, tile.width - (px - tx * kTile));
        std::copy_n(
            tile.pixels.data() + (static_cast<size_t>(r) * tile.width + (px - tx * kTile)) * 3,
            n * 3, row.data() + static_cast<size_t>(x) * 3);
        x += n;
      }
    }
    if (split) {
      // A light line with a dark one on each side, over both pictures.
      for (LONG x = divider - kDividerWidth / 2; x <= divider + kDividerWidth / 2; ++x) {
        if (x >= 0 && x < width) FillGrey(row, x, x + 1, x == divider ? 255 : 0);
      }
    }
  }

  // Kept: two views' worth for each of the two pictures, those drawn
  // longest ago going first; one view's worth of memory is kept for new ones.
  const size_t view = static_cast<size_t>((width / kTile + 2) * (height / kTile + 2));
  const size_t keep = std::max<size_t>(64, 4 * view);
  if (tiles_.size() > keep) {
    std::vector<std::pair<uint64_t, std::tuple<uint64_t, LONG, LONG>>> byUse;
    for (const auto& [key, tile] : tiles_)
      if (tile.used != frame_) byUse.emplace_back(tile.used, key);
    std::sort(byUse.begin(), byUse.end());
    for (size_t i = 0; i < byUse.size() && tiles_.size() > keep; ++i) {
      const auto it = tiles_.find(byUse[i].second);
      spare_.push_back(std::move(it->second.pixels));
      tiles_.erase(it);
    }
  }
  if (spare_.size() > view) spare_.resize(view);
}

}  // namespace quvo::host
