// Window texts: decoding and encoding on the code-page library's UTF-8, the
// one reading of '~' marks, and text widths.
#include "text.h"

#include <pmhost.h>

#include "codepage.h"
#include "font.h"

namespace pm::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr LONG kNoFontCharWidth = 7;

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const codepage::DecodedChar c = codepage::DecodeUtf8(text);
    // A bad byte stands for one character, so the rest is read in step.
    out.push_back(c.length != 0 ? static_cast<char32_t>(c.codePoint) : kReplacement);
    text.remove_prefix(c.length != 0 ? c.length : 1);
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) codepage::AppendUtf8(out, c);
  return out;
}

Label LabelOf(std::string_view text) {
  Label label;
  const std::u32string decoded = DecodeUtf8(text);
  for (size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] != U'~') {
      label.text.push_back(decoded[i]);
      continue;
    }
    if (i + 1 == decoded.size()) break;  // a mark with nothing to mark
    if (decoded[i + 1] != U'~' && label.underline == std::u32string::npos)
      label.underline = label.text.size();
    label.text.push_back(decoded[++i]);
  }
  return label;
}

bool HasMnemonic(std::string_view text, char32_t key) {
  const auto small = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; };
  const Label label = LabelOf(text);
  return key != 0 && label.underline != std::u32string::npos &&
         small(label.text[label.underline]) == small(key);
}

std::string Literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '~') out += '~';
  }
  return out;
}

LONG TextWidth(std::u32string_view text) {
  Font* font = Font::System();
  return font ? font->Width(text) : static_cast<LONG>(text.size()) * kNoFontCharWidth;
}

Label ShortenedInMiddle(Label label, LONG width) {
  const std::u32string& text = label.text;
  if (TextWidth(text) <= width) return label;
  constexpr char32_t kEllipsis = U'\u2026';
  // Widths added one character at a time from each end, the end's side
  // given a character whenever it is the narrower, until the next would not
  // fit beside the other side and the ellipsis.
  const LONG room = width - TextWidth(std::u32string(1, kEllipsis));
  size_t head = 0, tail = 0;
  LONG used = 0;
  while (head + tail < text.size()) {
    const bool fromEnd = tail < head;
    const char32_t next = fromEnd ? text[text.size() - 1 - tail] : text[head];
    const LONG w = TextWidth(std::u32string(1, next));
    if (used + w > room) break;
    used += w;
    (fromEnd ? tail : head) += 1;
  }
  Label shortened;
  shortened.text = text.substr(0, head) + kEllipsis + text.substr(text.size() - tail);
  if (label.underline < head) {
    shortened.underline = label.underline;
  } else if (label.underline != std::u32string::npos && label.underline >= text.size() - tail) {
    shortened.underline = label.underline - (text.size() - tail) + head + 1;
  }
  return shortened;
}

}  // namespace pm::detail

namespace pm {

std::string ShownText(std::string_view text) {
  return detail::EncodeUtf8(detail::LabelOf(text).text);
}

LONG TextWidth(std::string_view text) { return detail::TextWidth(detail::DecodeUtf8(text)); }

std::string ShortenedInMiddle(std::string_view text, LONG width) {
  detail::Label label;
  label.text = detail::DecodeUtf8(text);
  return detail::EncodeUtf8(detail::ShortenedInMiddle(std::move(label), width).text);
}

}  // namespace pm
