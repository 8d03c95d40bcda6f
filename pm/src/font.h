// The one font the window system draws its texts with, rendered by FreeType
// into anti-aliased coverage maps.
#pragma once

#include <pmwin.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pm::detail {

struct Glyph {
  LONG left = 0;                  // from the pen to the bitmap's left column
  LONG top = 0;                   // from the baseline up to the bitmap's top edge
  LONG width = 0;                 // bitmap columns
  LONG rows = 0;                  // bitmap rows
  LONG advance = 0;               // how far the pen moves on
  std::vector<uint8_t> coverage;  // width x rows, top row first, 0..255
};

class Font {
 public:
  struct Handles;
  explicit Font(std::unique_ptr<Handles> handles);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The system font, loaded on first use: the file PM_FONT_FILE names (a
  // bare name is looked for among the DejaVu fonts), else DejaVu Sans.
  // Nullptr when it cannot be loaded; that is said once on standard error.
  static Font* System();

  // Rendered once, then kept.
  const Glyph& GlyphOf(char32_t c);
  LONG Ascent() const { return ascent_; }    // pixels above the baseline
  LONG Descent() const { return descent_; }  // pixels below it
  LONG LineHeight() const { return lineHeight_; }
  LONG Width(std::u32string_view text);

 private:
  std::unique_ptr<Handles> handles_;
  std::unordered_map<char32_t, Glyph> glyphs_;
  LONG ascent_ = 0, descent_ = 0, lineHeight_ = 0;
};

}  // namespace pm::detail
