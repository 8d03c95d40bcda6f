// PNG through libpng's row interface, which gives the samples as stored
// (no gamma or colour-space conversion) in every colour type and depth, and
// the ancillary chunks a picture carries: profile, colour chunks, EXIF, XMP,
// text and resolution. Written in the smallest of palette, grey, RGB, with
// alpha only where a pixel is not opaque; libpng writes the chunks, the
// image data inside them is made on every core (png_image_data.h).
//
// libpng reports errors by longjmp. Every call that can raise one sits in a
// C-style function below whose frame holds nothing with a destructor, and
// that function calls setjmp itself; the structures it works on, and all
// memory, are owned by the C++ code around it.
#include <emmintrin.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "image/codecs.h"
#include "image/colour.h"
#include "image/png_image_data.h"
#include "image/png_metadata.h"

namespace quvo::image::detail {

namespace {

uint32_t Be32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}

[[noreturn]] void Damaged(const std::string& what) {
  throw ImageError("damaged PNG file (" + what + ")");
}

// libpng's last error, and the warnings it went on after, kept for the C++
// side.
struct PngMessage {
  char text[200] = {};
  std::vector<std::string> warnings;
};

void OnError(png_structp png, png_const_charp message) {
  auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(kept->text, sizeof kept->text, "%s", message);
  png_longjmp(png, 1);
}

// libpng goes on after a warning (a bad ancillary chunk, say), and so do we,
// printing nothing: what is lost is told from what was kept, with libpng's
// words for the reason.
void OnWarning(png_structp png, png_const_charp message) {
  auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
  try {
    if (kept->warnings.size() < 100) kept->warnings.emplace_back(message);
  } catch (const std::exception&) {
    // Only the reason is lost.
  }
}

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep to, size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->at < length) png_error(png, kTruncated);
  std::memcpy(to, source->data + source->at, length);
  source->at += length;
}

class PngReader {
 public:
  explicit PngReader(std::span<const uint8_t> bytes)
      : source_{bytes.data(), bytes.size(), 0},
        png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &message_, OnError, OnWarning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {
    if (!info_) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(png_, &source_, ReadFromMemory);
    // The size is checked against the caller's limit with a message of our
    // own, after the header; libpng's own limits would come first.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const PngMessage& message() const { return message_; }

  [[noreturn]] void Fail() const {
    if (std::strcmp(message_.text, kTruncated) == 0 ||
        std::strstr(message_.text, "Not enough image data"))
      throw ImageError(kTruncated);
    if (std::strstr(message_.text, "Out of memory") || std::strstr(message_.text, "out of memory"))
      throw std::bad_alloc();
    Damaged(message_.text);
  }

 private:
  PngSource source_;
  PngMessage message_;
  png_structp png_;
  png_infop info_;
};

// The chunks up to the image data, header included; no pixel memory yet.
bool ReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// The chunks after the image data, into the same info.
bool ReadEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, info);
  return true;
}

// Where the pixels go. For an interlaced image with alpha, rgb holds four
// bytes a pixel while the passes are read, and the colour is packed into
// its first three quarters afterwards.
struct PngPixels {
  uint32_t width;
  uint32_t height;
  bool interlaced;
  uint8_t* rgb;
  uint8_t* alpha;   // or null
  uint8_t* row;     // one row of RGBA, for a plain image with alpha
  png_bytep* rows;  // height row pointers, for an interlaced image
  Progress* progress;
};

void SplitAlpha(const uint8_t* rgba, size_t pixels, uint8_t* rgb, uint8_t* alpha) {
  // Forward and in place is safe: the write never overtakes the read.
  for (size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    const uint8_t r = rgba[0], g = rgba[1], b = rgba[2];
    alpha[i] = rgba[3];
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
  }
}

bool ReadPixels(png_structp png, png_infop info, const PngPixels* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to RGB, grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t channels = out->alpha ? 4 : 3;
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != channels ||
      png_get_rowbytes(png, info) != out->width * channels)
    png_error(png, "unexpected row layout");

  if (out->interlaced) {
    const size_t stride = out->width * channels;
    for (uint32_t y = 0; y < out->height; ++y) out->rows[y] = out->rgb + y * stride;
    // Row by row, as png_read_image reads them, for the progress: each pass
    // goes over every row, and Adam7's seven hold 1, 1, 2, 4, 8, 16 and 32 of
    // every 64 pixels.
    static constexpr uint64_t kPassShare[] = {1, 1, 2, 4, 8, 16, 32};
    uint64_t before = 0;  // the passes done, in 64ths
    for (int pass = 0; pass < passes; ++pass) {
      const uint64_t share = pass < 7 ? kPassShare[pass] : 0;
      for (uint32_t y = 0; y < out->height; ++y) {
        png_read_row(png, out->rows[y], nullptr);
        out->progress->Done(before * out->height + (y + uint64_t{1}) * share,
                            uint64_t{64} * out->height);
      }
      before += share;
    }
    if (out->alpha)
      SplitAlpha(out->rgb, static_cast<size_t>(out->width) * out->height, out->rgb, out->alpha);
    return true;
  }
  for (uint32_t y = 0; y < out->height; ++y) {
    uint8_t* rgb = out->rgb + static_cast<size_t>(y) * out->width * 3;
    if (out->alpha) {
      png_read_row(png, out->row, nullptr);
      SplitAlpha(out->row, out->width, rgb, out->alpha + static_cast<size_t>(y) * out->width);
    } else {
      png_read_row(png, rgb, nullptr);
    }
    out->progress->Done(y + uint64_t{1}, out->height);
  }
  return true;
}

// Which of the chunks the library carries a file holds, by walking them
// (libpng keeps no record of what it dropped): the colour chunks and pHYs
// count only before the image data, as libpng reads them only there.
struct ChunkCensus {
  bool iccp = false;
  bool srgb = false;
  bool gama = false;
  bool chrm = false;
  bool phys = false;
  bool exif = false;
  size_t texts = 0;
  bool end = false;  // IEND whole
  // The bytes after the last whole chunk begin an IEND chunk, or there are
  // none: a file cut there has lost nothing but its end.
  bool cutInEnd = false;
};

