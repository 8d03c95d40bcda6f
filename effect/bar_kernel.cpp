// The bar pattern, fast: for every pixel the bytes of the reference in
// pattern.cpp, at a small share of its cost.
//
// Each pixel's bytes depend only on the single-precision distance d, and d on
// the single-precision angle phi before it. Both are computed here in double
// precision, a vector of pixels at a time, with a bound on the error; a pixel
// whose rounding the bound cannot settle is computed the reference's way.
#include <cpuid.h>
#include <immintrin.h>
#include <math.h>
#include <stdint.h>

#include <atomic>

#include "plugin.h"

// The vectors never cross a call boundary: every helper is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Why the bounds hold (u = 2^-53; x = col, y = row, r^2 = x^2 + y^2):
constexpr double kU = 0x1p-53;

// phi. a = atan2(y, x) by octant: atan(y/x) below pi/8, pi/4 - atan((x-y)/(x+y))
//   up to 3pi/8, pi/2 - atan(x/y) above, so that |t| <= tan(pi/8) + 1e-4.
constexpr double kTanPiOver8 = 0.41421356237309503;
//   The quotient t = num r^2 / (den r^2), whose division also gives 1/r^2, is
//   within 3u relative; the polynomial is within 2^-56.9 of atan relative
//   (atan(t) = t + t s Q(s), s = t^2, |t| <= 0.4143: a Chebyshev fit, these
//   coefficients of Q) and its evaluation within 0.4u of t;
constexpr double kAtan[] = {
    -0.3333333333333333,   0.19999999999995505, -0.1428571428466294,  0.1111111101496664,
    -0.09090904566354399,  0.07692182917461161, -0.06664507597561675, 0.05858115476299884,
    -0.050852748016420944, 0.03922660551087136, -0.01917070039374299,
};
//   the final sum (with pi/4 or pi/2 rounded to double, 0.55u) within u of a.
constexpr double kPiOver4 = 0x1.921fb54442d18p-1;
constexpr double kPiOver2 = 0x1.921fb54442d18p+0;
//   So a is within 4.7u of atan2 relative below pi/8 and within 4u absolute,
//   10.2u relative, above. The reference's extended arc tangent adds 2^-62
//   relative, and forming a +- 16u a rounds by u: when both round to the same
//   float, that float is the reference's phi.
constexpr double kPhiDoubt = 16 * kU;

// theta. The reference's theta is base - phi + tau, where tau, its rounding to
//   double, is at most ulp(8)/2 + 2^-61 = 4.01u. With eps = phi - a (exact:
//   the two are within a factor of two), theta = beta - atan2(y, x) where
//   beta = base - eps + (a - atan2) + tau; taking beta as base - eps misses by
//   at most 16u a + 4.01u <= 29.2u.

// d. With cos phi = x/r and sin phi = y/r, x cos theta = x P / r and
//   y sin theta = y Q / r, where P = x cos beta + y sin beta and
//   Q = x sin beta - y cos beta. They are formed as cos eps A + sin eps B and
//   cos eps B - sin eps A, with A = x cos base + y sin base and
//   B = x sin base - y cos base (the base's cosine and sine once per render,
//   from the extended base: within u + 2^-62), cos eps = 1 - eps^2/2 and
//   sin eps = eps (|eps| <= 2^-24: remainders below 2^-74). P and Q move by
//   at most x + y times the miss in beta, and A, B and their combinations
//   round by 4u (x + y) in all, so P and Q lie within
//   (x + y) 34.2u <= sqrt(2) r 36.3u of the reference's r cos theta and
//   r sin theta (|P|, |Q| <= r). So T = ((xP)^2 + (yQ)^2) / r^2, the reference's sum
//   before its rounding, is computed within 2 sqrt(2) r^2 36.3u (1.001)
//   = 103u r^2 plus 9u T for the roundings of the products, squares, sum and
//   1/r^2. The reference's own sum differs from the true one by u T
//   (rounding to double) + r^2 2^-61 (its cosine and sine, 2^-62 each), and
//   its square root by 2^-64 relative (2^-63 in T); forming T +- the doubt
//   rounds by u. All told the reference's sum lies within 128u r^2 + 16u T
//   of T.
constexpr double kSquareDoubt = 128 * kU;
constexpr double kSumDoubt = 16 * kU;
//   d rounds to a float f exactly when that whole interval lies strictly
//   between the squares of the midpoints on either side of f, which are exact
//   in double.

