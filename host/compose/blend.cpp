#include "blend.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>

namespace quvo::host::compose {

namespace {

constexpr BlendModeName kNames[] = {
    {BlendMode::Normal, "normal", "Normal"},
    {BlendMode::Multiply, "multiply", "Multiply"},
    {BlendMode::Screen, "screen", "Screen"},
    {BlendMode::Overlay, "overlay", "Overlay"},
    {BlendMode::Darken, "darken", "Darken"},
    {BlendMode::Lighten, "lighten", "Lighten"},
    {BlendMode::ColourDodge, "colour-dodge", "Colour Dodge"},
    {BlendMode::ColourBurn, "colour-burn", "Colour Burn"},
    {BlendMode::HardLight, "hard-light", "Hard Light"},
    {BlendMode::SoftLight, "soft-light", "Soft Light"},
    {BlendMode::Difference, "difference", "Difference"},
    {BlendMode::Exclusion, "exclusion", "Exclusion"},
    {BlendMode::Hue, "hue", "Hue"},
    {BlendMode::Saturation, "saturation", "Saturation"},
    {BlendMode::Colour, "colour", "Colour"},
    {BlendMode::Luminosity, "luminosity", "Luminosity"},
};

// A rational number, exactly: what the separable modes give on 8-bit values
// is one, so its rounding is never a matter of a last bit.
class Exact {
 public:
  Exact(int64_t n = 0, int64_t d = 1) : n_(n), d_(d) { Reduce(); }

  friend Exact operator+(Exact a, Exact b) {
    const int64_t g = std::gcd(a.d_, b.d_);
    return Exact(Add(Mul(a.n_, b.d_ / g), Mul(b.n_, a.d_ / g)), Mul(a.d_, b.d_ / g));
  }
  friend Exact operator-(Exact a, Exact b) { return a + Exact(-b.n_, b.d_); }
  friend Exact operator*(Exact a, Exact b) {
    const int64_t g1 = std::gcd(a.n_, b.d_), g2 = std::gcd(b.n_, a.d_);
    return Exact(Mul(a.n_ / g1, b.n_ / g2), Mul(a.d_ / g2, b.d_ / g1));
  }
  friend Exact operator/(Exact a, Exact b) {
    if (b.n_ == 0) throw std::domain_error("division by zero");
    return a * (b.n_ < 0 ? Exact(-b.d_, -b.n_) : Exact(b.d_, b.n_));
  }
  friend bool operator==(Exact a, Exact b) { return a.n_ == b.n_ && a.d_ == b.d_; }
  friend bool operator<(Exact a, Exact b) { return (a - b).n_ < 0; }
  friend bool operator<=(Exact a, Exact b) { return !(b < a); }
  friend Exact abs(Exact a) { return Exact(a.n_ < 0 ? -a.n_ : a.n_, a.d_); }
  // Only of squares: elsewhere the root is irrational, and not Exact's.
  friend Exact sqrt(Exact a) {
    const int64_t n = Root(a.n_), d = Root(a.d_);
    if (n * n != a.n_ || d * d != a.d_) throw std::logic_error("an irrational square root");
    return Exact(n, d);
  }

  // Rounded half up.
  int64_t Rounded() const {
    const int64_t n = Add(Mul(n_, 2), d_), d = Mul(d_, 2);  // n_/d_ + 1/2
    return n >= 0 ? n / d : -((-n + d - 1) / d);
  }

