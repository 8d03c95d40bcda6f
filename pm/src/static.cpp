// Static controls: texts, group boxes and outlines. They take no input; the
// mouse passes through them, so a group box drawn around sliders leaves
// them to be clicked.
#include "static.h"

#include <algorithm>

#include "draw.h"
#include "font.h"
#include "text.h"

using namespace pm::detail;

namespace {

// Group box texts start this far in from the box's left edge.
constexpr LONG kGroupTextIndent = 6;

void PaintGroupBox(const Painter& p, const Window& w, const Label& label) {
  Font* font = Font::System();
  const bool hasText = font && !label.text.empty();
  const LONG textHeight = hasText ? font->Ascent() + font->Descent() : 0;
  // The top line runs through the middle of the text.
  const LONG lineY = hasText ? w.cy - 1 - textHeight / 2 : w.cy - 2;
  // Etched: a shaded line with a lit one just below and right of it.
  p.Outline(RECTL{1, 0, w.cx, lineY}, kLight);
  p.Outline(RECTL{0, 1, w.cx - 1, lineY + 1}, kShadow);
  if (!hasText) return;
  const LONG width = TextWidth(label.text);
  const RECTL textBox{kGroupTextIndent, w.cy - textHeight,
                      std::min(kGroupTextIndent + width, w.cx - 2), w.cy};
  p.Fill(RECTL{textBox.xLeft - 2, textBox.yBottom, textBox.xRight + 2, textBox.yTop}, kFace);
  p.Text(textBox, label, DT_LEFT | DT_TOP, Disabled(w) ? kDisabledText : kText);
}

// The words of `label` that fit in `width`, whole: cut at the last space
// before the edge. A first word wider than that is left to the edge.
Label WholeWords(Label label, LONG width) {
  std::u32string& text = label.text;
  size_t end = text.size();
  while (TextWidth(std::u32string_view(text).substr(0, end)) > width) {
    const size_t space = end > 0 ? text.rfind(U' ', end - 1) : std::u32string::npos;
    if (space == std::u32string::npos) return label;
    end = space;
    while (end > 0 && text[end - 1] == U' ') --end;
    if (end == 0) return label;
  }
  text.resize(end);
  if (label.underline >= end) label.underline = std::u32string::npos;
  return label;
}

void PaintStatic(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  switch (w.style & 0xFFu) {
    case SS_TEXT:
      p.Fill(all, kFace);
      p.Text(all,
             (w.style & DT_WORDBREAK) ? WholeWords(LabelOf(w.text), all.xRight - all.xLeft)
                                      : LabelOf(w.text),
             w.style & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM),
             Disabled(w) ? kDisabledText : kText);
      break;
    case SS_GROUPBOX:
      PaintGroupBox(p, w, LabelOf(w.text));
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

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinStaticClass() {
  static const WindowClass cls{.name = "#static",
                               .proc = WinDefWindowProc,
                               .cbWindowData = 4,
                               .paint = PaintStatic,
                               .mouseTransparent = true};
  return &cls;
}

}  // namespace pm::detail