ChunkCensus TakeCensus(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  ChunkCensus census;
  bool pixelsSeen = false;
  size_t at = 8;
  while (bytes.size() - at >= 12) {
    const uint64_t length = Be32(bytes.data() + at);
    if (bytes.size() - at - 12 < length) break;
    auto is = [&](const char* type) { return std::memcmp(bytes.data() + at + 4, type, 4) == 0; };
    if (is("IEND")) {
      census.end = true;
      return census;
    }
    if (is("IDAT")) pixelsSeen = true;
    if (is("tEXt") || is("zTXt") || is("iTXt")) ++census.texts;
    if (is("eXIf")) census.exif = true;
    if (!pixelsSeen) {
      census.iccp |= is("iCCP");
      census.srgb |= is("sRGB");
      census.gama |= is("gAMA");
      census.chrm |= is("cHRM");
      census.phys |= is("pHYs");
    }
    at += static_cast<size_t>(12 + length);
  }
  const size_t rest = std::min(bytes.size() - at, sizeof kEnd);
  census.cutInEnd = std::memcmp(bytes.data() + at, kEnd, rest) == 0;
  return census;
}

// Deflate shrinks data at most 1032 to 1 (a 258-byte match in under two
// bits); with a margin, the compressed pixel data a file holds bounds the
// pixels it can give. A small file claiming a big picture is truncated, and
// is known to be so before the picture's memory is taken.
bool CanHoldPixels(std::span<const uint8_t> bytes, uint64_t width, uint64_t height,
                   unsigned bitsPerPixel) {
  uint64_t compressed = 0;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const uint64_t length = static_cast<uint64_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                            bytes[at + 2] << 8 | bytes[at + 3];
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0)
      compressed += std::min<uint64_t>(length, bytes.size() - at - 8);
    at += 12 + static_cast<size_t>(std::min<uint64_t>(length, bytes.size()));
  }
  constexpr uint64_t kMostRatio = 1100, kSlack = 65536;
  const uint64_t leastRaw = width * height / 8 * bitsPerPixel;
  return compressed * kMostRatio + kSlack >= leastRaw;
}

constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";
constexpr const char* kCommentKeyword = "Comment";
constexpr std::string_view kRawProfile = "Raw profile type ";

bool StartsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool IsTiff(std::span<const uint8_t> bytes) {
  return StartsWith(bytes, std::string_view("II*\0", 4)) ||
         StartsWith(bytes, std::string_view("MM\0*", 4));
}

// What the picture's metadata takes from one text chunk. ImageMagick's
// "Raw profile type" chunks hold EXIF, XMP and ICC profiles of files that
// have no eXIf, iTXt or iCCP for them, and IPTC, which PNG has no chunk
// for (its records, or Photoshop's resources holding them); other raw
// profiles stay text. A
// stale copy is never kept as text, where it would outlive the picture it
// describes.
struct TextReading {
  Metadata& metadata;
  std::vector<uint8_t> rawExif;
  std::string rawXmp;
  std::vector<uint8_t> rawIcc;
  std::vector<uint8_t> rawIptc;
  bool rawDamaged = false;
};

bool IsRawProfileRead(std::string_view type) {
  return type == "exif" || type == "APP1" || type == "xmp" || type == "icc" || type == "icm" ||
         type == "iptc";
}

void ReadRawProfile(TextReading& reading, std::string_view type, std::string_view text) {
  const bool exif = type == "exif" || type == "APP1";
  const bool xmp = type == "xmp";
  const bool icc = type == "icc" || type == "icm";
  const std::optional<std::vector<uint8_t>> bytes = png::RawProfile(text);
  if (!bytes) {
    reading.rawDamaged = true;
    return;
  }
  std::span<const uint8_t> data(*bytes);
  static constexpr std::string_view kExifHeader("Exif\0\0", 6);
  static constexpr std::string_view kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
  if (exif && StartsWith(data, kExifHeader)) data = data.subspan(kExifHeader.size());
  if (exif && IsTiff(data)) {
    if (reading.rawExif.empty()) reading.rawExif.assign(data.begin(), data.end());
  } else if (type == "APP1" && StartsWith(data, kXmpHeader)) {
    data = data.subspan(kXmpHeader.size());
    if (reading.rawXmp.empty()) reading.rawXmp.assign(data.begin(), data.end());
  } else if (xmp) {
    if (reading.rawXmp.empty()) reading.rawXmp.assign(data.begin(), data.end());
  } else if (icc) {
    if (reading.rawIcc.empty()) reading.rawIcc.assign(data.begin(), data.end());
  } else if (type == "iptc" && StartsWith(data, "8BIM")) {
    std::vector<uint8_t> iptc;
    if (!IptcFromResources(data, &iptc)) reading.rawDamaged = true;
    if (reading.rawIptc.empty()) reading.rawIptc = std::move(iptc);
  } else if (type == "iptc" && !data.empty() && data[0] == 0x1c) {
    if (reading.rawIptc.empty()) reading.rawIptc.assign(data.begin(), data.end());
  } else {
    reading.rawDamaged = true;
  }
}

void ReadText(TextReading& reading, const png_text& chunk) {
  const bool international = chunk.compression >= PNG_ITXT_COMPRESSION_NONE;
  const size_t length = chunk.text ? (international ? chunk.itxt_length : chunk.text_length) : 0;
  const std::string_view stored(chunk.text ? chunk.text : "", length);
  const std::string_view key(chunk.key ? chunk.key : "");
  // tEXt and zTXt hold Latin-1; iTXt UTF-8.
  std::string text = international ? std::string(stored) : png::Latin1ToUtf8(stored);
  Metadata& metadata = reading.metadata;
  if (key == kXmpKeyword) {
    if (metadata.xmp.empty()) metadata.xmp = std::move(text);
  } else if (key == kCommentKeyword) {
    metadata.comments.push_back(std::move(text));
  } else if (key.starts_with(kRawProfile) && IsRawProfileRead(key.substr(kRawProfile.size()))) {
    ReadRawProfile(reading, key.substr(kRawProfile.size()), stored);
  } else {
    metadata.text.push_back({png::Latin1ToUtf8(key), std::move(text)});
  }
}

