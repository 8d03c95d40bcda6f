// Static controls: texts, group boxes and outlines. They take no input; the
// mouse passes through them, so a group box drawn around sliders leaves
// them to be clicked.
#include "static.h"

#include <algorithm>

#include "draw.h"
#include "font.h"
#include "metrics.h"
#include "text.h"

using namespace pm::detail;

namespace {

// Group box texts start this far in from the box's left edge.
inline constexpr Scaled kGroupTextIndent{6};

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

// The label laid out in a box `width` wide that holds `lines` lines. With
// `wrap`, words run on to the next line (a word wider than a line is broken
// where the line ends); whatever is still too wide for its line, or too
// long for the lines there are, gives up its middle to one "…", so that both
// the start and the end of a long name or message show.
Label Fitted(const Label& label, LONG width, LONG lines, bool wrap) {
  const std::u32string& text = label.text;
  Label out;
  size_t start = 0;  // into text
  LONG shown = 0;
  const auto add = [&](size_t from, size_t to) {
    Label line;
    line.text = text.substr(from, to - from);
    if (label.underline >= from && label.underline < to) line.underline = label.underline - from;
    line = ShortenedInMiddle(std::move(line), width);
    if (shown > 0) out.text += U'\n';
    if (line.underline != std::u32string::npos) out.underline = out.text.size() + line.underline;
    out.text += line.text;
    ++shown;
  };
  while (start <= text.size()) {
    size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    size_t from = start;
    // The last line there is takes the rest of the text, shortened.
    while (wrap && shown < lines - 1 &&
           TextWidth(std::u32string_view(text).substr(from, end - from)) > width) {
      size_t fits = from;
      while (fits < end &&
             TextWidth(std::u32string_view(text).substr(from, fits + 1 - from)) <= width)
        ++fits;
      size_t cut = fits;
      for (size_t k = fits; k > from; --k)
        if (text[k] == U' ' || (k < end && text[k - 1] == U'/')) {
          cut = k;
          break;
        }
      if (cut == from) cut = std::max(fits, from + 1);
      size_t lineEnd = cut;
      while (lineEnd > from && text[lineEnd - 1] == U' ') --lineEnd;
      add(from, lineEnd);
      from = cut;
      while (from < end && text[from] == U' ') ++from;
    }
    if (wrap && shown == lines - 1 && end < text.size()) {
      // No line left for what follows: it joins this one, to be shortened.
      std::u32string rest = text.substr(from);
      for (char32_t& c : rest)
        if (c == U'\n') c = U' ';
      Label line;
      line.text = rest;
      if (label.underline >= from) line.underline = label.underline - from;
      line = ShortenedInMiddle(std::move(line), width);
      if (shown > 0) out.text += U'\n';
      if (line.underline != std::u32string::npos) out.underline = out.text.size() + line.underline;
      out.text += line.text;
      return out;
    }
    add(from, end);
    start = end + 1;
  }
  return out;
}

// How many lines of the system font a box this high shows whole; at least one.
LONG LinesIn(LONG height) {
  Font* font = Font::System();
  if (!font) return 1;
  const LONG first = font->Ascent() + font->Descent();
  return height <= first ? 1 : 1 + (height - first) / font->LineHeight();
}

void PaintStatic(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  switch (w.style & 0xFFu) {
    case SS_TEXT:
      p.Fill(all, kFace);
      p.Text(all,
             Fitted(LabelOf(w.text), all.xRight - all.xLeft, LinesIn(all.yTop - all.yBottom),
                    (w.style & DT_WORDBREAK) != 0),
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