// The bytes. v = d folded into [0, s] is exact in double: d - 2s n is a
//   multiple of d's last bit no larger than d. n, the quotient rounded to
//   nearest, can be one off only where d / 2s lies within 2u of a half,
//   and d's last bit is far coarser than that, so there v = s exactly
//   either way. p = v times c/s rounded, plus 2^-41, lies within
//   3u 252 < 2^-44 of v c / s + 2^-41. Once v c / s >= 1/2, v c is a
//   multiple of 2^-31, so a v c / s that is not a whole number lies 2^-38
//   or more from one: truncating p gives the floor of v c / s (below 1/2,
//   both give 0).
constexpr double kNudge = 0x1p-41;
//   So does the reference, except where v c / s is a whole number n and its
//   extended roundings of n/c and of the product with c land below n. That
//   depends on n and c alone; for a colour where some n does so, every whole
//   product is shaded the reference's way.

// Every bound holds whether or not a product and a sum are fused.

// A render's parameters, and its base angle's cosine and sine, worked out
// once.
struct Bars : BarParameters {
  double cosBase;
  double sinBase;
};

#define QUVO_INLINE_128 __attribute__((always_inline)) static inline

// Two pixels at a time, in the 128-bit vectors every processor of this
// target has. Conversions go through intrinsics: a generic vector of two
// floats would live in MMX registers here.
struct Vectors128 {
  static constexpr LONG kLanes = 2;
  static constexpr LONG kStoreBytes = 8;
  typedef double VD __attribute__((vector_size(16)));
  typedef int64_t VM __attribute__((vector_size(16)));
  QUVO_INLINE_128 VD Splat(double v) { return VD{v, v}; }
  QUVO_INLINE_128 VD Columns(double x0) { return VD{x0, x0 + 1}; }
  QUVO_INLINE_128 __m128 ToFloat(VD v) { return _mm_cvtpd_ps((__m128d)v); }
  QUVO_INLINE_128 VD Widen(__m128 f) { return (VD)_mm_cvtps_pd(f); }
  QUVO_INLINE_128 __m128i Truncate(VD v) { return _mm_cvttpd_epi32((__m128d)v); }
  QUVO_INLINE_128 VD FromInt(__m128i i) { return (VD)_mm_cvtepi32_pd(i); }
  QUVO_INLINE_128 VD Sqrt(VD v) { return (VD)_mm_sqrt_pd((__m128d)v); }
  QUVO_INLINE_128 int Bits(VM m) { return _mm_movemask_pd((__m128d)m); }
  QUVO_INLINE_128 VD MulAdd(VD a, VD b, VD c) { return a * b + c; }
  QUVO_INLINE_128 VD MulSub(VD a, VD b, VD c) { return a * b - c; }
  // Two pixels (blue | green << 8 | red << 16) as six bytes, and two more.
  QUVO_INLINE_128 void StorePixels(BYTE* p, __m128i pixels) {
    const __m128i first = _mm_and_si128(pixels, _mm_set_epi32(0, 0, 0, 0xFFFFFF));
    const __m128i second =
        _mm_and_si128(_mm_srli_epi64(pixels, 8), _mm_set_epi32(0, 0, -1, ~0xFFFFFF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_or_si128(first, second));
  }
};

#define QUVO_INLINE_256 __attribute__((target("avx2,fma"))) static inline

// Four pixels at a time, where the processor has 256-bit vectors and fused
// multiply-adds.
struct Vectors256 {
  static constexpr LONG kLanes = 4;
  static constexpr LONG kStoreBytes = 16;
  typedef double VD __attribute__((vector_size(32)));
  typedef int64_t VM __attribute__((vector_size(32)));
  QUVO_INLINE_256 VD Splat(double v) { return VD{v, v, v, v}; }
  QUVO_INLINE_256 VD Columns(double x0) { return VD{x0, x0 + 1, x0 + 2, x0 + 3}; }
  QUVO_INLINE_256 __m128 ToFloat(VD v) { return _mm256_cvtpd_ps((__m256d)v); }
  QUVO_INLINE_256 VD Widen(__m128 f) { return (VD)_mm256_cvtps_pd(f); }
  QUVO_INLINE_256 __m128i Truncate(VD v) { return _mm256_cvttpd_epi32((__m256d)v); }
  QUVO_INLINE_256 VD FromInt(__m128i i) { return (VD)_mm256_cvtepi32_pd(i); }
  QUVO_INLINE_256 VD Sqrt(VD v) { return (VD)_mm256_sqrt_pd((__m256d)v); }
  QUVO_INLINE_256 int Bits(VM m) { return _mm256_movemask_pd((__m256d)m); }
  QUVO_INLINE_256 VD MulAdd(VD a, VD b, VD c) {
    return (VD)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
  }
  QUVO_INLINE_256 VD MulSub(VD a, VD b, VD c) {
    return (VD)_mm256_fmsub_pd((__m256d)a, (__m256d)b, (__m256d)c);
  }
  // Four pixels (blue | green << 8 | red << 16) as twelve bytes, and four
  // more.
  QUVO_INLINE_256 void StorePixels(BYTE* p, __m128i pixels) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(pixels, order));
  }
};