// libpng's reason for dropping a chunk of a type: its first warning that
// names the type, without the name.
std::string ReasonFor(const PngMessage& message, std::initializer_list<const char*> types) {
  for (const std::string& warning : message.warnings)
    for (const char* type : types)
      if (warning.size() > 6 && warning.compare(0, 4, type) == 0 &&
          warning.compare(4, 2, ": ") == 0)
        return types.size() > 1 ? warning : warning.substr(6);
  return {};
}

void Warn(Image& image, const std::string& what, const std::string& reason) {
  image.warnings.push_back("damaged PNG " + what + " dropped" +
                           (reason.empty() ? "" : " (" + reason + ")"));
}

// The ancillary chunks libpng kept, into the picture's metadata; each kind
// the file held and libpng dropped as damaged, as one warning.
void ReadMetadata(const PngReader& reader, const ChunkCensus& census, bool ended, Image& image) {
  png_structp png = reader.png();
  png_infop info = reader.info();
  const PngMessage& message = reader.message();
  Metadata& metadata = image.metadata;
  auto dropped = [&](const char* type) {
    Warn(image, std::string(type) + " chunk", ReasonFor(message, {type}));
  };
  auto valid = [&](png_uint_32 flag) { return png_get_valid(png, info, flag) != 0; };

  if (census.iccp) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (valid(PNG_INFO_iCCP) && png_get_iCCP(png, info, &name, &compression, &profile, &length))
      metadata.icc.assign(profile, profile + length);
    else
      dropped("iCCP");
  }
  if (census.srgb) {
    int intent = 0;
    if (valid(PNG_INFO_sRGB) && png_get_sRGB(png, info, &intent))
      metadata.srgbIntent = intent;
    else
      dropped("sRGB");
  }
  if (census.gama) {
    png_fixed_point gamma = 0;
    if (valid(PNG_INFO_gAMA) && png_get_gAMA_fixed(png, info, &gamma) && gamma > 0)
      metadata.gamma = static_cast<uint32_t>(gamma);
    else
      dropped("gAMA");
  }
  if (census.chrm) {
    std::array<png_fixed_point, 8> xy{};
    if (valid(PNG_INFO_cHRM) && png_get_cHRM_fixed(png, info, &xy[0], &xy[1], &xy[2], &xy[3],
                                                   &xy[4], &xy[5], &xy[6], &xy[7])) {
      std::array<uint32_t, 8> stored{};
      for (size_t i = 0; i < xy.size(); ++i) stored[i] = static_cast<uint32_t>(xy[i]);
      metadata.chromaticities = stored;
    } else {
      dropped("cHRM");
    }
  }
  if (census.phys) {
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (valid(PNG_INFO_pHYs) && png_get_pHYs(png, info, &x, &y, &unit))
      metadata.resolution = png::FromPhys({x, y, unit == PNG_RESOLUTION_METER});
    else
      dropped("pHYs");
  }
  if (census.exif) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (valid(PNG_INFO_eXIf) && png_get_eXIf_1(png, info, &length, &exif) && length > 0)
      metadata.exif.assign(exif, exif + length);
    else
      dropped("eXIf");
  }

  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  TextReading reading{metadata};
  for (int i = 0; i < count; ++i) ReadText(reading, texts[i]);
  if (metadata.exif.empty()) metadata.exif = std::move(reading.rawExif);
  if (metadata.xmp.empty()) metadata.xmp = std::move(reading.rawXmp);
  if (metadata.icc.empty() && !census.iccp) metadata.icc = std::move(reading.rawIcc);
  metadata.iptc = std::move(reading.rawIptc);
  // Text chunks after the image data are only all there when the end was
  // read.
  if ((ended && static_cast<size_t>(count) < census.texts) || reading.rawDamaged)
    Warn(image, "text chunk", ReasonFor(message, {"tEXt", "zTXt", "iTXt"}));
}

// libpng's warnings that no dropped chunk has told (extra compressed data
// after the last row, say): they cost no pixel, and are told in one line.
void TellOtherWarnings(const PngMessage& message, Image& image) {
  std::string untold;
  for (const std::string& warning : message.warnings) {
    const bool told =
        std::any_of(image.warnings.begin(), image.warnings.end(), [&](const std::string& line) {
          const std::string_view reason =
              std::string_view(warning).substr(warning.size() > 6 && warning[4] == ':' ? 6 : 0);
          return line.find(reason) != std::string::npos;
        });
    if (told || untold.find(warning) != std::string::npos) continue;
    untold += (untold.empty() ? "" : "; ") + warning;
  }
  if (!untold.empty())
    image.warnings.push_back("PNG file damaged where no pixel is lost (" + untold + ")");
}

struct PngSink {
  std::vector<uint8_t>* bytes;
};

void WriteToMemory(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

class PngWriter {
 public:
  explicit PngWriter(std::vector<uint8_t>* bytes)
      : sink_{bytes},
        png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &message_, OnError, OnWarning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {
    if (!info_) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
    png_set_write_fn(png_, &sink_, WriteToMemory, FlushNothing);
    // What the reader takes is written back: libpng's limits (a million
    // pixels a side) apply to writing too.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Metadata libpng finds fault with is left out, not the picture.
    png_set_benign_errors(png_, 1);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

  [[noreturn]] void Fail() const {
    if (std::strstr(message_.text, "out of memory") || std::strstr(message_.text, "Out of memory"))
      throw std::bad_alloc();
    throw ImageError(std::string("cannot encode PNG (") + message_.text + ")");
  }

 private:
  PngSink sink_;
  PngMessage message_;
  png_structp png_;
  png_infop info_;
};

// The colours of a picture, up to 256 of them, each with its index in the
// order first met; RGB in the low three bytes, alpha in the high one when
// it counts. Open addressing in a table four times the size, so that a
// lookup costs a multiplication and, mostly, one probe.
class ColourTable {
 public:
  ColourTable() { slots_.fill(kEmpty); }

  // The colour's index, added while there is room; -1 for a 257th.
  int Add(uint32_t colour) {
    size_t slot = Hash(colour);
    while (slots_[slot] != kEmpty) {
      if (colours_[slots_[slot]] == colour) return slots_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    if (size_ == 256) return -1;
    colours_[size_] = colour;
    slots_[slot] = static_cast<int16_t>(size_);
    return size_++;
  }
  // The index of a colour known to be in the table.
  int Find(uint32_t colour) const {
    size_t slot = Hash(colour);
    while (colours_[slots_[slot]] != colour) slot = (slot + 1) & (kSlots - 1);
    return slots_[slot];
  }
  int size() const { return size_; }
  uint32_t colour(int index) const { return colours_[static_cast<size_t>(index)]; }

 private:
  static constexpr size_t kSlots = 1024;
  static constexpr int16_t kEmpty = -1;
  static size_t Hash(uint32_t colour) { return (colour * 0x9e3779b1u) >> 22; }

  std::array<int16_t, kSlots> slots_;
  std::array<uint32_t, 256> colours_{};
  int size_ = 0;
};

uint32_t PixelColour(const uint8_t* rgb, const uint8_t* alpha) {
  return rgb[0] | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]) << 16 |
         (alpha ? static_cast<uint32_t>(*alpha) << 24 : 0);
}

// Whether each of the 16 pixels at `rgb` (and `alpha`, where given) is the
// pixel before it again; the pixel before must be there. Drawings and the
// effect's shades run in such stretches, which then cost a comparison.
bool RepeatsSixteen(const uint8_t* rgb, const uint8_t* alpha) {
  const auto same = [](const uint8_t* at, size_t back) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - back)));
  };
  __m128i all = _mm_and_si128(_mm_and_si128(same(rgb, 3), same(rgb + 16, 3)), same(rgb + 32, 3));
  if (alpha) all = _mm_and_si128(all, same(alpha, 1));
  return _mm_movemask_epi8(all) == 0xffff;
}

