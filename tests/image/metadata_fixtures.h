// Metadata made and read back for the tests by other means than the
// library's: ICC profiles and PNG chunks laid out byte by byte, EXIF blocks
// made and read with Exiv2, PNG files read with libpng directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace quvo::image::test {

// The shared test suites (../shared/testdata beside the source tree), or
// none where they are not.
std::optional<std::filesystem::path> TestData(const std::string& folder);
Bytes ReadTestFile(const std::filesystem::path& path);

// A small ICC profile that passes libpng's checks: a header for the colour
// space ("RGB " or "GRAY"), a tag table, a v2 'desc' with the description,
// a 'wtpt' and a private tag of noise.
Bytes MakeIccProfile(const std::string& description, const std::string& space = "RGB ");

// An EXIF block made with Exiv2, little-endian: camera make and model, a
// date, the orientation (none when 0), PixelX/YDimension when given, and a
// JPEG thumbnail when asked.
struct ExifFields {
  int orientation = 0;
  int pixelWidth = 0;  // 0: no PixelXDimension or PixelYDimension
  int pixelHeight = 0;
  bool thumbnail = false;
};
Bytes MakeExif(const ExifFields& fields);

// The tags Exiv2 reads from a block, each key to its value as text; throws
// when Exiv2 cannot read it.
std::map<std::string, std::string> ExifTags(const Bytes& exif);

// A PNG chunk laid out by hand (length, type, data, CRC) and put before
// the first IDAT, or before IEND when asked.
Bytes WithChunk(Bytes png, const std::string& type, const Bytes& data, bool afterPixels = false);
// zlib's compression of the bytes, as zTXt, iTXt and iCCP hold them.
Bytes Deflated(const Bytes& bytes);
// The types of a PNG's chunks, in order.
std::vector<std::string> ChunkTypes(const Bytes& png);

// What libpng itself reads from a PNG.
struct PngText {
  std::string key;
  std::string text;     // as stored: Latin-1 in tEXt and zTXt, UTF-8 in iTXt
  int compression = 0;  // PNG_TEXT_COMPRESSION_* / PNG_ITXT_COMPRESSION_*
};
struct LibpngView {
  uint32_t width = 0, height = 0;
  int colourType = 0, bitDepth = 0;
  int paletteSize = 0, transparentEntries = 0;
  Bytes icc;
  std::string iccName;
  std::optional<int> srgbIntent;
  std::optional<int> gamma;
  Bytes exif;
  std::vector<PngText> texts;
  std::optional<std::array<uint32_t, 3>> phys;  // x, y, unit
  std::vector<std::string> warnings;
  Image pixels;  // expanded to 8-bit RGB(A) by libpng
};
LibpngView ReadWithLibpng(const Bytes& png);

}  // namespace quvo::image::test
