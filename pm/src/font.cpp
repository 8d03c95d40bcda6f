// Font loading and glyph rendering with FreeType.
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "metrics.h"

namespace pm::detail {

namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kDefaultFont = "DejaVuSans.ttf";

struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

}  // namespace

struct Font::Handles {
  LibraryPtr library;  // declared first: the face must go before its library
  FacePtr face;
};

namespace {

// 26.6 fixed point to whole pixels, away from the baseline.
LONG CeilPixels(FT_Pos v) { return static_cast<LONG>((v + 63) >> 6); }

// A bare file name in PM_FONT_FILE is looked for in kFontDir, while one with a slash is used as it
// stands: "Some.ttf" gets the folder put before it, "./Some.ttf" does not. An empty value counts
// as unset.
std::string FontPath() {
  const char* chosen = std::getenv("PM_FONT_FILE");
  if (chosen && *chosen) {
    std::string path = chosen;
    return path.find('/') == std::string::npos ? kFontDir + path : path;
  }
  return std::string(kFontDir) + kDefaultFont;
}

// Null on failure, after a message on stderr. Each raw handle goes into its owner as soon as it
// exists, so an early return frees it, the face before the library.
std::unique_ptr<Font> LoadSystemFont() {
  const std::string path = FontPath();
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) {
    std::fprintf(stderr, "pmwin: FreeType cannot start; texts are not drawn\n");
    return nullptr;
  }
  LibraryPtr library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), path.c_str(), 0, &rawFace) != 0) {
    std::fprintf(stderr, "pmwin: cannot load the font %s; texts are not drawn\n", path.c_str());
    return nullptr;
  }
  FacePtr face(rawFace);
  // A width of 0 means the same as the height. The size must be set before Font's constructor
  // reads the scaled metrics.
  if (FT_Set_Pixel_Sizes(face.get(), 0, kFontPixelSize) != 0) {
    std::fprintf(stderr, "pmwin: the font %s has no %d-pixel size; texts are not drawn\n",
                 path.c_str(), static_cast<int>(kFontPixelSize));
    return nullptr;
  }
  auto handles = std::make_unique<Font::Handles>();
  handles->library = std::move(library);
  handles->face = std::move(face);
  return std::make_unique<Font>(std::move(handles));
}

// A character the font lacks has index 0, the font's missing-glyph shape, which also stands in
// when another glyph fails to load. If that fails too, the result is a default Glyph.
Glyph Render(FT_Face face, char32_t c) {
  Glyph glyph;
  FT_UInt index = FT_Get_Char_Index(face, c);
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0 &&
      (index == 0 || FT_Load_Glyph(face, 0, FT_LOAD_RENDER) != 0))
    return glyph;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  // Rounded to the nearest pixel: 600/64 (9.375) gives 9, 608/64 (9.5) gives 10.
  glyph.advance = static_cast<LONG>((slot->advance.x + 32) >> 6);
  const bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256;
  // A glyph without a bitmap, such as a space, still keeps its advance.
  if ((!gray && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) || !bitmap.buffer) return glyph;
  glyph.width = static_cast<LONG>(bitmap.width);
  glyph.rows = static_cast<LONG>(bitmap.rows);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
  // Source rows may be padded or bit-packed, so they are stepped by the pitch; coverage rows are
  // exactly width bytes.
  const LONG stride = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  for (LONG row = 0; row < glyph.rows; ++row) {
    // A negative pitch stores the bottom row first.
    const uint8_t* src = bitmap.buffer + (bitmap.pitch < 0 ? glyph.rows - 1 - row : row) * stride;
    uint8_t* dst = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
    for (LONG col = 0; col < glyph.width; ++col) {
      // Mono pixels are packed from the high bit down: column 10 is byte 1, shifted right by 5.
      dst[col] = gray ? src[col] : ((src[col / 8] >> (7 - col % 8)) & 1) ? 255 : 0;
    }
  }
  return glyph;
}

}  // namespace

// FreeType's descender is negative below the baseline, hence the sign change. The line height is
// never less than ascent plus descent, even after both round up.
Font::Font(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {
  const FT_Size_Metrics& m = handles_->face->size->metrics;
  ascent_ = CeilPixels(m.ascender);
  descent_ = CeilPixels(-m.descender);
  lineHeight_ = std::max(CeilPixels(m.height), ascent_ + descent_);
}

// Here Handles is complete, as its unique_ptr needs to delete it.
Font::~Font() = default;

// Loaded once, on the first call; a failure is kept too, so later calls return null without
// another try.
Font* Font::System() {
  static const std::unique_ptr<Font> font = LoadSystemFont();
  return font.get();
}

// Rendered on first use, then served from glyphs_, empty results included.
const Glyph& Font::GlyphOf(char32_t c) {
  auto it = glyphs_.find(c);
  if (it == glyphs_.end()) it = glyphs_.emplace(c, Render(handles_->face.get(), c)).first;
  return it->second;
}

// The sum of whole-pixel advances, without kerning.
LONG Font::Width(std::u32string_view text) {
  LONG width = 0;
  for (char32_t c : text) width += GlyphOf(c).advance;
  return width;
}

}  // namespace pm::detail