// How a picture is stored: the colour type and depth, and for a palette its
// colours. Grey below 8 bits keeps the picture's levels divided by 255, 85
// or 17.
struct PngLayout {
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool alpha = false;                       // some pixel is not opaque
  std::array<uint8_t, 256> greySample{};    // the sample stored for each grey level
  ColourTable colours;                      // the colours, as first met
  std::array<uint8_t, 256> paletteIndex{};  // a table index's place in PLTE
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // tRNS, for the entries before the opaque ones
  // Grey or RGB whose only transparency is one colour: tRNS names it.
  std::optional<png_color_16> transparentColour;
};

// The colour of the picture's transparent pixels where it has one, fully
// transparent, that no opaque pixel has, and no pixel in between: then
// tRNS can say which colour is transparent, and no alpha is stored.
std::optional<std::array<uint8_t, 3>> OneTransparentColour(const ImageView& image) {
  const auto width = static_cast<size_t>(image.width());
  std::vector<uint8_t> turned(width * 3);
  std::optional<std::array<uint8_t, 3>> transparent;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* rgb = image.RgbRow(y, turned.data());
    const uint8_t* alpha = image.AlphaRow(y);
    for (size_t x = 0; x < width; ++x) {
      if (alpha[x] == 255) continue;
      if (alpha[x] != 0) return std::nullopt;
      const std::array<uint8_t, 3> colour{rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]};
      if (transparent && *transparent != colour) return std::nullopt;
      transparent = colour;
    }
  }
  if (!transparent) return std::nullopt;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* rgb = image.RgbRow(y, turned.data());
    const uint8_t* alpha = image.AlphaRow(y);
    for (size_t x = 0; x < width; ++x)
      if (alpha[x] == 255 && std::memcmp(rgb + 3 * x, transparent->data(), 3) == 0)
        return std::nullopt;
  }
  return transparent;
}

// The smallest layout that keeps every pixel: a palette for 256 colours or
// fewer, grey for grey (at 1, 2 or 4 bits where the levels allow), alpha
// only where a pixel is not opaque. A profile binds the choice: PNG allows
// an RGB profile only with colour, a grey one only with grey.
void ChooseLayout(const ImageView& image, uint32_t profileSpace, PngLayout& layout) {
  const auto width = static_cast<size_t>(image.width());
  layout.alpha = image.Translucent();
  std::vector<uint8_t> turned(width * 3);
  bool grey = true, full = false;
  uint32_t last =
      PixelColour(image.RgbRow(0, turned.data()), layout.alpha ? image.AlphaRow(0) : nullptr);
  layout.colours.Add(last);
  for (int y = 0; y < image.height() && !(full && !grey); ++y) {
    const uint8_t* row = full ? image.Row(y) : image.RgbRow(y, turned.data());
    const uint8_t* rowAlpha = layout.alpha ? image.AlphaRow(y) : nullptr;
    for (size_t x = 0; x < width && !(full && !grey);) {
      if (x > 0 && x + 16 <= width &&
          RepeatsSixteen(row + 3 * x, rowAlpha ? rowAlpha + x : nullptr)) {
        x += 16;  // nothing new: the colour of the pixel before, already taken
        continue;
      }
      const uint8_t* rgb = row + 3 * x;
      for (const size_t end = std::min(width, x + 16); x < end; ++x, rgb += 3) {
        grey = grey && rgb[0] == rgb[1] && rgb[1] == rgb[2];
        if (!full) {
          const uint32_t colour = PixelColour(rgb, rowAlpha ? rowAlpha + x : nullptr);
          if (colour != last) full = layout.colours.Add(colour) < 0;
          last = colour;
        }
      }
    }
  }
  const bool rgbProfile = profileSpace == kRgbSpace;
  const bool greyProfile = profileSpace == kGreySpace;

  if (grey && !rgbProfile) {
    if (!layout.alpha) {
      // Opaque grey has at most 256 levels, all in the table.
      int step = 255;
      for (int i = 0; i < layout.colours.size(); ++i)
        while (layout.colours.colour(i) % 256 % step != 0)
          step = step == 255 ? 85 : step == 85 ? 17 : 1;
      if (step > 1 || layout.colours.size() > 16 || greyProfile) {
        layout.colourType = PNG_COLOR_TYPE_GRAY;
        layout.bitDepth = step == 255 ? 1 : step == 85 ? 2 : step == 17 ? 4 : 8;
        for (int level = 0; level < 256; ++level)
          layout.greySample[static_cast<size_t>(level)] = static_cast<uint8_t>(level / step);
        return;
      }
    } else if (full || greyProfile) {
      layout.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
      if (const auto colour = OneTransparentColour(image)) {
        layout.colourType = PNG_COLOR_TYPE_GRAY;
        layout.alpha = false;
        for (int level = 0; level < 256; ++level)
          layout.greySample[static_cast<size_t>(level)] = static_cast<uint8_t>(level);
        layout.transparentColour = png_color_16{.gray = (*colour)[0]};
      }
      return;
    }
  }
  if (full) {
    layout.colourType = layout.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    if (layout.alpha) {
      if (const auto colour = OneTransparentColour(image)) {
        layout.colourType = PNG_COLOR_TYPE_RGB;
        layout.alpha = false;
        layout.transparentColour =
            png_color_16{.red = (*colour)[0], .green = (*colour)[1], .blue = (*colour)[2]};
      }
    }
    return;
  }

  // PLTE in two runs, the colours that are not opaque first, so that tRNS
  // stops where the opaque ones begin; each run from dark to light, so that
  // neighbouring indices hold like colours and the rows' residuals stay
  // small where the colours shade into each other.
  layout.colourType = PNG_COLOR_TYPE_PALETTE;
  const int count = layout.colours.size();
  layout.bitDepth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
  std::array<uint8_t, 256> order{};
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const auto opaque = [&](uint8_t i) {
    return !layout.alpha || layout.colours.colour(i) >> 24 == 255;
  };
  const auto lightness = [&](uint8_t i) {
    const uint32_t colour = layout.colours.colour(i);
    return 299 * (colour & 255) + 587 * (colour >> 8 & 255) + 114 * (colour >> 16 & 255);
  };
  std::sort(order.begin(), order.begin() + count, [&](uint8_t a, uint8_t b) {
    if (opaque(a) != opaque(b)) return opaque(b);
    const uint32_t la = lightness(a), lb = lightness(b);
    if (la != lb) return la < lb;
    return layout.colours.colour(a) < layout.colours.colour(b);
  });
  for (int place = 0; place < count; ++place) {
    const uint8_t i = order[static_cast<size_t>(place)];
    const uint32_t colour = layout.colours.colour(i);
    layout.paletteIndex[i] = static_cast<uint8_t>(place);
    layout.palette.push_back({static_cast<png_byte>(colour), static_cast<png_byte>(colour >> 8),
                              static_cast<png_byte>(colour >> 16)});
    if (!opaque(i)) layout.paletteAlpha.push_back(static_cast<png_byte>(colour >> 24));
  }
}

