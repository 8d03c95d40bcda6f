#include "view/renderer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <utility>

#include "threads/thread_pool.h"
#include "view/geometry.h"
#include "view/resampling.h"

namespace quvo::host::view {

namespace {

// The picture as shown is kept in squares of this many screen pixels.
constexpr LONG kTile = 128;

// The host's threads, or none where there is one core.
threads::Pool* DrawingThreads() {
  threads::Pool& pool = threads::Pool::Shared();
  return pool.Threads() > 1 ? &pool : nullptr;
}

bool Drawable(const image::Image* p) {
  return p && p->width > 0 && p->height > 0 &&
         p->rgb.size() >= static_cast<size_t>(p->width) * p->height * 3;
}

bool Same(ShownPicture a, ShownPicture b) { return a.picture == b.picture && a.state == b.state; }

void FillGrey(std::span<uint8_t> row, LONG from, LONG to, uint8_t grey) {
  if (to <= from) return;
  std::fill(row.begin() + from * 3, row.begin() + to * 3, grey);
}

}  // namespace

// A part of the view: its picture, the copy it draws from, the tiles it
// needs (a grid of them, row by row).
struct Renderer::Part {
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

// A tile not drawn before, and its place (tile column and row).
struct Renderer::Missing {
  const Part* part;
  DrawnTile* tile;
  LONG tx, ty;
};

void Renderer::Draw(const Surface& target, const Scene& scene) {
  StartFrame(scene.scale);
  std::vector<Part> parts;
  for (const Scene::Span& span : scene.spans) parts.push_back({span.shown, span.from, span.to});
  // Fading, the picture before is drawn under the current one, column for
  // column.
  const bool fading = scene.fade && parts.size() == 1 && Drawable(scene.before.picture);
  if (fading) parts.push_back({scene.before, parts[0].from, parts[0].to});
  PrepareCopies(parts, scene);
  std::vector<Missing> missing;
  for (Part& part : parts) PlaceTiles(part, scene, target.height, missing);
  DrawMissing(missing);
  if (fading) {
    ComposeFaded(target, parts, scene);
    return TrimKept(target.width, target.height);
  }
  for (LONG y = 0; y < target.height; ++y) {
    const std::span<uint8_t> row = target.row(target.height - 1 - y);
    if (row.size() < static_cast<size_t>(target.width) * 3) continue;
    ComposeRow(row.first(static_cast<size_t>(target.width) * 3), y, parts, scene);
  }
  TrimKept(target.width, target.height);
}

void Renderer::ForgetDrawn() {
  for (auto& [key, tile] : tiles_) spare_.push_back(std::move(tile.pixels));
  tiles_.clear();
}

// The tiles of another zoom are of no use.
void Renderer::StartFrame(double scale) {
  if (scale != tilesScale_) {
    ForgetDrawn();
    tilesScale_ = scale;
  }
  ++frame_;
}

// Shrunk, each part draws from the smallest reduced copy at least as large
// as the view shows it (or the smallest there is), and at Fit from the copy
// of that size; above 2/3, from the picture. Only the current picture's
// copies have every series: the others' thirds go. The copies are made or
// changed before any part takes one, the current picture's first.
void Renderer::PrepareCopies(std::vector<Part>& parts, const Scene& scene) {
  copies_.DropThirdsBut(scene.current);
  if (scene.scale > kLargestCopy * (1 + 1e-9)) return;
  for (const bool currentOnes : {true, false}) {
    for (Part& part : parts) {
      const bool isCurrent = Same(part.shown, scene.current);
      if (isCurrent != currentOnes || !Drawable(part.shown.picture)) continue;
      Pyramid* pyramid = copies_.For(part.shown, isCurrent ? scene.before : scene.current,
                                     isCurrent, DrawingThreads());
      part.copies = pyramid;
      if (!pyramid || !isCurrent || !scene.fit) continue;
      const ReducedLevel* larger = pyramid->For(scene.scale);
      if (!larger || std::abs(larger->factor * scene.scale - 1) > 1e-9)
        pyramid->MakeFitCopy(*part.shown.picture, scene.scale, DrawingThreads());
    }
  }
}

// The tiles `part` shows, kept ones and new ones (those added to
// `missing`), and, for the new ones, where each place takes its pixels from.
void Renderer::PlaceTiles(Part& part, const Scene& scene, LONG height,
                          std::vector<Missing>& missing) {
  const image::Image* p = part.shown.picture;
  if (!Drawable(p)) return;
  ChooseSource(part, scene.scale, scene.fit);
  const LONG ox = scene.originX, oy = scene.originY;
  const LONG x0 = std::max<LONG>(part.from - ox, 0), x1 = std::min(part.to - ox, part.shownX);
  const LONG y0 = std::max<LONG>(-oy, 0), y1 = std::min(height - oy, part.shownY);
  if (x1 <= x0 || y1 <= y0) return;
  part.tx0 = x0 / kTile;
  part.tx1 = (x1 - 1) / kTile + 1;
  part.ty0 = y0 / kTile;
  part.ty1 = (y1 - 1) / kTile + 1;
  bool anyNew = false;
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
        missing.push_back({&part, &tile, tx, ty});
        anyNew = true;
      }
      part.grid.push_back(&tile);
    }
  }
  if (!anyNew) return;
  // A copy shown at its own size is copied, not averaged.
  double scale = scene.scale * part.factor;
  if (std::abs(scale - 1) < 1e-9) scale = 1;
  part.cols = TapsFor(part.tx0 * kTile, std::min(part.tx1 * kTile, part.shownX), 0, part.shownX,
                      scale, part.pixelsX, p->width / part.factor);
  part.rows = TapsFor(part.ty0 * kTile, std::min(part.ty1 * kTile, part.shownY), 0, part.shownY,
                      scale, part.pixelsY, p->height / part.factor);
}

