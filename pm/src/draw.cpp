// Drawing a window and what shows inside it into a picture, in the plain grey
// 3D look: each window paints itself, then its showing children back to
// front, each clipped to its parent. Nothing here knows where the picture
// goes, so any backend can show it.
#include <pmhost.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "controls.h"
#include "font.h"
#include "metrics.h"
#include "text.h"

namespace pm::detail {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kFace{192, 192, 192};   // dialogs and controls
constexpr Rgb kLight{255, 255, 255};  // lit edges
constexpr Rgb kSoftLight{223, 223, 223};
constexpr Rgb kShadow{128, 128, 128};  // shaded edges
constexpr Rgb kDark{0, 0, 0};          // outer shade, outlines, foreground
constexpr Rgb kText{0, 0, 0};
constexpr Rgb kDisabledText{128, 128, 128};
constexpr Rgb kActiveTitle{0, 0, 128};
constexpr Rgb kInactiveTitle{112, 128, 160};
constexpr Rgb kTitleText{255, 255, 255};
constexpr Rgb kDisabledTitleText{192, 192, 192};
constexpr Rgb kShaftFill{255, 255, 255};
constexpr Rgb kRibbon{0, 128, 128};
constexpr Rgb kFieldFill{255, 255, 255};  // entry fields and the empty part of a progress bar
constexpr Rgb kHighlight{0, 0, 128};      // an open menu's current item
constexpr Rgb kHighlightText{255, 255, 255};
constexpr Rgb kProgressFill{0, 0, 160};

// Group box texts start this far in from the box's left edge.
constexpr LONG kGroupTextIndent = 6;

RECTL Intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
               std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
}

RECTL Inset(const RECTL& r, LONG by) {
  return RECTL{r.xLeft + by, r.yBottom + by, r.xRight - by, r.yTop - by};
}