// One row as the layout stores it, a sample to a byte below 8 bits.
// `turned` has room for a row of red, green and blue.
void FillRow(const PngLayout& layout, const ImageView& image, uint32_t y, uint8_t* row,
             uint8_t* turned) {
  const size_t width = static_cast<size_t>(image.width());
  const int at = static_cast<int>(y);
  // Grey reads the same in either order and RGB is turned as it is copied;
  // the others take the row in red, green, blue.
  const bool turnFirst =
      layout.colourType == PNG_COLOR_TYPE_PALETTE || layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
  const uint8_t* rgb = turnFirst ? image.RgbRow(at, turned) : image.Row(at);
  const uint8_t* alpha = image.AlphaRow(at);
  switch (layout.colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
      const uint8_t* rowAlpha = layout.alpha ? alpha : nullptr;
      uint32_t last = PixelColour(rgb, rowAlpha);
      uint8_t index = layout.paletteIndex[static_cast<size_t>(layout.colours.Find(last))];
      for (size_t x = 0; x < width;) {
        if (x > 0 && x + 16 <= width &&
            RepeatsSixteen(rgb + 3 * x, rowAlpha ? rowAlpha + x : nullptr)) {
          std::memset(row + x, index, 16);
          x += 16;
          continue;
        }
        for (const size_t end = std::min(width, x + 16); x < end; ++x) {
          const uint32_t colour = PixelColour(rgb + 3 * x, rowAlpha ? rowAlpha + x : nullptr);
          if (colour != last) {
            index = layout.paletteIndex[static_cast<size_t>(layout.colours.Find(colour))];
            last = colour;
          }
          row[x] = index;
        }
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      for (size_t x = 0; x < width; ++x) row[x] = layout.greySample[rgb[3 * x]];
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      for (size_t x = 0; x < width; ++x) {
        row[2 * x] = rgb[3 * x];
        row[2 * x + 1] = alpha[x];
      }
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      for (size_t x = 0; x < width; ++x) {
        std::memcpy(row + 4 * x, rgb + 3 * x, 3);
        row[4 * x + 3] = alpha[x];
      }
      break;
    default:
      if (image.bgr()) {
        for (size_t x = 0; x < width; ++x) {
          row[3 * x] = rgb[3 * x + 2];
          row[3 * x + 1] = rgb[3 * x + 1];
          row[3 * x + 2] = rgb[3 * x];
        }
      } else {
        std::memcpy(row, rgb, width * 3);
      }
      break;
  }
}

// Samples of a byte each packed into `depth` bits (1, 2 or 4), the first in
// the high bits, in place: byte k is made from samples at k and after.
template <int depth>
void PackRow(uint8_t* row, size_t samples) {
  constexpr size_t kPerByte = 8 / depth;
  size_t k = 0;
  for (; (k + 1) * kPerByte <= samples; ++k) {
    const uint8_t* from = row + k * kPerByte;
    unsigned packed = 0;
    for (size_t j = 0; j < kPerByte; ++j) packed = packed << depth | from[j];
    row[k] = static_cast<uint8_t>(packed);
  }
  if (k * kPerByte < samples) {
    unsigned packed = 0;
    for (size_t j = 0; j < kPerByte; ++j) {
      const size_t at = k * kPerByte + j;
      packed = packed << depth | (at < samples ? row[at] : 0u);
    }
    row[k] = static_cast<uint8_t>(packed);
  }
}

void PackRow(uint8_t* row, size_t samples, int depth) {
  if (depth == 1)
    PackRow<1>(row, samples);
  else if (depth == 2)
    PackRow<2>(row, samples);
  else
    PackRow<4>(row, samples);
}

// The rows of the layout as the image data holds them, with the filter and
// the search that, measured beside libpng's defaults on the effect's
// output, photos and drawings in each layout, write no more bytes in at
// most half the time.
png::RowFormat StoredRows(const PngLayout& layout, const ImageView& image) {
  const auto width = static_cast<size_t>(image.width());
  const size_t samples = layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : layout.colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                          : 1;
  png::RowFormat rows;
  rows.height = static_cast<uint32_t>(image.height());
  rows.rowBytes = (width * samples * static_cast<size_t>(layout.bitDepth) + 7) / 8;
  rows.fillBytes = width * samples;
  rows.pixelBytes = layout.bitDepth < 8 ? 1 : samples;
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
    // Indices from dark to light guess well from their neighbours; packed
    // ones only from the byte above. The effect's soft bands in a palette
    // repeat from row to row far more than runs alone can tell: searched
    // for, they come out at two thirds of libpng's file of the same pixels
    // in RGB, and at a quarter of its time.
    rows.filter = layout.bitDepth == 8 ? png::RowFilter::kPaeth : png::RowFilter::kUp;
    rows.search = layout.bitDepth == 8 ? png::Search::kLazy : png::Search::kRuns;
  } else if (layout.bitDepth == 4) {
    rows.filter = png::RowFilter::kUp;
    rows.search = png::Search::kRuns;
  } else if (layout.bitDepth < 4) {
    rows.filter = png::RowFilter::kNone;
    rows.search = png::Search::kRuns;
  } else if (layout.colourType == PNG_COLOR_TYPE_GRAY) {
    rows.filter = png::RowFilter::kPaeth;
    rows.search = png::Search::kShort;
  } else if (layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    rows.filter = png::RowFilter::kPaeth;
    rows.search = png::Search::kLong;
  }
  return rows;
}

