// Font loading and glyph rendering with FreeType.
#include "font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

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
  LibraryPtr library;  // declared first: the faces must go before their library
  FacePtr face;
  LONG pixelSize = 0;
  // Faces that fontconfig named for characters the system font lacks, by
  // file and index in a collection; a null face is one that failed to load.
  std::map<std::pair<std::string, int>, FacePtr> fallbacks;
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

std::unique_ptr<Font> LoadSystemFont(LONG pixelSize) {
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
  if (FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    std::fprintf(stderr, "pmwin: the font %s has no %d-pixel size; texts are not drawn\n",
                 path.c_str(), static_cast<int>(pixelSize));
    return nullptr;
  }
  auto handles = std::make_unique<Font::Handles>();
  handles->library = std::move(library);
  handles->face = std::move(face);
  handles->pixelSize = pixelSize;
  return std::make_unique<Font>(std::move(handles));
}

// The installed font fontconfig finds first that has `c`, as file and index
// in a collection; empty when none has it.
std::pair<std::string, int> FallbackFor(char32_t c) {
  static const bool ready = FcInit() == FcTrue;
  if (!ready) return {};
  std::pair<std::string, int> found;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // The sorted list, not the one best match: the best may lack the
  // character when no installed font has it.
  if (FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
    for (int i = 0; i < fonts->nfont && found.first.empty(); ++i) {
      FcCharSet* has = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
          !FcCharSetHasChar(has, static_cast<FcChar32>(c)) ||
          FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
        continue;
      if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      found = {reinterpret_cast<const char*>(file), index};
    }
    FcFontSetDestroy(fonts);
  }
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return found;
}

// The face to draw `c` with and its glyph index there: the system font's
// when it has the character, else a fallback's, else the system font's
// missing-glyph box.
std::pair<FT_Face, FT_UInt> FaceFor(Font::Handles& handles, char32_t c) {
  FT_Face face = handles.face.get();
  const FT_UInt index = FT_Get_Char_Index(face, c);
  // Controls and spaces never come from elsewhere: the box is what shows.
  if (index != 0 || c < 0x20) return {face, index};
  const std::pair<std::string, int> where = FallbackFor(c);
  if (where.first.empty()) return {face, 0};
  auto it = handles.fallbacks.find(where);
  if (it == handles.fallbacks.end()) {
    FT_Face raw = nullptr;
    if (FT_New_Face(handles.library.get(), where.first.c_str(), where.second, &raw) != 0)
      raw = nullptr;
    FacePtr loaded(raw);
    if (loaded && FT_Set_Pixel_Sizes(loaded.get(), 0, static_cast<FT_UInt>(handles.pixelSize)) != 0)
      loaded.reset();
    it = handles.fallbacks.emplace(where, std::move(loaded)).first;
  }
  if (!it->second) return {face, 0};
  const FT_UInt there = FT_Get_Char_Index(it->second.get(), c);
  return there != 0 ? std::make_pair(it->second.get(), there) : std::make_pair(face, 0u);
}

Glyph Render(Font::Handles& handles, char32_t c) {
  Glyph glyph;
  auto [face, index] = FaceFor(handles, c);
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

Font* Font::System() {
  // One font for each scale the screen has had; a font that cannot be
  // loaded is said once, at the first scale.
  static std::mutex guard;
  static std::map<LONG, std::unique_ptr<Font>> fonts;
  static bool failed = false;
  const std::lock_guard<std::mutex> lock(guard);
  const LONG size = kFontPixelSize;
  auto it = fonts.find(size);
  if (it == fonts.end()) {
    if (failed) return nullptr;
    std::unique_ptr<Font> font = LoadSystemFont(size);
    failed = !font;
    it = fonts.emplace(size, std::move(font)).first;
  }
  return it->second.get();
}

const Glyph& Font::GlyphOf(char32_t c) {
  auto it = glyphs_.find(c);
  if (it == glyphs_.end()) it = glyphs_.emplace(c, Render(*handles_, c)).first;
  return it->second;
}

// The sum of whole-pixel advances, without kerning.
LONG Font::Width(std::u32string_view text) {
  LONG width = 0;
  for (char32_t c : text) width += GlyphOf(c).advance;
  return width;
}

}  // namespace pm::detail