template <class VD>
__attribute__((always_inline)) inline VD Abs(VD v) {
  using VM = decltype(v < v);
  return (VD)((VM)v & ~(VM)(-VD{}));
}

// Bitwise, so that a mask is never compared again.
template <class VD, class VM>
__attribute__((always_inline)) inline VD Select(VM mask, VD yes, VD no) {
  return (VD)(((VM)yes & mask) | ((VM)no & ~mask));
}

// Whether the reference's k x c, for a v c / s that is a whole number n,
// can come out below n: k = v/s = n/c rounds to extended precision, and so
// does its product with c. That depends on n and c alone; each colour is
// worked out once, on first use.
bool CanRoundBelowWhole(LONG colour) {
  if (colour <= 0) return false;
  if (colour > 255) return true;
  static std::atomic<uint8_t> known[256];  // 0 not yet known, 1 no, 2 yes
  uint8_t answer = known[colour].load(std::memory_order_relaxed);
  if (answer == 0) {
    answer = 1;
    for (LONG n = 1; n <= colour; ++n) {
      const long double k = static_cast<long double>(n) / static_cast<long double>(colour);
      if (static_cast<LONG>(k * colour) != n) answer = 2;
    }
    known[colour].store(answer, std::memory_order_relaxed);
  }
  return answer == 2;
}

// Pixels per pass; the scratch of one row's passes lives on the stack.
constexpr LONG kChunk = 128;