// The colour chunks to write: sRGB, gAMA and cHRM as stored, and the ICC
// profile under its own name.
struct ColourChunks {
  const Metadata* metadata;
  const char* profileName;
  bool icc, srgb, gamma, chromaticities;
};

void SetColourChunks(png_structp png, png_infop info, const ColourChunks* chunks) {
  const Metadata& metadata = *chunks->metadata;
  if (chunks->gamma) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(*metadata.gamma));
  if (chunks->chromaticities) {
    const auto& xy = *metadata.chromaticities;
    png_set_cHRM_fixed(png, info, static_cast<png_fixed_point>(xy[0]),
                       static_cast<png_fixed_point>(xy[1]), static_cast<png_fixed_point>(xy[2]),
                       static_cast<png_fixed_point>(xy[3]), static_cast<png_fixed_point>(xy[4]),
                       static_cast<png_fixed_point>(xy[5]), static_cast<png_fixed_point>(xy[6]),
                       static_cast<png_fixed_point>(xy[7]));
  }
  if (chunks->srgb) png_set_sRGB(png, info, *metadata.srgbIntent);
  if (chunks->icc)
    png_set_iCCP(png, info, chunks->profileName, PNG_COMPRESSION_TYPE_BASE, metadata.icc.data(),
                 static_cast<png_uint_32>(metadata.icc.size()));
}

// Whether libpng takes these colour chunks together for a picture of this
// colour type. One it finds fault with (a profile of the wrong colour
// space, say) spoils all the others, so the choice is tried out first on a
// structure that writes nothing.
bool TryColourChunks(png_structp png, png_infop info, int colourType, const ColourChunks* chunks) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, 1, 1, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  SetColourChunks(png, info, chunks);
  return (!chunks->icc || png_get_valid(png, info, PNG_INFO_iCCP)) &&
         (!chunks->srgb || png_get_valid(png, info, PNG_INFO_sRGB)) &&
         (!chunks->gamma || png_get_valid(png, info, PNG_INFO_gAMA)) &&
         (!chunks->chromaticities || png_get_valid(png, info, PNG_INFO_cHRM));
}

// The most of the colour chunks libpng will write together: all of them,
// else the profile alone, else sRGB, else gAMA and cHRM, else gAMA.
ColourChunks ChooseColourChunks(const Metadata& metadata, int colourType, const char* name) {
  const ColourChunks all{&metadata,
                         name,
                         !metadata.icc.empty(),
                         metadata.srgbIntent.has_value(),
                         metadata.gamma.has_value(),
                         metadata.chromaticities.has_value()};
  const ColourChunks choices[] = {
      all,
      {&metadata, name, all.icc, false, false, false},
      {&metadata, name, false, all.srgb, false, false},
      {&metadata, name, false, false, all.gamma, all.chromaticities},
      {&metadata, name, false, false, all.gamma, false},
  };
  for (const ColourChunks& choice : choices) {
    if (!choice.icc && !choice.srgb && !choice.gamma && !choice.chromaticities) continue;
    std::vector<uint8_t> nothing;
    PngWriter trial(&nothing);
    if (TryColourChunks(trial.png(), trial.info(), colourType, &choice)) return choice;
  }
  return {&metadata, name, false, false, false, false};
}

}  // namespace

bool PngTakesProfile(std::span<const uint8_t> icc) {
  Metadata metadata;
  metadata.icc.assign(icc.begin(), icc.end());
  const std::string name = png::ProfileName(icc);
  const ColourChunks chunks{&metadata, name.c_str(), true, false, false, false};
  std::vector<uint8_t> nothing;
  PngWriter trial(&nothing);
  const int type = ProfileSpace(icc) == kGreySpace ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  return TryColourChunks(trial.png(), trial.info(), type, &chunks);
}

namespace {

// Text chunks as libpng takes them, their strings owned here.
class PngTexts {
 public:
  explicit PngTexts(const Metadata& metadata) {
    if (!metadata.xmp.empty()) Add(kXmpKeyword, metadata.xmp, true);
    // IPTC as ImageMagick keeps it, which exiftool reads too.
    if (!metadata.iptc.empty())
      Add(std::string(kRawProfile) + "iptc", png::RawProfileText("iptc", metadata.iptc), false);
    for (const std::string& comment : metadata.comments) Add(kCommentKeyword, comment, false);
    for (const TextEntry& entry : metadata.text) {
      const std::optional<std::string> key = png::Utf8ToLatin1(entry.keyword);
      // A keyword beyond Latin-1 cannot be written; nor can XMP's or a
      // comment's, which belong to those fields.
      const std::string keyword = key ? png::Keyword(*key) : std::string();
      if (keyword.empty() || keyword == kXmpKeyword || keyword == kCommentKeyword ||
          (keyword == std::string(kRawProfile) + "iptc" && !metadata.iptc.empty()))
        continue;
      Add(keyword, entry.text, false);
    }
    for (size_t i = 0; i < strings_.size(); ++i) {
      png_text& chunk = chunks_[i];
      chunk.key = strings_[i].key.data();
      chunk.text = strings_[i].text.data();
      chunk.lang = strings_[i].empty.data();
      chunk.lang_key = strings_[i].empty.data();
    }
  }
  png_textp data() { return chunks_.data(); }
  int size() const { return static_cast<int>(chunks_.size()); }