 private:
  static int64_t Mul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("exact product");
    return r;
  }
  static int64_t Add(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("exact sum");
    return r;
  }
  static int64_t Root(int64_t v) {
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<long double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
  }
  void Reduce() {
    const int64_t g = std::gcd(n_, d_);
    if (g > 1) n_ /= g, d_ /= g;
  }
  int64_t n_, d_;
};

using std::abs;
using std::sqrt;

// The separable modes as Compositing and Blending Level 1 writes them, on
// channels from 0 to 1; T is Exact or long double.
template <class T>
T Multiply(T cb, T cs) {
  return cb * cs;
}
template <class T>
T Screen(T cb, T cs) {
  return cb + cs - cb * cs;
}
template <class T>
T HardLight(T cb, T cs) {
  const T one(1), two(2), half = one / two;
  return cs <= half ? Multiply(cb, two * cs) : Screen(cb, two * cs - one);
}
template <class T>
T SoftLight(T cb, T cs) {
  const T one(1), two(2), half = one / two, quarter = one / T(4);
  if (cs <= half) return cb - (one - two * cs) * cb * (one - cb);
  const T d = cb <= quarter ? ((T(16) * cb - T(12)) * cb + T(4)) * cb : sqrt(cb);
  return cb + (two * cs - one) * (d - cb);
}

template <class T>
T Separable(BlendMode mode, T cb, T cs) {
  const T zero(0), one(1), two(2);
  switch (mode) {
    case BlendMode::Normal:
      return cs;
    case BlendMode::Multiply:
      return Multiply(cb, cs);
    case BlendMode::Screen:
      return Screen(cb, cs);
    case BlendMode::Overlay:
      return HardLight(cs, cb);
    case BlendMode::Darken:
      return std::min(cb, cs);
    case BlendMode::Lighten:
      return std::max(cb, cs);
    case BlendMode::ColourDodge:
      if (cb == zero) return zero;
      if (cs == one) return one;
      return std::min(one, cb / (one - cs));
    case BlendMode::ColourBurn:
      if (cb == one) return one;
      if (cs == zero) return zero;
      return one - std::min(one, (one - cb) / cs);
    case BlendMode::HardLight:
      return HardLight(cb, cs);
    case BlendMode::SoftLight:
      return SoftLight(cb, cs);
    case BlendMode::Difference:
      return abs(cb - cs);
    case BlendMode::Exclusion:
      return cb + cs - two * cb * cs;
    default:
      throw std::logic_error("not a separable mode");
  }
}

// Soft Light takes the square root of Cb where Cs is above one half and Cb
// above one quarter: a value that is irrational (but at Cb = 1), so never a
// tie, and is worked out in extended precision.
bool Irrational(BlendMode mode, uint8_t before, uint8_t effect) {
  return mode == BlendMode::SoftLight && 2 * effect > 255 && 4 * before > 255 && before < 255;
}

long double RoundHalfUp(long double x) { return std::floor(x + 0.5L); }

// The weighted sum of before and blended, in 8-bit units, extended.
long double Weighted(long double before, long double blended, int weight) {
  return ((kFullWeight - weight) * before + weight * blended) * 255 / kFullWeight;
}

uint8_t Byte(long double x) { return static_cast<uint8_t>(std::clamp(x, 0.0L, 255.0L)); }

// The non-separable modes, on red, green, blue from 0 to 1.
using Colour = std::array<long double, 3>;

long double Lum(const Colour& c) { return 0.3L * c[0] + 0.59L * c[1] + 0.11L * c[2]; }

Colour ClipColour(Colour c) {
  const long double l = Lum(c);
  const long double n = std::min({c[0], c[1], c[2]});
  const long double x = std::max({c[0], c[1], c[2]});
  if (n < 0)
    for (long double& v : c) v = l + (v - l) * l / (l - n);
  if (x > 1)
    for (long double& v : c) v = l + (v - l) * (1 - l) / (x - l);
  return c;
}

Colour SetLum(Colour c, long double l) {
  const long double d = l - Lum(c);
  for (long double& v : c) v += d;
  return ClipColour(c);
}

long double Sat(const Colour& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

Colour SetSat(Colour c, long double s) {
  // Indices of the largest, middle and smallest channel.
  std::array<int, 3> order{0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] > c[b]; });
  long double& max = c[order[0]];
  long double& mid = c[order[1]];
  long double& min = c[order[2]];
  if (max > min) {
    mid = (mid - min) * s / (max - min);
    max = s;
  } else {
    mid = max = 0;
  }
  min = 0;
  return c;
}

Colour NonSeparable(BlendMode mode, const Colour& cb, const Colour& cs) {
  switch (mode) {
    case BlendMode::Hue:
      return SetLum(SetSat(cs, Sat(cb)), Lum(cb));
    case BlendMode::Saturation:
      return SetLum(SetSat(cb, Sat(cs)), Lum(cb));
    case BlendMode::Colour:
      return SetLum(cs, Lum(cb));
    default:
      return SetLum(cb, Lum(cs));
  }
}

Colour Unit(Rgb c) { return {c.red / 255.0L, c.green / 255.0L, c.blue / 255.0L}; }

}  // namespace

std::span<const BlendModeName> BlendModes() { return kNames; }

const BlendModeName& NameOf(BlendMode mode) { return kNames[static_cast<size_t>(mode)]; }

