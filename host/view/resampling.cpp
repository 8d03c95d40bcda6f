/*
 * Turns rows of a reduced copy's red, green, blue pixels into a tile's blue, green, red ones at a
 * given zoom. TapsFor works out, for one axis, which of the copy's pixels each place in the view
 * takes and with what weights; the row functions then need one such list for columns and, when
 * averaging, one for rows. NearestRow copies a single pixel for each place, while SumPlaces and
 * AveragedRow average over both axes in integers and lay translucent results over the checker.
 * AveragedTile gives a whole tile at once when no place takes more than three pixels on either
 * axis. Nothing is kept between calls.
 */
#include "view/resampling.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quvo::host::view {

namespace {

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
  // A group of three must lie wholly within the copy, so near its end the start moves back and the
  // weights shift along. With 10 pixels and a place taking 8 and 9, `at` is 7 and the weights
  // become 0, w[0], w[1].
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
// The bits still to drop after the weights down, since kAcrossShift of the product's bits went
// when the row was averaged across.
constexpr int kDownBits = kProductBits - kAcrossShift;

// `n` values of a tile's row: the rows averaged across `h0`, `h1`, `h2`
// summed by the weights down, rounded.
void SumDown(uint8_t* out, const int16_t* h0, const int16_t* h1, const int16_t* h2, uint32_t w0,
             uint32_t w1, uint32_t w2, size_t n) {
  // Half of the last kept unit, added before the shift so that the result rounds to nearest rather
  // than down.
  constexpr int32_t kHalf = 1 << (kDownBits - 1);
  size_t k = 0;
#if defined(__SSE2__)
  // Two 16-bit weights share each 32-bit lane, w0 in the low half, to match the interleaved a and
  // b below: _mm_madd_epi16 then gives a * w0 + b * w1 in one step.
  const __m128i w01 = _mm_set1_epi32(static_cast<int32_t>(w0 | w1 << 16));
  const __m128i w2z = _mm_set1_epi32(static_cast<int32_t>(w2));
  const __m128i half = _mm_set1_epi32(kHalf), zero = _mm_setzero_si128();
  for (; k + 8 <= n; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + k));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h2 + k));
    __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w01);
    __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w01);
    // The third row is paired with zeros so that the same multiply-and-add works for it alone.
    low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), w2z));
    high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), w2z));
    low = _mm_srai_epi32(_mm_add_epi32(low, half), kDownBits);
    high = _mm_srai_epi32(_mm_add_epi32(high, half), kDownBits);
    // The two packs restore the order of the eight values and saturate to 0..255, matching the min
    // in the loop below. Just the low eight bytes are stored, so nothing past `out + k + 8` is
    // touched.
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(words, words));
  }
#endif
  // Takes the values left over from the groups of eight, or all of them without SSE2, with the
  // same rounding.
  for (; k < n; ++k) {
    const uint32_t sum = static_cast<uint32_t>(h0[k]) * w0 + static_cast<uint32_t>(h1[k]) * w1 +
                         static_cast<uint32_t>(h2[k]) * w2;
    out[k] = static_cast<uint8_t>(std::min<uint32_t>((sum + kHalf) >> kDownBits, 255));
  }
}

}  // namespace

// Lists what each place of the view in [from, to) takes along one axis, for a picture starting at
// `origin` and `shown` places long. The range is cut to where the picture is, so one wholly
// outside gives begin == end and empty lists. Entry k belongs to place begin + k, and its weights
// lie together from weightAt[k] and sum to kWeightOne.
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
      // The middle of the place, taken back to the copy: at scale 2, place 5 gives 5.5 / 2 = 2.75,
      // so pixel 2.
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
    // The stretch [a, b) of the copy that the place covers. At scale 0.4, place 1 covers 2.5 to 5:
    // pixels 2, 3 and 4, with weights of 0.2, 0.4 and 0.4 of kWeightOne.
    const double a = std::clamp(place / scale, 0.0, length);
    const double b = std::clamp((place + 1) / scale, a, length);
    // Neither is negative: truncating is rounding down.
    const int first = std::clamp(static_cast<int>(a), 0, pixels - 1);
    // b rounded up, so `last` is the last pixel touched: b = 5 ends with pixel 4, b = 5.2 with
    // pixel 5.
    const int end = static_cast<int>(b) + (static_cast<int>(b) < b ? 1 : 0);
    const int last = std::clamp(end - 1, first, pixels - 1);
    const double total = b - a;
    t.first[k] = first;
    t.weightAt[k] = static_cast<uint32_t>(t.weights.size());
    // A place wholly past `length` has both ends clamped together. It takes one pixel at full
    // weight, which also avoids dividing by zero below.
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
    // This place's weights are the last ones pushed, so the search to the end sees no others. The
    // exact sum matters: AveragedRow narrows to a byte without clamping, and a sum above
    // kWeightOne could wrap white to black.
    uint16_t& heaviest = *std::max_element(weights, t.weights.end());
    heaviest = static_cast<uint16_t>(heaviest + kWeightOne - sum);
    t.count[k] = static_cast<uint16_t>(last - first + 1);
  }
  // A copy shown at its own size is each place's one pixel.
  if (std::all_of(t.count.begin(), t.count.end(), [](uint16_t c) { return c == 1; }))
    t.single = true;
  return t;
}