template <class V>
__attribute__((always_inline)) inline V Load(const double* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
__attribute__((always_inline)) inline void Store(double* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// The bytes of a run of distances, into `out`; with kWatch, also the lanes
// whose v c / s is a whole number for a watched colour.
template <class W, bool kWatch>
__attribute__((always_inline)) inline void ShadeRun(const double* distanceOf, LONG count, LONG room,
                                                    typename W::VD period,
                                                    typename W::VD inversePeriod,
                                                    const typename W::VD scale[3],
                                                    const typename W::VM watch[3], BYTE* out,
                                                    int16_t* wholeOf) {
  using VD = typename W::VD;
  using VM = typename W::VM;
  constexpr LONG kLanes = W::kLanes;
  // Adding and taking away 1.5 x 2^52 rounds to a whole number.
  const VD magic = W::Splat(0x1.8p52);
  const VD nudgeDown = W::Splat(kNudge - 0.5);
  for (LONG i = 0; i < count; i += kLanes) {
    const VD d = Load<VD>(distanceOf + i);
    // d modulo twice the spacing, folded: its distance from the nearest
    // multiple of the period.
    const VD n = (d * inversePeriod + magic) - magic;
    const VD v = Abs(W::MulAdd(-period, n, d));
    // Each byte is the floor of p = v c/s + nudge: p - 1/2 rounded.
    VD byte[3];
    VM exact = v != v;
    for (int c = 0; c < 3; ++c) {
      const VD below = W::MulAdd(v, scale[c], nudgeDown);
      byte[c] = (below + magic) - magic;
      if (kWatch) exact |= ((below - byte[c]) + 0.5 < 2 * kNudge) & watch[c];
    }
    // The pixel, blue | green << 8 | red << 16: its bytes in memory order.
    const __m128i pixel = W::Truncate(
        W::MulAdd(byte[0], W::Splat(65536.0), W::MulAdd(byte[1], W::Splat(256.0), byte[2])));
    wholeOf[i / kLanes] = kWatch ? static_cast<int16_t>(W::Bits(exact)) : 0;
    if (3 * i + W::kStoreBytes <= 3 * room) {
      W::StorePixels(out + 3 * i, pixel);
    } else {
      alignas(16) int32_t last[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), pixel);
      for (LONG lane = 0; lane < kLanes && i + lane < count; ++lane) {
        __builtin_memcpy(out + 3 * (i + lane), last + lane, 3);
      }
    }
  }
}

// One row of the region, in passes over a chunk of pixels (the angle, then
// the distance, then the bytes), each a short loop over vectors whose
// iterations the processor can overlap. Returns the pixels that took the
// reference's way.
template <class W>
__attribute__((always_inline)) inline LONG RenderRow(const Bars& bars, LONG row, LONG firstCol,
                                                     LONG width, BYTE* out) {
  using VD = typename W::VD;
  using VM = typename W::VM;
  constexpr LONG kLanes = W::kLanes;
  const VD y = W::Splat(row);
  const VD period = W::Splat(2.0 * bars.spacing);
  const VD inversePeriod = W::Splat(1.0 / (2.0 * bars.spacing));
  const VD one = W::Splat(1.0);
  const VD zero = W::Splat(0.0);
  const __m128i oneBit = _mm_set1_epi32(1);
  LONG fallbacks = 0;

  alignas(32) double tOf[kChunk];
  alignas(32) double signOf[kChunk];  // of the arc tangent in the angle
  alignas(32) double baseOf[kChunk];  // 0, pi/4 or pi/2: where the octant starts
  alignas(32) double r2Of[kChunk];
  alignas(32) double epsOf[kChunk];
  alignas(32) double inverseR2Of[kChunk];
  alignas(32) double distanceOf[kChunk];
  alignas(32) double settledOf[kChunk];  // all ones where phi is settled
  // Per vector, the lanes the reference must do, or shade.
  int16_t unsettledOf[kChunk / kLanes];
  int16_t wholeOf[kChunk / kLanes];
  const LONG colour[3] = {bars.red, bars.green, bars.blue};
  VM watch[3];
  VD scale[3];
  bool watching = false;
  for (int c = 0; c < 3; ++c) {
    const bool drops = CanRoundBelowWhole(colour[c]);
    watching |= drops;
    watch[c] = drops ? one == one : one != one;
    scale[c] = W::Splat(static_cast<double>(colour[c]) / bars.spacing);
  }

  for (LONG start = 0; start < width; start += kChunk) {
    const LONG count = width - start < kChunk ? width - start : kChunk;
    const double x0 = static_cast<double>(firstCol) + start;

    // The octant and the quotient; one division serves the arc tangent and,
    // for the distance, 1/r^2.
    VD x = W::Columns(x0);
    const VD step = W::Splat(kLanes);
    for (LONG i = 0; i < count; i += kLanes, x += step) {
      const VM low = y <= x * kTanPiOver8;
      const VM high = x <= y * kTanPiOver8;
      const VD num = Select(low, y, Select(high, x, x - y));
      const VD den = Select(low, x, Select(high, y, x + y));
      const VD r2 = W::MulAdd(x, x, y * y);
      const VD inverse = one / (den * r2);
      Store(tOf + i, (num * r2) * inverse);
      Store(inverseR2Of + i, den * inverse);
      Store(r2Of + i, r2);
      Store(signOf + i, Select(low, one, -one));
      Store(baseOf + i, Select(low, zero, Select(high, W::Splat(kPiOver2), W::Splat(kPiOver4))));
    }

    // The angle, and how far its float lies from it.
    for (LONG i = 0; i < count; i += kLanes) {
      const VD t = Load<VD>(tOf + i);
      const VD s = t * t;
      const VD s2 = s * s;
      const VD s4 = s2 * s2;
      const VD q01 = W::MulAdd(W::Splat(kAtan[1]), s, W::Splat(kAtan[0]));
      const VD q23 = W::MulAdd(W::Splat(kAtan[3]), s, W::Splat(kAtan[2]));
      const VD q45 = W::MulAdd(W::Splat(kAtan[5]), s, W::Splat(kAtan[4]));
      const VD q67 = W::MulAdd(W::Splat(kAtan[7]), s, W::Splat(kAtan[6]));
      const VD q89 = W::MulAdd(W::Splat(kAtan[9]), s, W::Splat(kAtan[8]));
      const VD q03 = W::MulAdd(q23, s2, q01);
      const VD q47 = W::MulAdd(q67, s2, q45);
      const VD q8a = W::MulAdd(W::Splat(kAtan[10]), s2, q89);
      const VD q = W::MulAdd(q8a, s4 * s4, W::MulAdd(q47, s4, q03));
      const VD at = W::MulAdd(t, s * q, t);
      const VD a = W::MulAdd(Load<VD>(signOf + i), at, Load<VD>(baseOf + i));

      const VD phiDoubt = a * kPhiDoubt;
      const VD phi = W::Widen(W::ToFloat(a));
      const VM phiSettled =
          (W::Widen(W::ToFloat(a - phiDoubt)) == phi) & (W::Widen(W::ToFloat(a + phiDoubt)) == phi);
      Store(epsOf + i, phi - a);
      Store(settledOf + i, (VD)phiSettled);
    }

    // The distance, rounded to single precision where the bound settles it.
    const VD cosBase = W::Splat(bars.cosBase);
    const VD sinBase = W::Splat(bars.sinBase);
    const VD ySinBase = y * sinBase;
    const VD yCosBase = y * cosBase;
    x = W::Columns(x0);
    for (LONG i = 0; i < count; i += kLanes, x += step) {
      const VD eps = Load<VD>(epsOf + i);
      // P = x cos beta + y sin beta and Q = x sin beta - y cos beta, with
      // beta = base - eps: cos eps A + sin eps B and cos eps B - sin eps A.
      const VD cosEps = W::MulAdd(eps * -0.5, eps, one);
      const VD a = W::MulAdd(x, cosBase, ySinBase);
      const VD b = W::MulSub(x, sinBase, yCosBase);
      const VD xp = x * W::MulAdd(cosEps, a, eps * b);
      const VD yq = y * W::MulSub(cosEps, b, eps * a);
      const VD r2 = Load<VD>(r2Of + i);
      const VD sum = W::MulAdd(xp, xp, yq * yq) * Load<VD>(inverseR2Of + i);
      const __m128 dSingle = W::ToFloat(W::Sqrt(sum));

      // The midpoints beside the float; their squares are exact.
      const __m128i bits = _mm_castps_si128(dSingle);
      const VD d = W::Widen(dSingle);
      const VD up = (d + W::Widen(_mm_castsi128_ps(_mm_add_epi32(bits, oneBit)))) * 0.5;
      const VD down = (d + W::Widen(_mm_castsi128_ps(_mm_sub_epi32(bits, oneBit)))) * 0.5;
      const VD doubt = W::MulAdd(r2, W::Splat(kSquareDoubt), sum * kSumDoubt);
      const VM settled =
          (down * down < sum - doubt) & (sum + doubt < up * up) & (VM)Load<VD>(settledOf + i);
      Store(distanceOf + i, d);
      unsettledOf[i / kLanes] = static_cast<int16_t>(W::Bits(~settled));
    }

    // The bytes: v c / s, nudged up past its own error, truncated. Only a
    // colour the reference can round below a whole number needs watching.
    // Each vector's store runs a few bytes into the next pixels, written
    // after it; only where the row ends too soon does it keep to its own.
    const LONG room = width - start;
    if (watching) {
      ShadeRun<W, true>(distanceOf, count, room, period, inversePeriod, scale, watch,
                        out + 3 * start, wholeOf);
    } else {
      ShadeRun<W, false>(distanceOf, count, room, period, inversePeriod, scale, watch,
                         out + 3 * start, wholeOf);
    }

    BYTE* chunkOut = out + 3 * start;
    // The pixels the bounds could not settle, the reference's way.
    for (LONG vector = 0; vector * kLanes < count; ++vector) {
      if (!(unsettledOf[vector] | wholeOf[vector])) continue;
      for (LONG lane = 0; lane < kLanes; ++lane) {
        const LONG i = vector * kLanes + lane;
        if (i >= count) break;
        BYTE* pixel = chunkOut + 3 * i;
        if (unsettledOf[vector] >> lane & 1) {
          ComputeBarPixel(row, firstCol + start + i, bars.angle, bars.red, bars.green, bars.blue,
                          bars.spacing, pixel);
        } else if (wholeOf[vector] >> lane & 1) {
          ShadeBarPixel(static_cast<float>(distanceOf[i]), bars.red, bars.green, bars.blue,
                        bars.spacing, pixel);
        } else {
          continue;
        }
        ++fallbacks;
      }
    }
  }
  return fallbacks;
}

// A region row by row, the per-render constants worked out once.
template <class W>
__attribute__((always_inline)) inline LONG RenderRegion(const BarParameters& parameters,
                                                        const BarRegion& region, BYTE* out,
                                                        PFN_BEFOREROW beforeRow, void* context) {
  const long double base = ComputeBarAngleBase(parameters.angle);
  const Bars bars{parameters, static_cast<double>(cosl(base)), static_cast<double>(sinl(base))};
  LONG fallbacks = 0;
  const size_t rowBytes = static_cast<size_t>(region.width) * 3u;
  // The bytes are packed as whole numbers 0 to 255; colours outside that
  // (never a slider's) are left to the reference.
  const bool packable = bars.red >= 0 && bars.red <= 255 && bars.green >= 0 && bars.green <= 255 &&
                        bars.blue >= 0 && bars.blue <= 255;
  for (LONG row = 0; row < region.height; ++row, out += rowBytes) {
    if (beforeRow) beforeRow(row, context);
    const LONG planeRow = region.firstRow + row;
    if (packable) {
      fallbacks += RenderRow<W>(bars, planeRow, region.firstCol, region.width, out);
      continue;
    }
    for (LONG col = 0; col < region.width; ++col) {
      ComputeBarPixel(planeRow, region.firstCol + col, bars.angle, bars.red, bars.green, bars.blue,
                      bars.spacing, out + 3 * col);
    }
    fallbacks += region.width;
  }
  return fallbacks;
}

// Whether the processor and the system give us 256-bit vectors with fused
// multiply-adds: AVX2 and FMA, and the YMM state saved by the system (XCR0
// bits 1 and 2).
bool Detect256BitVectors() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
  unsigned xcr0Low, xcr0High;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6u) != 6u) return false;
  const unsigned ecx1 = ecx;
  const bool fma = (ecx1 & bit_FMA) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return fma && (ebx & bit_AVX2) != 0;
}

