// Font loading and glyph rendering with FreeType.
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

std::string FontPath() {
  const char* chosen = std::getenv("PM_FONT_FILE");
  if (chosen && *chosen) {
    std::string path = chosen;
    return path.find('/') == std::string::npos ? kFontDir + path : path;
  }
  return std::string(kFontDir) + kDefaultFont;
}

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
  glyph.advance = static_cast<LONG>((slot->advance.x + 32) >> 6);
  const bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256;
  if ((!gray && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) || !bitmap.buffer) return glyph;
  glyph.width = static_cast<LONG>(bitmap.width);
  glyph.rows = static_cast<LONG>(bitmap.rows);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
  const LONG stride = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  for (LONG row = 0; row < glyph.rows; ++row) {
    // A negative pitch stores the bottom row first.
    const uint8_t* src = bitmap.buffer + (bitmap.pitch < 0 ? glyph.rows - 1 - row : row) * stride;
    uint8_t* dst = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
    for (LONG col = 0; col < glyph.width; ++col) {
      dst[col] = gray ? src[col] : ((src[col / 8] >> (7 - col % 8)) & 1) ? 255 : 0;
    }
  }
  return glyph;
}

}  // namespace

Font::Font(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {
  const FT_Size_Metrics& m = handles_->face->size->metrics;
  ascent_ = CeilPixels(m.ascender);
  descent_ = CeilPixels(-m.descender);
  lineHeight_ = std::max(CeilPixels(m.height), ascent_ + descent_);
}

Font::~Font() = default;

Font* Font::System() {
  static const std::unique_ptr<Font> font = LoadSystemFont();
  return font.get();
}

const Glyph& Font::GlyphOf(char32_t c) {
  auto it = glyphs_.find(c);
  if (it == glyphs_.end()) it = glyphs_.emplace(c, Render(handles_->face.get(), c)).first;
  return it->second;
}

LONG Font::Width(std::u32string_view text) {
  LONG width = 0;
  for (char32_t c : text) width += GlyphOf(c).advance;
  return width;
}

LONG TextWidth(std::u32string_view text) {
  Font* font = Font::System();
  return font ? font->Width(text) : static_cast<LONG>(text.size()) * 7;
}

std::u32string DecodeUtf8(std::string_view text) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    char32_t c = 0, least = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, least = 0x10000;
    }
    bool ok = length != 0 && i + length <= text.size();
    for (size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (ok && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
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

}  // namespace pm::detail