// The tiles not drawn before, side by side on the threads; none half drawn
// is kept if one fails.
void Renderer::DrawMissing(const std::vector<Missing>& missing) {
  const std::function<void(size_t)> draw = [&](size_t i) {
    DrawTile(*missing[i].part, *missing[i].tile, missing[i].tx, missing[i].ty);
  };
  try {
    threads::Pool* threads = missing.size() > 1 ? DrawingThreads() : nullptr;
    if (threads) {
      threads->ForEach(missing.size(), draw);
    } else {
      for (size_t i = 0; i < missing.size(); ++i) draw(i);
    }
  } catch (...) {
    ForgetDrawn();
    throw;
  }
}

// Kept: two views' worth for each of the two pictures, those drawn longest
// ago going first; one view's worth of memory is kept for new ones.
void Renderer::TrimKept(LONG width, LONG height) {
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

// Where `part` takes its pixels from at `scale`: at Fit the copy of that
// size, else the smallest copy at least as large as it shows, or the
// picture itself.
void Renderer::ChooseSource(Part& part, double scale, bool fit) {
  const image::Image* p = part.shown.picture;
  const ReducedLevel* copy = nullptr;
  if (part.copies) {
    copy = fit ? part.copies->FitCopy(scale) : nullptr;
    if (!copy) copy = part.copies->For(scale);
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
  // Its own size sets where it ends; the picture before shows at the same
  // place and zoom as the current one.
  part.shownX = ShownLength(p->width, scale);
  part.shownY = ShownLength(p->height, scale);
}

// The pixels of one tile of `part`.
void Renderer::DrawTile(const Part& part, DrawnTile& tile, LONG tx, LONG ty) {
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
}

// Row `y` (from the top) of the view: each part's tiles, the backdrop
// around them, and the divider over both pictures when there is one.
void Renderer::ComposeRow(std::span<uint8_t> row, LONG y, std::span<const Part> parts,
                          const Scene& scene) {
  const LONG ox = scene.originX, py = y - scene.originY;
  for (const Part& part : parts) {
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
      const DrawnTile& tile =
          *part.grid[static_cast<size_t>((ty - part.ty0) * (part.tx1 - part.tx0) + tx - part.tx0)];
      const LONG n = std::min(end - x, tile.width - (px - tx * kTile));
      std::copy_n(
          tile.pixels.data() + (static_cast<size_t>(r) * tile.width + (px - tx * kTile)) * 3, n * 3,
          row.data() + static_cast<size_t>(x) * 3);
      x += n;
    }
  }
  if (scene.Divided()) {
    // A light line with a dark one on each side, over both pictures.
    const LONG width = static_cast<LONG>(row.size() / 3);
    const LONG divider = scene.spans[1].from;
    for (LONG x = divider - kDividerWidth / 2; x <= divider + kDividerWidth / 2; ++x) {
      if (x >= 0 && x < width) FillGrey(row, x, x + 1, x == divider ? 255 : 0);
    }
  }
}

namespace {

// `over` mixed into `below` at `mix` / 256, into `out` (which may be
// `over`): in 16-bit lanes.
void MixRow(uint8_t* out, const uint8_t* over, const uint8_t* below, size_t n, uint16_t mix) {
  const uint16_t rest = static_cast<uint16_t>(256 - mix);
  size_t i = 0;
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i m = _mm_set1_epi16(static_cast<short>(mix)),
                k = _mm_set1_epi16(static_cast<short>(rest));
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(over + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
    auto mixed = [&](__m128i a16, __m128i b16) {
      return _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b16, k), _mm_mullo_epi16(a16, m)), half), 8);
    };
    const __m128i lo = mixed(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = mixed(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i)
    out[i] =
        static_cast<uint8_t>(static_cast<uint16_t>(below[i] * rest + over[i] * mix + 128) >> 8);
}
void MixRow(uint8_t* over, const uint8_t* below, size_t n, uint16_t mix) {
  MixRow(over, over, below, n, mix);
}

}  // namespace