// The 256-bit form in a function of its own: only this one is compiled for
// those instructions, with every helper inlined into it.
__attribute__((target("avx2,fma"), flatten)) LONG RenderRegionWith256(const BarParameters& bars,
                                                                      const BarRegion& region,
                                                                      BYTE* out,
                                                                      PFN_BEFOREROW beforeRow,
                                                                      void* context) {
  return RenderRegion<Vectors256>(bars, region, out, beforeRow, context);
}

}  // namespace

// The same arithmetic in both: only the width of the vectors differs, so
// the bytes do not.
LONG RenderBarsRegion128(const BarParameters* bars, const BarRegion* region, BYTE* out,
                         PFN_BEFOREROW beforeRow, void* context) {
  return RenderRegion<Vectors128>(*bars, *region, out, beforeRow, context);
}

LONG RenderBarsRegion256(const BarParameters* bars, const BarRegion* region, BYTE* out,
                         PFN_BEFOREROW beforeRow, void* context) {
  return RenderRegionWith256(*bars, *region, out, beforeRow, context);
}

LONG QueryVectorBits(void) {
  // Asked on first use, so nothing runs when the module loads; two threads
  // asking at once both find the same answer.
  static std::atomic<LONG> known{0};
  LONG bits = known.load(std::memory_order_relaxed);
  if (bits == 0) {
    bits = Detect256BitVectors() ? 256 : 128;
    known.store(bits, std::memory_order_relaxed);
  }
  return bits;
}

LONG RenderBarsRegion(const BarParameters* bars, const BarRegion* region, BYTE* out,
                      PFN_BEFOREROW beforeRow, void* context) {
  return (QueryVectorBits() == 256 ? RenderBarsRegion256 : RenderBarsRegion128)(bars, region, out,
                                                                                beforeRow, context);
}