std::optional<BlendMode> BlendModeNamed(std::string_view name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const size_t at = lower.find("color"); at != std::string::npos)
    lower = lower.substr(0, at) + "colour" + lower.substr(at + 5);
  for (const BlendModeName& named : kNames)
    if (named.name == lower) return named.mode;
  return std::nullopt;
}

uint8_t DefinedChannel(BlendMode mode, uint8_t before, uint8_t effect, int weight) {
  if (Irrational(mode, before, effect)) {
    const long double b = Separable<long double>(mode, before / 255.0L, effect / 255.0L);
    return Byte(RoundHalfUp(Weighted(before / 255.0L, b, weight)));
  }
  const Exact cb(before, 255), cs(effect, 255);
  const Exact b = Separable(mode, cb, cs);
  const Exact x = (Exact(kFullWeight - weight) * cb + Exact(weight) * b) * Exact(255, kFullWeight);
  return static_cast<uint8_t>(x.Rounded());
}

Rgb DefinedBlend(BlendMode mode, Rgb before, Rgb effect, int weight) {
  if (IsSeparable(mode))
    return {DefinedChannel(mode, before.red, effect.red, weight),
            DefinedChannel(mode, before.green, effect.green, weight),
            DefinedChannel(mode, before.blue, effect.blue, weight)};
  const Colour cb = Unit(before);
  const Colour b = NonSeparable(mode, cb, Unit(effect));
  // The exact values are rational here too, but their denominators grow
  // past 64 bits; ties are rounded up across the last bits' error.
  auto channel = [&](int i) {
    return Byte(std::floor(Weighted(cb[i], b[i], weight) + 0.5L + 0x1p-40L));
  };
  return {channel(0), channel(1), channel(2)};
}

namespace {

// The fast path of the separable modes but Normal and Soft Light: B in
// 8-bit units is N/d with d at most 255, and a table holds it rounded up to
// 23 bits of fraction. Summed with the weights, that is high by less than
// 25 500 · 2^-23 < 1/328 of a 1/25 500 step, while the exact sum lies at
// least 1/d below any boundary it does not reach: rounding the table's sum
// gives the exact sum's rounding, ties included.
constexpr int kFraction = 23;

struct Ratio {
  int64_t n, d;
};

// B in 8-bit units for b = Cb, s = Cs, each from 0 to 255, worked out in
// whole numbers.
Ratio Closed(BlendMode mode, int64_t b, int64_t s) {
  auto hardLight = [](int64_t b, int64_t s) -> Ratio {
    if (2 * s <= 255) return {2 * b * s, 255};
    return {255 * b + 255 * (2 * s - 255) - b * (2 * s - 255), 255};
  };
  switch (mode) {
    case BlendMode::Multiply:
      return {b * s, 255};
    case BlendMode::Screen:
      return {255 * (b + s) - b * s, 255};
    case BlendMode::Overlay:
      return hardLight(s, b);
    case BlendMode::Darken:
      return {std::min(b, s), 1};
    case BlendMode::Lighten:
      return {std::max(b, s), 1};
    case BlendMode::ColourDodge:
      if (b == 0) return {0, 1};
      if (s == 255 || b >= 255 - s) return {255, 1};
      return {255 * b, 255 - s};
    case BlendMode::ColourBurn:
      if (b == 255) return {255, 1};
      if (s == 0 || 255 - b >= s) return {0, 1};
      return {255 * (s - 255 + b), s};
    case BlendMode::HardLight:
      return hardLight(b, s);
    case BlendMode::Difference:
      return {b > s ? b - s : s - b, 1};
    case BlendMode::Exclusion:
      return {255 * (b + s) - 2 * b * s, 255};
    default:
      return {s, 1};
  }
}

using Table = std::array<uint32_t, 256 * 256>;

const Table& TableOf(BlendMode mode) {
  static std::array<std::unique_ptr<Table>, 12> tables;
  static std::array<std::once_flag, 12> made;
  const size_t i = static_cast<size_t>(mode);
  std::call_once(made[i], [&] {
    auto table = std::make_unique<Table>();
    for (int64_t b = 0; b < 256; ++b)
      for (int64_t s = 0; s < 256; ++s) {
        const Ratio r = Closed(mode, b, s);
        (*table)[b << 8 | s] =
            static_cast<uint32_t>(((r.n << kFraction) + r.d - 1) / r.d);  // rounded up
      }
    tables[i] = std::move(table);
  });
  return *tables[i];
}

inline uint8_t FromTable(const Table& table, uint32_t b, uint32_t s, uint32_t weight) {
  const uint64_t sum =
      (uint64_t{kFullWeight - weight} * b << kFraction) + uint64_t{weight} * table[b << 8 | s];
  return static_cast<uint8_t>((static_cast<uint32_t>(sum >> kFraction) + kFullWeight / 2) /
                              kFullWeight);
}

inline uint8_t Normal(uint32_t b, uint32_t s, uint32_t weight) {
  return static_cast<uint8_t>(((kFullWeight - weight) * b + weight * s + kFullWeight / 2) /
                              kFullWeight);
}

// Soft Light in whole numbers where it is rational: B in 8-bit units is N
// over 255² (Cs at most one half) or over 255³ (Cb at most one quarter),
// and the weighted sum is rounded from 64-bit integers exactly.
inline uint8_t SoftLightChannel(uint32_t b, uint32_t s, uint32_t weight) {
  if (weight == 0) return static_cast<uint8_t>(b);
  if (Irrational(BlendMode::SoftLight, static_cast<uint8_t>(b), static_cast<uint8_t>(s))) {
    const long double blended =
        Separable<long double>(BlendMode::SoftLight, b / 255.0L, s / 255.0L);
    return Byte(RoundHalfUp(Weighted(b / 255.0L, blended, static_cast<int>(weight))));
  }
  const int64_t cb = b, cs = s;
  int64_t n, d;
  if (cb == 255) {  // D(1) = 1: B is Cb
    n = 255;
    d = 1;
  } else if (2 * cs <= 255) {
    n = 65025 * cb - (255 - 2 * cs) * cb * (255 - cb);
    d = 65025;
  } else {                                                     // 4·Cb <= 255
    const int64_t dn = ((16 * cb - 3060) * cb + 260100) * cb;  // D·255³
    n = cb * 16581375 + (2 * cs - 255) * (dn - 65025 * cb);
    d = 16581375;
  }
  const int64_t sum = (kFullWeight - static_cast<int64_t>(weight)) * cb * d +
                      static_cast<int64_t>(weight) * n + int64_t{kFullWeight / 2} * d;
  return static_cast<uint8_t>(sum / (int64_t{kFullWeight} * d));
}

}  // namespace