RECTL Offset(const RECTL& r, LONG dx, LONG dy) {
  return RECTL{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
}

uint8_t Mix(uint8_t over, uint8_t under, uint8_t alpha) {
  return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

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

// Draws in one window's own coordinates, only where that window may show.
class Painter {
 public:
  Painter(Canvas& canvas, POINTL origin, RECTL clip)
      : canvas_(canvas), origin_(origin), clip_(clip) {}

  // The same window, kept inside `r` as well (its own coordinates).
  Painter Within(const RECTL& r) const {
    return Painter(canvas_, origin_, Intersect(clip_, Offset(r, origin_.x, origin_.y)));
  }

  void Pixel(LONG x, LONG y, Rgb c) const {
    x += origin_.x;
    y += origin_.y;
    if (Inside(x, y)) canvas_.Put(x, y, c);
  }

  void Blend(LONG x, LONG y, Rgb c, uint8_t alpha) const {
    x += origin_.x;
    y += origin_.y;
    if (alpha != 0 && Inside(x, y)) canvas_.Blend(x, y, c, alpha);
  }

  void Fill(const RECTL& r, Rgb c) const {
    const RECTL area = Intersect(clip_, Offset(r, origin_.x, origin_.y));
    for (LONG y = area.yBottom; y < area.yTop; ++y)
      for (LONG x = area.xLeft; x < area.xRight; ++x) canvas_.Put(x, y, c);
  }

  // Both ends given, the second exclusive.
  void HLine(LONG x0, LONG x1, LONG y, Rgb c) const { Fill(RECTL{x0, y, x1, y + 1}, c); }
  void VLine(LONG x, LONG y0, LONG y1, Rgb c) const { Fill(RECTL{x, y0, x + 1, y1}, c); }

  void Outline(const RECTL& r, Rgb c) const { Edge(r, c, c); }

  // One ring of a 3D edge: light from the top left, so a raised part has its
  // top and left lit and its bottom and right shaded, a sunken part the
  // other way round.
  void Edge(const RECTL& r, Rgb topLeft, Rgb bottomRight) const {
    if (IsEmpty(r)) return;
    HLine(r.xLeft, r.xRight, r.yTop - 1, topLeft);
    VLine(r.xLeft, r.yBottom, r.yTop, topLeft);
    HLine(r.xLeft, r.xRight, r.yBottom, bottomRight);
    VLine(r.xRight - 1, r.yBottom, r.yTop, bottomRight);
  }

  // Every other pixel of the rectangle's outline, as the keyboard focus shows.
  void Dotted(const RECTL& r, Rgb c) const {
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

 private:
  bool Inside(LONG x, LONG y) const {
    return x >= clip_.xLeft && x < clip_.xRight && y >= clip_.yBottom && y < clip_.yTop;
  }

  Canvas& canvas_;
  POINTL origin_;  // the window's lower left on the canvas
  RECTL clip_;     // canvas coordinates
};

RECTL LocalRect(const Window& w) { return RECTL{0, 0, w.cx, w.cy}; }

bool Disabled(const Window& w) { return (w.style & WS_DISABLED) != 0; }

// ---- Text ----

// A label in lines (split at '\n'), aligned in `box` by the DT_* flags and
// kept inside it; the marked character is underlined.
void DrawLabel(const Painter& painter, const RECTL& box, const Label& label, ULONG align,
               Rgb colour) {
  Font* font = Font::System();
  if (!font || label.text.empty()) return;
  const Painter p = painter.Within(box);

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

// ---- Each kind of window ----

void DrawFrame(const Painter& p, const Window& w) {
  const LONG border = FrameBorderOf(w);
  const RECTL title = TitleBarRect(w);
  // A bare frame (a host's view over a dialog control) is only its children.
  if (border == 0 && IsEmpty(title)) return;

  const RECTL all = LocalRect(w);
  p.Fill(all, kFace);
  if (border == 1) {
    p.Edge(all, kLight, kDark);
  } else if (border > 1) {
    p.Edge(all, kLight, kDark);
    p.Edge(Inset(all, 1), kSoftLight, kShadow);
  }

  if (IsEmpty(title)) return;
  p.Fill(title, w.handle == S().active ? kActiveTitle : kInactiveTitle);
  const RECTL close = CloseBoxRect(w);
  RECTL textBox = title;
  textBox.xLeft += 4;
  textBox.xRight = (IsEmpty(close) ? title.xRight : close.xLeft) - 4;
  Label label;
  label.text = DecodeUtf8(w.text);
  DrawLabel(p, textBox, label, DT_CENTER | DT_VCENTER,
            Disabled(w) ? kDisabledTitleText : kTitleText);

  if (IsEmpty(close)) return;
  p.Fill(close, kFace);
  p.Edge(close, kLight, kDark);
  p.Edge(Inset(close, 1), kFace, kShadow);
  // The cross, two pixels thick, in the middle half of the box.
  const LONG size = std::min(close.xRight - close.xLeft, close.yTop - close.yBottom);
  const LONG margin = size / 4;
  const Painter inBox = p.Within(Inset(close, margin));
  for (LONG i = 0; i < size - 2 * margin; ++i) {
    for (LONG dx : {0, 1}) {
      inBox.Pixel(close.xLeft + margin + i + dx, close.yBottom + margin + i, kDark);
      inBox.Pixel(close.xLeft + margin + i + dx, close.yTop - 1 - margin - i, kDark);
    }
  }
}

void DrawGroupBox(const Painter& p, const Window& w, const Label& label) {
  Font* font = Font::System();
  const bool hasText = font && !label.text.empty();
  const LONG textHeight = hasText ? font->Ascent() + font->Descent() : 0;
  // The top line runs through the middle of the text.
  const LONG lineY = hasText ? w.cy - 1 - textHeight / 2 : w.cy - 2;
  // Etched: a shaded line with a lit one just below and right of it.
  p.Outline(RECTL{1, 0, w.cx, lineY}, kLight);
  p.Outline(RECTL{0, 1, w.cx - 1, lineY + 1}, kShadow);
  if (!hasText) return;
  const LONG width = font->Width(label.text);
  const RECTL textBox{kGroupTextIndent, w.cy - textHeight,
                      std::min(kGroupTextIndent + width, w.cx - 2), w.cy};
  p.Fill(RECTL{textBox.xLeft - 2, textBox.yBottom, textBox.xRight + 2, textBox.yTop}, kFace);
  DrawLabel(p, textBox, label, DT_LEFT | DT_TOP, Disabled(w) ? kDisabledText : kText);
}

void DrawStatic(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  switch (w.style & 0xFFu) {
    case SS_TEXT:
      p.Fill(all, kFace);
      DrawLabel(p, all, LabelOf(w.text), w.style & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM),
                Disabled(w) ? kDisabledText : kText);
      break;
    case SS_GROUPBOX:
      DrawGroupBox(p, w, LabelOf(w.text));
      break;
    case SS_FGNDFRAME:
      p.Outline(all, kDark);
      break;
    case SS_FGNDRECT:
      p.Fill(all, kDark);
      break;
    default:
      break;
  }
}

void DrawButton(const Painter& p, const Window& w) {
  const ButtonView view = ButtonViewOf(w);
  RECTL r = LocalRect(w);
  p.Fill(r, kFace);
  if (view.isDefault) {
    p.Outline(r, kDark);
    r = Inset(r, 1);
  }
  if (view.pressed) {
    p.Edge(r, kDark, kLight);
    p.Edge(Inset(r, 1), kShadow, kFace);
  } else {
    p.Edge(r, kLight, kDark);
    p.Edge(Inset(r, 1), kFace, kShadow);
  }
  // A pressed face moves down and right by a pixel, text with it.
  const RECTL textBox = view.pressed ? Offset(Inset(r, 2), 1, -1) : Inset(r, 2);
  DrawLabel(p, textBox, LabelOf(w.text), DT_CENTER | DT_VCENTER,
            Disabled(w) ? kDisabledText : kText);
  if (FocusWindow() == w.handle) p.Dotted(Inset(r, 3), kDark);
}

// A sunken box, as slider shafts and entry fields are drawn; what lies
// inside its two rings is left to the caller.
void Sunken(const Painter& p, const RECTL& r, Rgb fill) {
  p.Fill(r, fill);
  p.Edge(r, kShadow, kLight);
  p.Edge(Inset(r, 1), kDark, kFace);
}

void DrawSlider(const Painter& p, const Window& w) {
  p.Fill(LocalRect(w), kFace);
  const std::optional<SliderView> view = SliderViewOf(w);
  if (!view) return;

  const RECTL& shaft = view->shaft;
  Sunken(p, shaft, kShaftFill);
  const RECTL& arm = view->armRect;
  const LONG centre = (arm.xLeft + arm.xRight) / 2;
  if (w.style & SLS_RIBBONSTRIP) {
    const RECTL groove = Inset(shaft, 2);
    p.Fill(RECTL{groove.xLeft, groove.yBottom, std::min(centre, groove.xRight), groove.yTop},
           kRibbon);
  }

  p.Fill(arm, kFace);
  p.Edge(arm, kLight, kDark);
  p.Edge(Inset(arm, 1), kFace, kShadow);
  // A notch down the arm's middle, where it points.
  p.VLine(centre - 1, arm.yBottom + 3, arm.yTop - 3, kShadow);
  p.VLine(centre, arm.yBottom + 3, arm.yTop - 3, kLight);
  if (FocusWindow() == w.handle) p.Dotted(Inset(arm, 2), kDark);
}

void DrawMenu(const Painter& p, const Window& w) {
  const std::optional<MenuView> view = MenuViewOf(w);
  const RECTL all = LocalRect(w);
  p.Fill(all, kFace);
  if (!view) return;
  if (!view->bar) {
    p.Edge(all, kSoftLight, kDark);
    p.Edge(Inset(all, 1), kLight, kShadow);
  }
  for (const MenuItemView& item : view->items) {
    const RECTL& r = item.rect;
    if (item.separator) {
      if (view->bar) continue;
      const LONG y = (r.yBottom + r.yTop) / 2;
      p.HLine(r.xLeft + 2, r.xRight - 2, y, kShadow);
      p.HLine(r.xLeft + 2, r.xRight - 2, y - 1, kLight);
      continue;
    }
    if (item.highlighted) p.Fill(r, kHighlight);
    const Rgb colour = item.disabled ? kDisabledText : item.highlighted ? kHighlightText : kText;
    RECTL box =
        view->bar ? r
                  : RECTL{r.xLeft + kMenuTextIndent, r.yBottom, r.xRight - kMenuTextIndent, r.yTop};
    DrawLabel(p, box, LabelOf(item.text), view->bar ? DT_CENTER | DT_VCENTER : DT_LEFT | DT_VCENTER,
              colour);
    if (!item.accelerator.empty())
      DrawLabel(p, box, LabelOf(item.accelerator), DT_RIGHT | DT_VCENTER, colour);
  }
}

void DrawEntryField(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  Sunken(p, all, kFieldFill);
  const std::optional<EntryFieldView> view = EntryFieldViewOf(w);
  Font* font = Font::System();
  if (!view || !font) return;
  const RECTL inside = Inset(all, kEntryInset);
  const Painter in = p.Within(Inset(all, 2));
  Label label;
  label.text = view->text;
  // Drawn from where the scrolled text starts, wide enough for all of it.
  const LONG x = inside.xLeft - view->scroll;
  const RECTL box{x, inside.yBottom, x + font->Width(label.text) + 1, inside.yTop};
  DrawLabel(in, box, label, DT_LEFT | DT_VCENTER, Disabled(w) ? kDisabledText : kText);
  if (FocusWindow() == w.handle) {
    const LONG caretX = x + font->Width(std::u32string_view(view->text).substr(0, view->caret));
    in.VLine(caretX, inside.yBottom, inside.yTop, kText);
  }
}

void DrawProgressBar(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  Sunken(p, all, kFieldFill);
  const std::optional<ProgressView> view = ProgressViewOf(w);
  if (!view) return;
  const RECTL inside = Inset(all, 2);
  const LONG filled = view->Of(inside.xRight - inside.xLeft);
  const RECTL done{inside.xLeft, inside.yBottom, inside.xLeft + filled, inside.yTop};
  const RECTL rest{inside.xLeft + filled, inside.yBottom, inside.xRight, inside.yTop};
  p.Fill(done, kProgressFill);
  Label label;
  label.text = DecodeUtf8(std::to_string(view->Of(100)) + " %");
  // Light on the filled part, dark on the rest, wherever the text falls.
  DrawLabel(p.Within(done), inside, label, DT_CENTER | DT_VCENTER, kHighlightText);
  DrawLabel(p.Within(rest), inside, label, DT_CENTER | DT_VCENTER, kText);
}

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
  switch (KindOf(w)) {
    case ControlKind::Frame:
      return DrawFrame(p, w);
    case ControlKind::Static:
      return DrawStatic(p, w);
    case ControlKind::Button:
      return DrawButton(p, w);
    case ControlKind::Slider:
      return DrawSlider(p, w);
    case ControlKind::Menu:
      return DrawMenu(p, w);
    case ControlKind::EntryField:
      return DrawEntryField(p, w);
    case ControlKind::ProgressBar:
      return DrawProgressBar(p, w);
    case ControlKind::Other:
      return p.Fill(LocalRect(w), kFace);
  }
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
