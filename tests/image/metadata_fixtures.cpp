/*
 * Lays out ICC, EXIF and PNG data in memory and takes finished PNGs apart again, with the same
 * big-endian helpers serving both directions. Chunks are walked in one way throughout: start after
 * the 8-byte PNG signature and step by the stored length plus 12. The libpng reader keeps its
 * position, warnings and error text in one struct, handed to libpng as both its I/O and its error
 * pointer so that the callbacks can reach it. A libpng error leaves by longjmp, turns into a false
 * return and only then into a C++ exception.
 */
#include "metadata_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <exiv2/exif.hpp>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quvo::image::test {

std::optional<std::filesystem::path> TestData(const std::string& folder) {
  const std::filesystem::path path = std::filesystem::path(QUVO_TESTDATA_DIR) / folder;
  // A missing path and a path that is not a directory both give nullopt, so callers can tell an
  // absent suite from a failed read.
  if (!std::filesystem::is_directory(path)) return std::nullopt;
  return path;
}

Bytes ReadTestFile(const std::filesystem::path& path) {
  // Binary mode keeps newline bytes as they are on Windows. An empty file gives empty Bytes; only
  // a file that cannot be opened throws.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

namespace {

void PutBe32(Bytes& bytes, uint32_t value) {
  // Highest byte first, as PNG and ICC store numbers: 0x0000f6d6 becomes 00 00 f6 d6.
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void PutText(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// The caller must make sure that four bytes exist from at onwards. The bytes are widened to
// uint32_t before shifting, so a top byte of 0x80 or more does not reach a sign bit.
uint32_t Be32(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

}  // namespace

// The three data blocks are built first because the header and the tag table need their sizes.
// space must be exactly four characters, or every later header field moves.
Bytes MakeIccProfile(const std::string& description, const std::string& space) {
  // The tags' data: a v2 textDescriptionType (ASCII, then empty Unicode
  // and ScriptCode parts) and an XYZType white point, each padded to four.
  Bytes desc;
  PutText(desc, "desc");
  PutBe32(desc, 0);
  // The count includes the terminating zero pushed below: 16 for the 15 characters of "Quvo round
  // trip".
  PutBe32(desc, static_cast<uint32_t>(description.size() + 1));
  PutText(desc, description);
  desc.push_back(0);
  PutBe32(desc, 0);                        // Unicode language
  PutBe32(desc, 0);                        // Unicode count
  desc.insert(desc.end(), 2 + 1 + 67, 0);  // ScriptCode code, count, text
  while (desc.size() % 4) desc.push_back(0);
  Bytes wtpt;
  PutText(wtpt, "XYZ ");
  PutBe32(wtpt, 0);
  // Signed 15.16 fixed point: 0xf6d6 / 65536 is about 0.9642, 0x10000 is 1 and 0xd32d / 65536 is
  // about 0.8249.
  for (uint32_t v : {0x0000f6d6u, 0x00010000u, 0x0000d32du}) PutBe32(wtpt, v);

  // And bytes that do not compress: libpng cannot read an iCCP chunk of
  // fewer than 92 bytes, which a profile this small would deflate to.
  Bytes noise;
  PutText(noise, "data");
  PutBe32(noise, 0);
  PutBe32(noise, 1);  // binary
  for (uint32_t i = 0, seed = 12345; i < 160; ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on every run and platform. The byte
    // comes from bits 16 to 23, since the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245 + 12345;
    noise.push_back(static_cast<uint8_t>(seed >> 16));
  }

  // Header, tag count, then three entries of 12 bytes (signature, offset, size): 168, where the
  // first block starts.
  const uint32_t tableEnd = 128 + 4 + 3 * 12;
  // With "Quvo round trip" the blocks take 108, 20 and 172 bytes, so the profile is 168 + 300 =
  // 468 bytes.
  const auto size = static_cast<uint32_t>(tableEnd + desc.size() + wtpt.size() + noise.size());
  Bytes icc;
  PutBe32(icc, size);
  PutText(icc, "none");
  PutBe32(icc, 0x02100000);  // version 2.1
  PutText(icc, "mntr");
  PutText(icc, space);
  PutText(icc, "XYZ ");
  icc.insert(icc.end(), 12, 0);  // date
  PutText(icc, "acsp");
  // Zero fills the flags and device fields, so that the rendering intent lands at byte 64 and the
  // illuminant at 68.
  icc.resize(64, 0);
  PutBe32(icc, 0);                                                             // perceptual
  for (uint32_t v : {0x0000f6d6u, 0x00010000u, 0x0000d32du}) PutBe32(icc, v);  // D50
  icc.resize(128, 0);
  PutBe32(icc, 3);
  PutText(icc, "desc");
  PutBe32(icc, tableEnd);
  PutBe32(icc, static_cast<uint32_t>(desc.size()));
  PutText(icc, "wtpt");
  // Offsets count from the start of the profile and must follow the order in which the blocks are
  // appended below. For a 108-byte desc this is 276, and the noise follows at 296.
  PutBe32(icc, static_cast<uint32_t>(tableEnd + desc.size()));
  PutBe32(icc, static_cast<uint32_t>(wtpt.size()));
  PutText(icc, "quvo");  // a private tag
  PutBe32(icc, static_cast<uint32_t>(tableEnd + desc.size() + wtpt.size()));
  PutBe32(icc, static_cast<uint32_t>(noise.size()));
  icc.insert(icc.end(), desc.begin(), desc.end());
  icc.insert(icc.end(), wtpt.begin(), wtpt.end());
  icc.insert(icc.end(), noise.begin(), noise.end());
  return icc;
}

Bytes MakeExif(const ExifFields& fields) {
  Exiv2::ExifData data;
  data["Exif.Image.Make"] = "Quvo";
  data["Exif.Image.Model"] = "Test Camera";
  data["Exif.Photo.DateTimeOriginal"] = "2021:06:05 04:03:02";
  if (fields.orientation)
    data["Exif.Image.Orientation"] = static_cast<uint16_t>(fields.orientation);
  // pixelWidth alone decides whether both dimensions are written; a pixelHeight without it is
  // ignored.
  if (fields.pixelWidth) {
    data["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(fields.pixelWidth);
    data["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(fields.pixelHeight);
  }
  if (fields.thumbnail) {
    const Bytes jpeg = EncodeImage(Pattern(8, 6), Format::Jpeg);
    Exiv2::ExifThumb(data).setJpegThumbnail(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  }
  Exiv2::Blob blob;
  // The block starts with the TIFF header and has no "Exif" prefix, which is also the form a PNG
  // eXIf chunk holds.
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
  return blob;
}

std::map<std::string, std::string> ExifTags(const Bytes& exif) {
  Exiv2::ExifData data;
  Exiv2::ExifParser::decode(data, exif.data(), static_cast<uint32_t>(exif.size()));
  std::map<std::string, std::string> tags;
  // Sorted by key, so two blocks compare equal whatever order their tags are stored in. If a key
  // occurs twice, the later value wins.
  for (const Exiv2::Exifdatum& datum : data) tags[datum.key()] = datum.toString();
  return tags;
}

// Works on its own copy of the PNG. type must be four characters, because the CRC range and the
// walk both count on that length.
Bytes WithChunk(Bytes png, const std::string& type, const Bytes& data, bool afterPixels) {
  Bytes chunk;
  PutBe32(chunk, static_cast<uint32_t>(data.size()));
  PutText(chunk, type);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length field, hence the start at byte 4 and
  // the 4 added to the size.
  PutBe32(chunk,
          static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
  const std::string before = afterPixels ? "IEND" : "IDAT";
  // Each step passes length, type, data and CRC. IHDR holds 13 bytes, so the walk goes from 8 to
  // 33. The condition keeps the eight bytes read here within the file.
  for (size_t at = 8; at + 8 <= png.size(); at += 12 + Be32(png, at)) {
    if (std::string(png.begin() + at + 4, png.begin() + at + 8) == before) {
      png.insert(png.begin() + static_cast<ptrdiff_t>(at), chunk.begin(), chunk.end());
      return png;
    }
  }
  throw std::invalid_argument("no " + before + " chunk");
}

Bytes Deflated(const Bytes& bytes) {
  // Room for the worst case, as compress fails when the output does not fit; it then sets size to
  // the bytes really used.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(size);
  if (compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK)
    throw std::runtime_error("compress failed");
  out.resize(size);
  return out;
}

std::vector<std::string> ChunkTypes(const Bytes& png) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 8 <= png.size(); at += 12 + Be32(png, at))
    types.emplace_back(png.begin() + static_cast<ptrdiff_t>(at) + 4,
                       png.begin() + static_cast<ptrdiff_t>(at) + 8);
  return types;
}

namespace {

// Must outlive the png_struct that points to it. bytes and warnings are borrowed from
// ReadWithLibpng's caller and its view.
struct Reading {
  const Bytes* bytes;
  size_t at;
  std::vector<std::string>* warnings;
  char error[200];
};

void ReadSome(png_structp png, png_bytep to, size_t length) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  // at never passes the size, so the subtraction cannot wrap. png_error does not return, so the
  // copy runs only when enough bytes are left.
  if (reading->bytes->size() - reading->at < length) png_error(png, "truncated");
  std::memcpy(to, reading->bytes->data() + reading->at, length);
  reading->at += length;
}

// libpng requires that an error handler does not return. The text is copied first, cut to 199
// characters if longer, so it can still be read after the jump.
void KeepError(png_structp png, png_const_charp message) {
  auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
  std::snprintf(reading->error, sizeof reading->error, "%s", message);
  png_longjmp(png, 1);
}

void KeepWarning(png_structp png, png_const_charp message) {
  static_cast<Reading*>(png_get_error_ptr(png))->warnings->push_back(message);
}

// The high-level read: the whole file, expanded to 8-bit RGB(A).
bool ReadWhole(png_structp png, png_infop info) {
  // KeepError's longjmp lands here. This frame holds no objects with destructors, which a jump
  // must not skip.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_SCALE_16 | PNG_TRANSFORM_GRAY_TO_RGB,
               nullptr);
  return true;
}

}  // namespace

LibpngView ReadWithLibpng(const Bytes& bytes) {
  LibpngView view;
  Reading reading{&bytes, 0, &view.warnings, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, KeepError, KeepWarning);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &reading, ReadSome);
  if (!ReadWhole(png, info)) {
    png_destroy_read_struct(&png, &info, nullptr);
    // The message lies in reading, not in libpng's memory, so it outlives the structs just
    // destroyed.
    throw std::runtime_error(std::string("libpng: ") + reading.error);
  }
  view.width = png_get_image_width(png, info);
  view.height = png_get_image_height(png, info);
  // Expanded by the transforms; the file's own are in the header.
  view.bitDepth = bytes[24];
  view.colourType = bytes[25];
  // Expanding drops tRNS from the info: both are counted in the file.
  for (size_t at = 8; at + 8 <= bytes.size(); at += 12 + Be32(bytes, at)) {
    const std::string type(bytes.begin() + static_cast<ptrdiff_t>(at) + 4,
                           bytes.begin() + static_cast<ptrdiff_t>(at) + 8);
    // A palette entry is three bytes, so a PLTE of 48 bytes counts as 16.
    if (type == "PLTE") view.paletteSize = static_cast<int>(Be32(bytes, at) / 3);
    if (type == "tRNS") view.transparentEntries = static_cast<int>(Be32(bytes, at));
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
    // The pointers libpng returns here and below belong to info, so everything is copied before
    // the final destroy.
    view.icc.assign(profile, profile + length);
    view.iccName = name;
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent)) view.srgbIntent = intent;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) view.gamma = gamma;
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif)) view.exif.assign(exif, exif + exifLength);
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    // libpng gives the length of iTXt text in itxt_length and leaves text_length at 0; for tEXt
    // and zTXt it is the other way round.
    const bool international = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    view.texts.push_back(
        {texts[i].key,
         std::string(texts[i].text, international ? texts[i].itxt_length : texts[i].text_length),
         texts[i].compression});
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) view.phys = {x, y, static_cast<uint32_t>(unit)};

  const size_t channels = png_get_channels(png, info);
  png_bytepp rows = png_get_rows(png, info);
  view.pixels.width = static_cast<int>(view.width);
  view.pixels.height = static_cast<int>(view.height);
  for (uint32_t row = 0; row < view.height; ++row) {
    for (uint32_t column = 0; column < view.width; ++column) {
      // The transforms leave three or four channels, grey included, so the first three bytes are
      // always RGB. Without a fourth channel alpha stays empty.
      const png_byte* pixel = rows[row] + column * channels;
      view.pixels.rgb.insert(view.pixels.rgb.end(), pixel, pixel + 3);
      if (channels == 4) view.pixels.alpha.push_back(pixel[3]);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return view;
}

}  // namespace quvo::image::test