void BlendRow(BlendMode mode, int opacityPercent, const uint8_t* before, const uint8_t* effect,
              const uint8_t* coverage, uint8_t* out, size_t pixels) {
  const uint32_t opacity = static_cast<uint32_t>(opacityPercent);
  if (mode == BlendMode::Normal) {
    if (!coverage) {
      const uint32_t weight = opacity * 255;
      for (size_t i = 0; i < pixels * 3; ++i) out[i] = Normal(before[i], effect[i], weight);
      return;
    }
    for (size_t p = 0; p < pixels; ++p) {
      const uint32_t weight = opacity * coverage[p];
      for (size_t c = p * 3; c < p * 3 + 3; ++c) out[c] = Normal(before[c], effect[c], weight);
    }
    return;
  }
  if (mode == BlendMode::SoftLight) {
    for (size_t p = 0; p < pixels; ++p) {
      const uint32_t weight = opacity * (coverage ? coverage[p] : 255);
      for (size_t c = p * 3; c < p * 3 + 3; ++c)
        out[c] = SoftLightChannel(before[c], effect[c], weight);
    }
    return;
  }
  if (IsSeparable(mode)) {
    const Table& table = TableOf(mode);
    for (size_t p = 0; p < pixels; ++p) {
      const uint32_t weight = opacity * (coverage ? coverage[p] : 255);
      for (size_t c = p * 3; c < p * 3 + 3; ++c)
        out[c] = FromTable(table, before[c], effect[c], weight);
    }
    return;
  }
  for (size_t p = 0; p < pixels; ++p) {
    const int weight = static_cast<int>(opacity) * (coverage ? coverage[p] : 255);
    const uint8_t* b = before + p * 3;
    const uint8_t* s = effect + p * 3;
    if (weight == 0) {
      std::copy(b, b + 3, out + p * 3);
      continue;
    }
    const Rgb blended = DefinedBlend(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]}, weight);
    out[p * 3] = blended.red;
    out[p * 3 + 1] = blended.green;
    out[p * 3 + 2] = blended.blue;
  }
}

}  // namespace quvo::host::compose