// Row `y` of a fade whose two parts' tiles lie over each other: blended
// straight from both tiles into the row, the backdrop around.
void Renderer::FadedRow(std::span<uint8_t> row, LONG y, const Part& current, const Part& before,
                        const Scene& scene, bool normal, uint16_t mix,
                        const std::vector<uint8_t>& table) {
  const LONG ox = scene.originX, py = y - scene.originY;
  if (current.grid.empty() || py < current.ty0 * kTile ||
      py >= std::min(current.ty1 * kTile, current.shownY))
    return FillGrey(row, current.from, current.to, kBackdropGrey);
  const LONG begin = std::max(current.from, ox), end = std::min(current.to, ox + current.shownX);
  FillGrey(row, current.from, begin, kBackdropGrey);
  FillGrey(row, std::max(end, current.from), current.to, kBackdropGrey);
  const LONG ty = py / kTile, r = py - ty * kTile;
  for (LONG x = begin; x < end;) {
    const LONG px = x - ox, tx = px / kTile;
    const size_t at =
        static_cast<size_t>((ty - current.ty0) * (current.tx1 - current.tx0) + tx - current.tx0);
    const DrawnTile& over = *current.grid[at];
    const DrawnTile& under = *before.grid[at];
    const LONG n = std::min(end - x, over.width - (px - tx * kTile));
    const size_t from = (static_cast<size_t>(r) * over.width + (px - tx * kTile)) * 3;
    uint8_t* out = row.data() + static_cast<size_t>(x) * 3;
    const uint8_t* a = over.pixels.data() + from;
    const uint8_t* b = under.pixels.data() + from;
    const size_t count = static_cast<size_t>(n) * 3;
    if (normal) {
      MixRow(out, a, b, count, mix);
    } else {
      // A pixel the effect left as it was (a kept colour, a transparent
      // pixel) stays so, as OK's composing leaves it: blending it with
      // itself would show Multiply's square of it, say.
      for (size_t i = 0; i < count; i += 3) {
        if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) {
          out[i] = b[i], out[i + 1] = b[i + 1], out[i + 2] = b[i + 2];
          continue;
        }
        for (size_t c = i; c < i + 3; ++c) out[c] = table[size_t{b[c]} << 8 | a[c]];
      }
    }
    x += n;
  }
}