 private:
  struct Strings {
    std::string key, text, empty;
  };

  // Latin-1 text goes in tEXt, other text in iTXt, each compressed when long.
  // XMP stays uncompressed, where readers that scan for it find it.
  void Add(const std::string& key, const std::string& utf8, bool xmp) {
    constexpr size_t kCompressFrom = 1024;
    const std::optional<std::string> latin1 = xmp ? std::nullopt : png::Utf8ToLatin1(utf8);
    const bool longText = !xmp && utf8.size() >= kCompressFrom;
    png_text chunk{};
    if (latin1)
      chunk.compression = longText ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
    else
      chunk.compression = longText ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
    strings_.push_back({key, latin1 ? *latin1 : utf8, {}});
    chunks_.push_back(chunk);
  }

  std::vector<Strings> strings_;
  std::vector<png_text> chunks_;
};

// Everything a write needs, prepared by the C++ code.
struct PngOutput {
  const ImageView* image;
  const PngLayout* layout;
  const ColourChunks* colour;
  png_textp texts;
  int textCount;
  const png::Phys* phys;  // or null
};

// The signature and every chunk before the image data.
bool WriteInfo(png_structp png, png_infop info, const PngOutput* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  const ImageView& image = *out->image;
  const PngLayout& layout = *out->layout;
  png_set_IHDR(png, info, static_cast<uint32_t>(image.width()),
               static_cast<uint32_t>(image.height()), layout.bitDepth, layout.colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.paletteAlpha.empty())
      png_set_tRNS(png, info, layout.paletteAlpha.data(),
                   static_cast<int>(layout.paletteAlpha.size()), nullptr);
  }
  if (layout.transparentColour) {
    png_color_16 colour = *layout.transparentColour;
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  SetColourChunks(png, info, out->colour);
  const Metadata& metadata = image.metadata();
  if (!metadata.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif.size()),
                   const_cast<png_bytep>(metadata.exif.data()));
  if (out->phys)
    png_set_pHYs(png, info, out->phys->x, out->phys->y,
                 out->phys->metre ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
  if (out->textCount > 0) png_set_text(png, info, out->texts, out->textCount);
  png_write_info(png, info);
  return true;
}

bool WriteChunk(png_structp png, const char* type, const uint8_t* data, size_t size) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, size);
  return true;
}

// The zlib stream in IDAT chunks of a fixed size, whatever pieces it comes
// in, then IEND.
class ImageDataChunks {
 public:
  explicit ImageDataChunks(const PngWriter& writer) : writer_(writer) {
    pending_.reserve(kChunkBytes);
  }

  void Add(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const size_t taken = std::min(bytes.size(), kChunkBytes - pending_.size());
      pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(taken));
      bytes = bytes.subspan(taken);
      if (pending_.size() == kChunkBytes) Flush();
    }
  }

  void Finish() {
    if (!pending_.empty()) Flush();
    if (!WriteChunk(writer_.png(), "IEND", nullptr, 0)) writer_.Fail();
  }

 private:
  static constexpr size_t kChunkBytes = 256 * 1024;

  void Flush() {
    if (!WriteChunk(writer_.png(), "IDAT", pending_.data(), pending_.size())) writer_.Fail();
    pending_.clear();
  }

  const PngWriter& writer_;
  std::vector<uint8_t> pending_;
};

}  // namespace

std::optional<HeaderSize> ProbePng(std::span<const uint8_t> head) {
  // The signature, then IHDR: its length (13), type, data and CRC.
  static constexpr uint8_t kHeaderStart[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const size_t seen = std::min<size_t>(head.size(), 16);
  if (seen > 8 && std::memcmp(head.data() + 8, kHeaderStart, seen - 8) != 0)
    Damaged("no IHDR chunk first");
  if (head.size() < 33) return std::nullopt;
  const uint8_t* ihdr = head.data() + 16;
  if (crc32(0, head.data() + 12, 17) != Be32(head.data() + 29)) Damaged("IHDR: CRC error");
  const uint32_t width = Be32(ihdr), height = Be32(ihdr + 4);
  const int depth = ihdr[8], colourType = ihdr[9];
  if (width > PNG_UINT_31_MAX) Damaged("invalid image width in IHDR");
  if (height > PNG_UINT_31_MAX) Damaged("invalid image height in IHDR");
  const bool anyDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      if (!anyDepth) Damaged("invalid bit depth in IHDR");
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (!anyDepth || depth == 16) Damaged("invalid bit depth in IHDR");
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (depth != 8 && depth != 16) Damaged("invalid bit depth in IHDR");
      break;
    default:
      Damaged("invalid colour type in IHDR");
  }
  if (ihdr[10] != PNG_COMPRESSION_TYPE_BASE) Damaged("unknown compression method in IHDR");
  if (ihdr[11] != PNG_FILTER_TYPE_BASE) Damaged("unknown filter method in IHDR");
  if (ihdr[12] > PNG_INTERLACE_ADAM7) Damaged("unknown interlace method in IHDR");
  return HeaderSize{width, height};
}

// How much of the file is whole chunks: up to the first chunk that claims
// more bytes than the file has left, or whose own length, type and CRC the
// file ends within. libpng takes some chunks' lengths for memory before it
// reads them (eXIf: a few bytes may claim 2 GB), and the file ends there
// anyway, so it is shown only what is there.
size_t WholeChunks(std::span<const uint8_t> bytes) {
  size_t at = 8;  // the signature
  while (bytes.size() - at >= 12) {
    const uint64_t length = uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 |
                            uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (length > bytes.size() - at - 12) return at;
    const bool end = std::memcmp(&bytes[at + 4], "IEND", 4) == 0;
    at += 12 + length;
    if (end) return at;
  }
  return at;
}