// Writes `n` pixels using only `first` of each place, not the weights, so it is right for taps
// marked `single`. `from` is an index into the lists of `cols`, not a view column.
void NearestRow(uint8_t* out, const Source& s, int row, const AxisTaps& cols, size_t from, LONG n,
                LONG checkerX, LONG checkerY) {
  const uint8_t* src = s.rgb + static_cast<size_t>(row) * s.width * 3;
  const int32_t* index = cols.first.data() + from;
  uint8_t* d = out;
  // Neighbouring indexes from TapsFor differ by 0 or 1 here, so a span of n - 1 means every step
  // is 1: 4, 5, 6 spans 2, while 4, 4, 5 spans 1. Testing n first keeps index[n - 1] within the
  // list.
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
    // The checker moves on with the drawn pixel, not the copy's, so its squares keep their size
    // when one pixel fills many places.
    const uint32_t under = Checker(checkerX + k, checkerY);
    d[0] = Over(p[2], a, under, s.premultiplied);
    d[1] = Over(p[1], a, under, s.premultiplied);
    d[2] = Over(p[0], a, under, s.premultiplied);
  }
}

// Sums `n` places over both axes into `sums`, in the copy's channel order and unrounded: each row
// is averaged across, then added times its row weight. At half size a place sums four pixels, each
// at a quarter. `sums` must already have room for n times 3 values, or 4 with alpha; it isn't
// resized here.
template <bool kAlpha>
void SumPlaces(std::vector<uint32_t>& sums, const Source& s, const AxisTaps& rows, size_t at,
               const AxisTaps& cols, size_t from, LONG n) {
  constexpr int kChannels = kAlpha ? 4 : 3;
  // The rows below add to these sums, so whatever an earlier row left in the buffer must go first.
  std::fill_n(sums.begin(), static_cast<size_t>(n) * kChannels, 0u);
  const uint16_t* rowWeights = rows.weights.data() + rows.weightAt[at];
  for (int r = 0; r < rows.count[at]; ++r) {
    const uint32_t wy = rowWeights[r];
    // A barely touched row's weight can round to 0, and then it would add nothing.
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
          // Colours are averaged multiplied by their alpha, so transparent pixels lend no colour:
          // opaque red beside transparent green averages to half-opaque red with no green. Div255
          // comes before the weight, which keeps the sums within the same bounds as for a
          // premultiplied copy.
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

// Rounds the sums of SumPlaces to bytes and writes them blue first. `at` picks the place in
// `rows`, `from` the first one in `cols`; `sums` is the caller's working memory, so that one
// buffer can serve many rows.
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
        // The sums are premultiplied whichever kind the copy was, hence `true` here rather than
        // s.premultiplied.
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

// The templates' bodies are in this source file, so both forms are instantiated here for other
// files to link against.
template void SumPlaces<false>(std::vector<uint32_t>&, const Source&, const AxisTaps&, size_t,
                               const AxisTaps&, size_t, LONG);
template void SumPlaces<true>(std::vector<uint32_t>&, const Source&, const AxisTaps&, size_t,
                              const AxisTaps&, size_t, LONG);
template void AveragedRow<false>(uint8_t*, const Source&, const AxisTaps&, size_t, const AxisTaps&,
                                 size_t, LONG, std::vector<uint32_t>&, LONG, LONG);
template void AveragedRow<true>(uint8_t*, const Source&, const AxisTaps&, size_t, const AxisTaps&,
                                size_t, LONG, std::vector<uint32_t>&, LONG, LONG);

// Averages across first and down second, so a copy row shared by several tile rows is worked out
// once. It returns false before writing to `out` if either axis doesn't fit three taps, leaving
// the tile to be drawn another way. Rows are written without padding, and the copy's alpha isn't
// read.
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
  // No row has the number -1, so each slot is filled before its first use.
  int held[4] = {-1, -1, -1, -1};
  const auto rowAcross = [&](uint32_t row) -> const int16_t* {
    // Three consecutive rows always land in different slots, so the pointers handed to SumDown
    // stay good together. After rows 5, 6, 7 in slots 1, 2, 3, a place starting at row 7 finds it
    // still held and averages just 8 and 9.
    int16_t* const h = averaged.data() + (row & 3) * stride;
    if (held[row & 3] == static_cast<int>(row)) return h;
    held[row & 3] = static_cast<int>(row);
    const uint8_t* src = s.rgb + static_cast<size_t>(row) * s.width * 3;
    int16_t* d = h;
    for (const ThreeTaps& t : across) {
      const uint8_t* p = src + t.at * 3;
      const uint32_t w0 = t.weight[0], w1 = t.weight[1], w2 = t.weight[2];
      // The low bits are cut, not rounded; the one rounding is left to SumDown. Starting from p[2]
      // turns the order to blue first.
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

}  // namespace quvo::host::view