// The current picture's rows blended over the one before's, as shown: a
// separable mode through a table of its 256 × 256 results at this opacity,
// made once a drawing; the others pixel by pixel, in red, green, blue. The
// rows are shared among the host's threads.
void Renderer::ComposeFaded(const Surface& target, const std::vector<Part>& parts,
                            const Scene& scene) {
  const compose::Blending blending = *scene.fade;
  const bool separable = compose::IsSeparable(blending.mode);
  // Normal, the mode a Fade opens in, mixes in eighths of a 256th: what
  // the slider shows while it moves, within one of the bytes OK composes.
  const bool normal = blending.mode == compose::BlendMode::Normal;
  const uint16_t mix = static_cast<uint16_t>((blending.opacity * 256 + 50) / 100);
  std::vector<uint8_t> table;
  if (separable && !normal) {
    // Every pair once, as the channels of a row (two more to fill its last
    // pixel).
    constexpr size_t kPairs = 65536, kPixels = (kPairs + 2) / 3;
    std::vector<uint8_t> before(kPixels * 3), effect(kPixels * 3);
    for (size_t i = 0; i < kPairs; ++i) {
      before[i] = static_cast<uint8_t>(i >> 8);
      effect[i] = static_cast<uint8_t>(i);
    }
    table.resize(kPixels * 3);
    compose::BlendRow(blending.mode, blending.opacity, before.data(), effect.data(), nullptr,
                      table.data(), kPixels);
  }
  const size_t width = static_cast<size_t>(target.width) * 3;
  const std::span<const Part> current(&parts[0], 1), before(&parts[1], 1);
  const LONG from = std::max(parts[0].from, scene.originX);
  const LONG to = std::min(parts[0].to, scene.originX + parts[0].shownX);
  // Both pictures are of one size and shown at one zoom (an effect keeps
  // the size): the current one's tiles and the one before's lie over each
  // other, and a row is blended from both in one pass.
  const bool sameTiles = parts[0].grid.size() == parts[1].grid.size() &&
                         parts[0].shownX == parts[1].shownX && parts[0].shownY == parts[1].shownY &&
                         parts[0].tx0 == parts[1].tx0 && parts[0].ty0 == parts[1].ty0 &&
                         parts[0].tx1 == parts[1].tx1;
  constexpr LONG kRows = 135;
  const std::function<void(size_t)> band = [&](size_t part) {
    std::vector<uint8_t> under(width), rgbOver, rgbUnder, coverage;
    const LONG end = std::min(target.height, static_cast<LONG>(part + 1) * kRows);
    for (LONG y = static_cast<LONG>(part) * kRows; y < end; ++y) {
      const std::span<uint8_t> row = target.row(target.height - 1 - y);
      if (row.size() < width) continue;
      if (separable && sameTiles) {
        FadedRow(row.first(width), y, parts[0], parts[1], scene, normal, mix, table);
        continue;
      }
      ComposeRow(row.first(width), y, current, scene);
      ComposeRow(under, y, before, scene);
      const LONG py = y - scene.originY;
      if (to <= from || py < 0 || py >= parts[0].shownY) continue;
      uint8_t* over = row.data() + static_cast<size_t>(from) * 3;
      const uint8_t* below = under.data() + static_cast<size_t>(from) * 3;
      const size_t n = static_cast<size_t>(to - from) * 3;
      if (normal) {
        MixRow(over, below, n, mix);
        continue;
      }
      // Pixels the effect left as they were stay so, as in FadedRow.
      const auto unchanged = [&](size_t i) {
        return over[i] == below[i] && over[i + 1] == below[i + 1] && over[i + 2] == below[i + 2];
      };
      if (separable) {
        for (size_t i = 0; i < n; i += 3) {
          if (unchanged(i)) continue;
          for (size_t c = i; c < i + 3; ++c) over[c] = table[size_t{below[c]} << 8 | over[c]];
        }
        continue;
      }
      // The tiles hold blue, green, red.
      rgbOver.resize(n);
      rgbUnder.resize(n);
      coverage.resize(n / 3);
      for (size_t i = 0; i < n; i += 3) {
        rgbOver[i] = over[i + 2], rgbOver[i + 1] = over[i + 1], rgbOver[i + 2] = over[i];
        rgbUnder[i] = below[i + 2], rgbUnder[i + 1] = below[i + 1], rgbUnder[i + 2] = below[i];
        coverage[i / 3] = unchanged(i) ? 0 : 255;
      }
      compose::BlendRow(blending.mode, blending.opacity, rgbUnder.data(), rgbOver.data(),
                        coverage.data(), rgbOver.data(), n / 3);
      for (size_t i = 0; i < n; i += 3)
        over[i] = rgbOver[i + 2], over[i + 1] = rgbOver[i + 1], over[i + 2] = rgbOver[i];
    }
  };
  const size_t bands = static_cast<size_t>((target.height + kRows - 1) / kRows);
  if (threads::Pool* threads = DrawingThreads()) {
    threads->ForEach(bands, band);
  } else {
    for (size_t i = 0; i < bands; ++i) band(i);
  }
}

}  // namespace quvo::host::view