Image DecodePng(std::span<const uint8_t> bytes, const ReadOptions& options) {
  // IHDR comes first. It is checked here, ahead of libpng, whose own limits
  // (sides that overflow its row arithmetic, a zero side) would otherwise
  // speak first, in its words.
  const std::optional<HeaderSize> header = ProbePng(bytes);
  if (!header) throw ImageError(kTruncated);
  CheckDimensions(header->width, header->height, options);
  PngReader reader(bytes.first(WholeChunks(bytes)));
  if (!ReadInfo(reader.png(), reader.info())) reader.Fail();

  const uint32_t width = png_get_image_width(reader.png(), reader.info());
  const uint32_t height = png_get_image_height(reader.png(), reader.info());
  CheckDimensions(width, height, options);
  const png_byte colourType = png_get_color_type(reader.png(), reader.info());
  const bool withAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
                         png_get_valid(reader.png(), reader.info(), PNG_INFO_tRNS) != 0;
  const bool interlaced = png_get_interlace_type(reader.png(), reader.info()) != PNG_INTERLACE_NONE;
  if (!CanHoldPixels(bytes, width, height,
                     png_get_bit_depth(reader.png(), reader.info()) *
                         png_get_channels(reader.png(), reader.info())))
    throw ImageError(kTruncated);

  const size_t pixels = static_cast<size_t>(width) * height;
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(pixels * (interlaced && withAlpha ? 4 : 3));
  if (withAlpha) image.alpha.resize(pixels);
  std::vector<uint8_t> row(withAlpha && !interlaced ? static_cast<size_t>(width) * 4 : 0);
  std::vector<png_bytep> rows(interlaced ? height : 0);

  Progress progress(options.progress);
  const PngPixels out{width,
                      height,
                      interlaced,
                      image.rgb.data(),
                      withAlpha ? image.alpha.data() : nullptr,
                      row.data(),
                      rows.data(),
                      &progress};
  if (!ReadPixels(reader.png(), reader.info(), &out)) reader.Fail();
  image.rgb.resize(pixels * 3);

  // Every pixel is there: whatever is wrong after them costs only what it
  // held.
  const ChunkCensus census = TakeCensus(bytes);
  const bool ended = ReadEnd(reader.png(), reader.info());
  if (!ended && !(census.cutInEnd && std::strcmp(reader.message().text, kTruncated) == 0))
    Warn(image, "data after the pixels", reader.message().text);
  ReadMetadata(reader, census, ended, image);
  TellOtherWarnings(reader.message(), image);
  return image;
}

std::vector<uint8_t> EncodePng(const ImageView& image, const WriteOptions& options) {
  const Metadata& metadata = image.metadata();
  PngLayout layout;
  ChooseLayout(image, ProfileSpace(metadata.icc), layout);
  const std::string profileName = png::ProfileName(metadata.icc);
  const ColourChunks colour = ChooseColourChunks(metadata, layout.colourType, profileName.c_str());
  PngTexts texts(metadata);
  const std::optional<png::Phys> phys =
      metadata.resolution ? png::ToPhys(*metadata.resolution) : std::nullopt;

  std::vector<uint8_t> bytes;
  PngWriter writer(&bytes);
  Progress progress(options.progress);
  const PngOutput out{&image,       &layout,      &colour,
                      texts.data(), texts.size(), phys ? &*phys : nullptr};
  if (!WriteInfo(writer.png(), writer.info(), &out)) writer.Fail();
  png::RowFormat rows = StoredRows(layout, image);
  const png::RowSource source = [&](uint32_t y, uint8_t* row) {
    thread_local std::vector<uint8_t> turned;  // rows are filled on several threads
    turned.resize(static_cast<size_t>(image.width()) * 3);
    FillRow(layout, image, y, row, turned.data());
    if (layout.bitDepth < 8) PackRow(row, rows.fillBytes, layout.bitDepth);
  };
  if (layout.colourType == PNG_COLOR_TYPE_RGB || layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
    // Colour pictures differ most in what suits them: the effect's bands
    // repeat along and down their rows, a photo's noise is best told pixel
    // by pixel. A sample decides, so the file is no larger than libpng's
    // defaults make it, in less time.
    std::array<png::RowFormat, 3> candidates{rows, rows, rows};
    candidates[1].filter = candidates[2].filter = png::RowFilter::kPaeth;
    candidates[2].search = png::Search::kRuns;
    rows = candidates[png::SmallestOf(candidates, source, options.threads)];
  }
  ImageDataChunks chunks(writer);
  png::CompressRows(rows, source, options.threads,
                    [&](std::span<const uint8_t> piece, uint32_t rowsDone) {
                      chunks.Add(piece);
                      progress.Done(rowsDone, static_cast<uint64_t>(image.height()));
                    });
  chunks.Finish();
  return bytes;
}

// ---- The record ----------------------------------------------------------

namespace {

bool IsPng(std::span<const uint8_t> head) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return head.size() >= sizeof kSignature &&
         std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

constexpr const char* kPngExtensions[] = {"png"};
constexpr FileNames kPngNames[] = {{"PNG", kPngExtensions, true}};
constexpr const char* kPngMimeTypes[] = {"image/png"};
constexpr Holds kPngHolds{.alpha = true,
                          .icc = true,
                          .exif = true,
                          .xmp = true,
                          .iptc = true,
                          .comments = true,
                          .text = true,
                          .resolution = true,
                          .colourChunks = true,
                          .grey = true};

}  // namespace

extern constinit const FormatRecord kPngFormat{
    .format = Format::Png,
    .name = "PNG",
    .readAs = nullptr,
    .names = kPngNames,
    .mimeTypes = kPngMimeTypes,
    .signature = IsPng,
    .probe = ProbePng,
    .decode = DecodePng,
    .encode = EncodePng,
    .checkOptions = nullptr,
    .quality = Quality::None,
    .reads = kPngHolds,
    .writes = kPngHolds,
    .largestSide = PNG_UINT_31_MAX,
    .mostBytesPerPixel = 20,
};

}  // namespace quvo::image::detail
