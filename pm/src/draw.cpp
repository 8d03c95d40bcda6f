// Drawing a window and what shows inside it into a picture, in the plain grey
// 3D look: each window paints itself (its class's paint, or a host's
// surface), then its showing children back to front, each clipped to its
// parent. Nothing here knows where the picture goes, so any backend can
// show it.
#include "draw.h"

#include <pmhost.h>

#include <string_view>
#include <vector>

#include "font.h"

namespace pm::detail {

namespace {

uint8_t Mix(uint8_t over, uint8_t under, uint8_t alpha) {
  return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace

// The picture being drawn, addressed with y upward from its bottom row.
class Canvas {
 public:
  Canvas(LONG width, LONG height) {
    picture_.width = width;
    picture_.height = height;
    picture_.rgb.resize(static_cast<size_t>(width) * height * 3);
    // What no window covers (around a bare frame's children) shows as a dialog.
    for (size_t i = 0; i < picture_.rgb.size(); i += 3) {
      picture_.rgb[i] = kFace.r;
      picture_.rgb[i + 1] = kFace.g;
      picture_.rgb[i + 2] = kFace.b;
    }
  }

  RECTL Bounds() const { return RECTL{0, 0, picture_.width, picture_.height}; }

  // The caller keeps x and y inside Bounds().
  void Put(LONG x, LONG y, Rgb c) {
    uint8_t* p = At(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }

  void Blend(LONG x, LONG y, Rgb c, uint8_t alpha) {
    uint8_t* p = At(x, y);
    p[0] = Mix(c.r, p[0], alpha);
    p[1] = Mix(c.g, p[1], alpha);
    p[2] = Mix(c.b, p[2], alpha);
  }

  Picture Take() { return std::move(picture_); }

 private:
  uint8_t* At(LONG x, LONG y) {
    const size_t row = static_cast<size_t>(picture_.height - 1 - y);
    return picture_.rgb.data() + (row * picture_.width + x) * 3;
  }

  Picture picture_;
};

Painter Painter::Within(const RECTL& r) const {
  return Painter(canvas_, origin_, Intersect(clip_, Offset(r, origin_.x, origin_.y)));
}

void Painter::Pixel(LONG x, LONG y, Rgb c) const {
  x += origin_.x;
  y += origin_.y;
  if (Inside(x, y)) canvas_.Put(x, y, c);
}

void Painter::Blend(LONG x, LONG y, Rgb c, uint8_t alpha) const {
  x += origin_.x;
  y += origin_.y;
  if (alpha != 0 && Inside(x, y)) canvas_.Blend(x, y, c, alpha);
}

void Painter::Fill(const RECTL& r, Rgb c) const {
  const RECTL area = Intersect(clip_, Offset(r, origin_.x, origin_.y));
  for (LONG y = area.yBottom; y < area.yTop; ++y)
    for (LONG x = area.xLeft; x < area.xRight; ++x) canvas_.Put(x, y, c);
}

void Painter::Edge(const RECTL& r, Rgb topLeft, Rgb bottomRight) const {
  if (IsEmpty(r)) return;
  HLine(r.xLeft, r.xRight, r.yTop - 1, topLeft);
  VLine(r.xLeft, r.yBottom, r.yTop, topLeft);
  HLine(r.xLeft, r.xRight, r.yBottom, bottomRight);
  VLine(r.xRight - 1, r.yBottom, r.yTop, bottomRight);
}

void Painter::Sunken(const RECTL& r, Rgb fill) const {
  Fill(r, fill);
  Edge(r, kShadow, kLight);
  Edge(Inset(r, 1), kDark, kFace);
}

void Painter::Dotted(const RECTL& r, Rgb c) const {
  if (IsEmpty(r)) return;
  auto dot = [&](LONG x, LONG y) {
    if ((x + y) % 2 == 0) Pixel(x, y, c);
  };
  for (LONG x = r.xLeft; x < r.xRight; ++x) {
    dot(x, r.yBottom);
    dot(x, r.yTop - 1);
  }
  for (LONG y = r.yBottom; y < r.yTop; ++y) {
    dot(r.xLeft, y);
    dot(r.xRight - 1, y);
  }
}

void Painter::Text(const RECTL& box, const Label& label, ULONG align, Rgb colour) const {
  Font* font = Font::System();
  if (!font || label.text.empty()) return;
  const Painter p = Within(box);

  std::vector<std::u32string_view> lines;
  const std::u32string_view all = label.text;
  for (size_t start = 0;;) {
    const size_t end = all.find(U'\n', start);
    lines.push_back(all.substr(start, end == all.npos ? all.npos : end - start));
    if (end == all.npos) break;
    start = end + 1;
  }

  const LONG count = static_cast<LONG>(lines.size());
  const LONG blockHeight = font->Ascent() + font->Descent() + (count - 1) * font->LineHeight();
  const LONG boxHeight = box.yTop - box.yBottom, boxWidth = box.xRight - box.xLeft;
  LONG top = box.yTop;
  if (align & DT_BOTTOM)
    top = box.yBottom + blockHeight;
  else if (align & DT_VCENTER)
    top = box.yTop - (boxHeight - blockHeight) / 2;

  size_t index = 0;  // into label.text, for the underline
  for (LONG k = 0; k < count; ++k) {
    const std::u32string_view line = lines[k];
    const LONG baseline = top - font->Ascent() - k * font->LineHeight();
    const LONG width = font->Width(line);
    LONG x = box.xLeft;
    if (align & DT_RIGHT)
      x = box.xRight - width;
    else if (align & DT_CENTER)
      x = box.xLeft + (boxWidth - width) / 2;
    for (char32_t c : line) {
      if (c < 0x20) {  // control characters have no look
        ++index;
        continue;
      }
      const Glyph& g = font->GlyphOf(c);
      for (LONG row = 0; row < g.rows; ++row) {
        const uint8_t* coverage = g.coverage.data() + static_cast<size_t>(row) * g.width;
        for (LONG col = 0; col < g.width; ++col)
          p.Blend(x + g.left + col, baseline + g.top - 1 - row, colour, coverage[col]);
      }
      if (index == label.underline) {
        // One row clear of the baseline, under the ink (or the advance of a blank).
        const LONG from = g.width > 0 ? x + g.left : x;
        const LONG to = g.width > 0 ? from + g.width : x + g.advance;
        p.HLine(from, to, baseline - 2, colour);
      }
      x += g.advance;
      ++index;
    }
    ++index;  // the '\n'
  }
}

namespace {

// Surfaces hold blue, green, red with row 0 at the bottom, as the canvas is
// addressed; short rows (a surface not yet fitted) show black.
void DrawSurface(const Painter& p, const Window& w) {
  const size_t stride = static_cast<size_t>(std::max<LONG>(w.cx, 0)) * 3;
  for (LONG y = 0; y < w.cy; ++y) {
    for (LONG x = 0; x < w.cx; ++x) {
      const size_t at = y * stride + static_cast<size_t>(x) * 3;
      if (at + 3 > w.surface.size()) {
        p.Pixel(x, y, kDark);
        continue;
      }
      p.Pixel(x, y, Rgb{w.surface[at + 2], w.surface[at + 1], w.surface[at]});
    }
  }
}

void DrawSelf(const Painter& p, const Window& w) {
  if (w.hasSurface) return DrawSurface(p, w);
  if (w.cls && w.cls->paint) return w.cls->paint(p, w);
  p.Fill(LocalRect(w), kFace);
}

void DrawTree(Canvas& canvas, const Window& w, POINTL origin, const RECTL& parentClip) {
  const RECTL clip =
      Intersect(parentClip, RECTL{origin.x, origin.y, origin.x + w.cx, origin.y + w.cy});
  if (IsEmpty(clip)) return;  // its children are clipped to it as well
  DrawSelf(Painter(canvas, origin, clip), w);
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
    const Window* child = Find(*it);
    if (!child || child->destroying || !(child->style & WS_VISIBLE)) continue;
    DrawTree(canvas, *child, POINTL{origin.x + child->x, origin.y + child->y}, clip);
  }
}

}  // namespace

}  // namespace pm::detail

namespace pm {

Picture DrawWindow(HWND hwnd) {
  using namespace detail;
  return Guarded(Picture{}, [&] {
    const Window* w = Find(hwnd);
    if (!w) return Picture{};
    // The window itself is drawn even while hidden, so a host can look at
    // what it is about to show.
    Canvas canvas(std::max<LONG>(w->cx, 0), std::max<LONG>(w->cy, 0));
    DrawTree(canvas, *w, POINTL{0, 0}, canvas.Bounds());
    return canvas.Take();
  });
}

}  // namespace pm
