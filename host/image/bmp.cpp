// Windows and OS/2 bitmaps. Read: the OS/2 1.x core header, OS/2 2.x
// headers of 16 to 64 bytes, BITMAPINFOHEADER and its V2 to V5 extensions;
// 1, 2, 4 and 8-bit palettes, RLE4, RLE8 and OS/2's RLE24, 16 and 32-bit
// pixels with or without bit-field masks (alpha among them), 24-bit pixels;
// the resolution and a V5 header's embedded colour profile. Written: 24-bit
// pixels under a 40-byte header, or under a V5 header when there is a
// colour profile to carry.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "image/codecs.h"
#include "image/resolution.h"

namespace quvo::image::detail {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sides, three-byte palette entries
constexpr size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V2 to V5 extend it
constexpr size_t kV5HeaderSize = 124;
constexpr size_t kLargestOs2HeaderSize = 64;

constexpr uint32_t kProfileEmbedded = 0x4d424544;  // 'MBED'
constexpr uint32_t kProfileLinked = 0x4c494e4b;    // 'LINK'
constexpr uint32_t kIntentImages = 4;              // LCS_GM_IMAGES: perceptual

// BMP's default, which every program writes when it has nothing better.
constexpr uint32_t kDefaultPixelsPerMetre = 2835;  // 72 dots per inch

// A file may lack its last row's padding and still hold every pixel, so a
// header may claim up to that much more than the file has.
constexpr uint64_t kPaddingSlack = 3;

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t ReadU16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

[[noreturn]] void Damaged(const std::string& what) {
  throw ImageError("damaged BMP file (" + what + ")");
}

[[noreturn]] void Unsupported(const std::string& what) {
  throw ImageError("BMP with " + what + " is not supported");
}

std::string CompressionName(uint32_t compression) {
  switch (compression) {
    case 1:
      return "RLE8 compression";
    case 2:
      return "RLE4 compression";
    case 3:
      return "bit-field compression";
    case 4:
      return "JPEG compression";
    case 5:
      return "PNG compression";
    case 6:
      return "alpha bit-field compression";
    case 11:
    case 12:
    case 13:
      return "CMYK compression";
    default:
      return "compression type " + std::to_string(compression);
  }
}

std::string BitsName(uint32_t bits) {
  return std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " per pixel";
}

enum class Coding { Plain, Rle8, Rle4, Rle24, BitFields };

struct Header {
  uint32_t fileSize = 0;
  uint32_t pixelOffset = 0;
  uint32_t headerSize = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  bool topDown = false;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
  Coding coding = Coding::Plain;
  uint32_t imageSize = 0;  // of the pixel data; 0 when not given
  int32_t xPerMetre = 0;
  int32_t yPerMetre = 0;
  uint32_t coloursUsed = 0;  // 0: as many as the pixels can index, or as fit

  bool core() const { return headerSize == kCoreHeaderSize; }
  // A header field at `at` from the header's start, 0 when the header is
  // too short to have it (OS/2 2.x headers may stop after any field).
  uint32_t Field(std::span<const uint8_t> bytes, size_t at) const {
    return at + 4 <= headerSize ? ReadU32(bytes, kFileHeaderSize + at) : 0;
  }
};

// The header of `head`, checked; nullopt while `head` is too short to hold
// it. Throws for a header that is damaged or of a kind not read.
std::optional<Header> ReadHeader(std::span<const uint8_t> head) {
  if (head.size() < kFileHeaderSize + 4) return std::nullopt;
  Header header;
  header.headerSize = ReadU32(head, kFileHeaderSize);
  const uint32_t size = header.headerSize;
  // 12 is OS/2 1.x's, 16 to 64 OS/2 2.x's (which may stop after any field),
  // 40 BITMAPINFOHEADER, 52 and 56 its rare V2 and V3, 108 and 124 the V4
  // and V5 headers.
  if (size != kCoreHeaderSize && (size < 16 || size > kLargestOs2HeaderSize) && size != 108 &&
      size != kV5HeaderSize)
    throw ImageError("BMP with a " + std::to_string(size) + "-byte header is not supported");
  if (head.size() < kFileHeaderSize + size) return std::nullopt;
  // OS/2 2.x gives compressions 3 and 4 meanings of its own; a 40-byte
  // header is taken to be Windows', as everything else does.
  const bool os2 = size < 108 && size != kInfoHeaderSize && size != 52 && size != 56;

  header.fileSize = ReadU32(head, 2);
  header.pixelOffset = ReadU32(head, 10);
  uint16_t planes = 0;
  int64_t height = 0;
  if (header.core()) {
    header.width = ReadU16(head, 18);
    height = ReadU16(head, 20);
    planes = ReadU16(head, 22);
    header.bitsPerPixel = ReadU16(head, 24);
  } else {
    const auto width = static_cast<int32_t>(ReadU32(head, 18));
    if (width < 0) Damaged("negative width");
    header.width = static_cast<uint64_t>(width);
    height = static_cast<int32_t>(ReadU32(head, 22));
    planes = ReadU16(head, 26);
    header.bitsPerPixel = ReadU16(head, 28);
  }
  // A negative height means the rows are stored top row first.
  header.topDown = height < 0;
  header.height = static_cast<uint64_t>(header.topDown ? -height : height);
  if (planes != 1) Damaged(std::to_string(planes) + " colour planes");

  header.compression = header.Field(head, 16);
  header.imageSize = header.Field(head, 20);
  header.xPerMetre = static_cast<int32_t>(header.Field(head, 24));
  header.yPerMetre = static_cast<int32_t>(header.Field(head, 28));
  header.coloursUsed = header.Field(head, 32);

  const uint16_t bits = header.bitsPerPixel;
  auto needBits = [&](std::initializer_list<uint16_t> allowed, const std::string& name) {
    if (std::find(allowed.begin(), allowed.end(), bits) == allowed.end())
      Damaged(name + " with " + BitsName(bits));
  };
  switch (header.compression) {
    case 0:
      if (bits == 64) Unsupported(BitsName(bits));
      needBits({1, 2, 4, 8, 16, 24, 32}, "uncompressed pixels");
      header.coding = Coding::Plain;
      break;
    case 1:
      needBits({8}, "RLE8 compression");
      header.coding = Coding::Rle8;
      break;
    case 2:
      needBits({4}, "RLE4 compression");
      header.coding = Coding::Rle4;
      break;
    case 3:
      if (os2) Unsupported("Huffman 1D compression");
      needBits({16, 32}, "bit-field compression");
      header.coding = Coding::BitFields;
      break;
    case 4:
      if (!os2) Unsupported(CompressionName(header.compression));
      needBits({24}, "RLE24 compression");
      header.coding = Coding::Rle24;
      break;
    case 6:
      if (os2) Unsupported(CompressionName(header.compression));
      needBits({16, 32}, "alpha bit-field compression");
      header.coding = Coding::BitFields;
      break;
    default:
      Unsupported(CompressionName(header.compression));
  }
  const bool compressed = header.coding != Coding::Plain && header.coding != Coding::BitFields;
  if (compressed && header.topDown) Damaged("compressed rows stored top row first");
  if (header.pixelOffset < kFileHeaderSize + size) Damaged("pixels overlap the header");
  return header;
}

// One colour channel of a packed pixel, scaled from its own bits to 8.
class Channel {
 public:
  Channel() = default;
  // Throws for a mask whose bits are not in one run or not in the pixel.
  Channel(uint32_t mask, int pixelBits) : mask_(mask) {
    if (mask == 0) return;
    if (pixelBits < 32 && mask >> pixelBits != 0)
      Damaged("a bit-field mask wider than " + BitsName(static_cast<uint32_t>(pixelBits)));
    shift_ = std::countr_zero(mask);
    bits_ = std::popcount(mask);
    if ((uint64_t{mask} >> shift_) != (uint64_t{1} << bits_) - 1)
      Damaged("a bit-field mask with gaps");
    if (bits_ <= 16) {
      table_.resize(size_t{1} << bits_);
      for (uint32_t value = 0; value < table_.size(); ++value) table_[value] = Scale(value);
    }
  }

  bool present() const { return mask_ != 0; }

  uint8_t operator()(uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const uint32_t value = (pixel & mask_) >> shift_;
    return bits_ <= 16 ? table_[value] : Scale(value);
  }

 private:
  // The nearest of 0 to 255, so that a channel's largest value is 255.
  uint8_t Scale(uint32_t value) const {
    const uint64_t largest = (uint64_t{1} << bits_) - 1;
    return static_cast<uint8_t>((value * uint64_t{255} + largest / 2) / largest);
  }

  uint32_t mask_ = 0;
  int shift_ = 0;
  int bits_ = 0;
  std::vector<uint8_t> table_;
};

struct Masks {
  Channel red, green, blue, alpha;
};

using Palette = std::vector<std::array<uint8_t, 3>>;  // red, green, blue

// Where the bit-field masks that follow a 40-byte header end, and the
// palette, if any, begins.
size_t MasksEnd(const Header& header) {
  size_t end = kFileHeaderSize + header.headerSize;
  // A 40-byte header is followed by its masks: three, or four with alpha.
  if (header.coding == Coding::BitFields && header.headerSize == kInfoHeaderSize)
    end += header.compression == 6 ? 16 : 12;
  return end;
}

Masks ReadMasks(std::span<const uint8_t> bytes, const Header& header) {
  const int bits = header.bitsPerPixel;
  if (bits != 16 && bits != 32) return {};
  if (header.coding != Coding::BitFields) {
    // Without bit-field compression, the masks a V4 or V5 header holds are
    // not used, and a 32-bit pixel's fourth byte is not alpha.
    if (bits == 16) return {{0x7c00, bits}, {0x03e0, bits}, {0x001f, bits}, {}};
    return {{0xff0000, bits}, {0x00ff00, bits}, {0x0000ff, bits}, {}};
  }
  auto mask = [&](size_t index) -> uint32_t {
    // Later headers hold the masks; a 40-byte one is followed by them,
    // alpha's only with alpha bit-field compression.
    if (header.headerSize != kInfoHeaderSize)
      return header.Field(bytes, kInfoHeaderSize + 4 * index);
    if (index == 3 && header.compression != 6) return 0;
    return ReadU32(bytes, kFileHeaderSize + kInfoHeaderSize + 4 * index);
  };
  return {{mask(0), bits}, {mask(1), bits}, {mask(2), bits}, {mask(3), bits}};
}

Palette ReadPalette(std::span<const uint8_t> bytes, const Header& header, size_t at) {
  const uint64_t entrySize = header.core() ? 3 : 4;
  const uint64_t room = header.pixelOffset - at;
  const uint64_t indexable = uint64_t{1} << header.bitsPerPixel;
  uint64_t count = header.coloursUsed;
  if (count == 0) {
    count = std::min(indexable, room / entrySize);
  } else {
    if (count * entrySize > room)
      Damaged("a palette of " + std::to_string(count) + " colours overlaps the pixels");
    count = std::min(count, indexable);  // the others cannot be used
  }
  if (count == 0) Damaged("no colour palette");
  Palette palette(static_cast<size_t>(count));
  const uint8_t* from = bytes.data() + at;
  for (auto& colour : palette) {
    colour = {from[2], from[1], from[0]};
    from += entrySize;
  }
  return palette;
}

const std::array<uint8_t, 3>& PaletteColour(const Palette& palette, uint32_t index) {
  if (index >= palette.size())
    Damaged("colour " + std::to_string(index) + " is not in its palette of " +
            std::to_string(palette.size()));
  return palette[index];
}

// The uncompressed pixels, `stride` bytes a row as stored.
void DecodeRows(const uint8_t* pixels, uint64_t stride, const Header& header,
                const Palette& palette, const Masks& masks, Image& image, Progress& progress) {
  const uint64_t columns = header.width;
  const uint64_t rows = header.height;
  const unsigned bits = header.bitsPerPixel;
  const bool withAlpha = !image.alpha.empty();
  for (uint64_t y = 0; y < rows; ++y) {
    const uint8_t* from = pixels + (header.topDown ? y : rows - 1 - y) * stride;
    uint8_t* to = image.rgb.data() + y * columns * 3;
    uint8_t* alpha = withAlpha ? image.alpha.data() + y * columns : nullptr;
    if (bits <= 8) {
      const unsigned largest = (1u << bits) - 1;
      for (uint64_t x = 0; x < columns; ++x, to += 3) {
        const uint64_t bit = x * bits;
        const uint32_t index = from[bit / 8] >> (8 - bits - bit % 8) & largest;
        const auto& colour = PaletteColour(palette, index);
        std::memcpy(to, colour.data(), 3);
      }
    } else if (bits == 24) {
      for (uint64_t x = 0; x < columns; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
    } else {
      for (uint64_t x = 0; x < columns; ++x, to += 3) {
        uint32_t pixel;
        if (bits == 16) {
          pixel = static_cast<uint32_t>(from[0] | from[1] << 8);
          from += 2;
        } else {
          pixel = static_cast<uint32_t>(from[0]) | static_cast<uint32_t>(from[1]) << 8 |
                  static_cast<uint32_t>(from[2]) << 16 | static_cast<uint32_t>(from[3]) << 24;
          from += 4;
        }
        to[0] = masks.red(pixel);
        to[1] = masks.green(pixel);
        to[2] = masks.blue(pixel);
        if (alpha) *alpha++ = masks.alpha(pixel);
      }
    }
    progress.Done(y + 1, rows);
  }
}

// Run-length coded pixels. The codes may skip pixels (by moving on, ending
// a row early or ending the picture early): those stay transparent black,
// as every pixel starts, and the others are made opaque. Some writers
// (ImageMagick) code a row's padding too, as pixels up to the width an
// uncompressed row would be stored at: those are dropped; a pixel past
// that is damage.
void DecodeRuns(std::span<const uint8_t> data, const Header& header, const Palette& palette,
                Image& image, Progress& progress) {
  const uint64_t columns = header.width;
  const uint64_t rows = header.height;
  const uint64_t padded = (columns * header.bitsPerPixel + 31) / 32 * 32 / header.bitsPerPixel;
  uint64_t x = 0;
  uint64_t y = 0;  // from the bottom row, as stored
  auto put = [&](const uint8_t* rgb) {
    if (x >= padded || y >= rows) Damaged("compressed pixels run past the picture's edge");
    if (x >= columns) {
      ++x;
      return;
    }
    const uint64_t at = (rows - 1 - y) * columns + x++;
    std::memcpy(&image.rgb[at * 3], rgb, 3);
    image.alpha[at] = 255;
  };
  auto putIndex = [&](uint32_t index) { put(PaletteColour(palette, index).data()); };
  auto putBgr = [&](const uint8_t* bgr) {
    const uint8_t rgb[3] = {bgr[2], bgr[1], bgr[0]};
    put(rgb);
  };

  size_t at = 0;
  auto need = [&](size_t count) {
    if (data.size() - at < count) throw ImageError(kTruncated);
  };
  for (;;) {
    need(2);
    const uint8_t count = data[at];
    const uint8_t code = data[at + 1];
    at += 2;
    if (count != 0) {
      // A run of one colour, or in RLE4 of two taking turns.
      if (header.coding == Coding::Rle24) {
        need(2);
        for (int i = 0; i < count; ++i) putBgr(&data[at - 1]);
        at += 2;
      } else if (header.coding == Coding::Rle4) {
        for (int i = 0; i < count; ++i) putIndex(i % 2 == 0 ? code >> 4 : code & 0x0f);
      } else {
        for (int i = 0; i < count; ++i) putIndex(code);
      }
      continue;
    }
    switch (code) {
      case 0:  // end of the row
        x = 0;
        ++y;
        progress.Done(y, rows);
        break;
      case 1:  // end of the picture
        return;
      case 2:  // move right and up
        need(2);
        x += data[at];
        y += data[at + 1];
        at += 2;
        if (x > columns || y > rows) Damaged("compressed pixels move past the picture's edge");
        progress.Done(y, rows);
        break;
      default: {
        // `code` pixels as they are, padded to an even number of bytes.
        const size_t size = header.coding == Coding::Rle24  ? size_t{code} * 3
                            : header.coding == Coding::Rle4 ? (size_t{code} + 1) / 2
                                                            : code;
        need(size + size % 2);
        const uint8_t* from = &data[at];
        for (int i = 0; i < code; ++i) {
          if (header.coding == Coding::Rle24)
            putBgr(from + 3 * i);
          else if (header.coding == Coding::Rle4)
            putIndex(i % 2 == 0 ? from[i / 2] >> 4 : from[i / 2] & 0x0f);
          else
            putIndex(from[i]);
        }
        at += size + size % 2;
      }
    }
  }
}

// A V5 header's colour profile: kept when embedded whole; dropped with a
// warning when damaged or only named (a file the picture links to is not
// read).
void ReadProfile(std::span<const uint8_t> bytes, const Header& header, Image& image) {
  if (header.headerSize < kV5HeaderSize) return;
  const uint32_t type = header.Field(bytes, 56);
  if (type == kProfileLinked) {
    image.warnings.push_back("linked colour profile (a file name) dropped");
    return;
  }
  if (type != kProfileEmbedded) return;
  const uint64_t at = kFileHeaderSize + uint64_t{header.Field(bytes, 112)};
  const uint64_t size = header.Field(bytes, 116);
  // An ICC profile has a 128-byte header with "acsp" at 36.
  if (size < 128 || at + size > bytes.size() ||
      std::memcmp(&bytes[static_cast<size_t>(at) + 36], "acsp", 4) != 0) {
    image.warnings.push_back("damaged colour profile dropped");
    return;
  }
  image.metadata.icc.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                            bytes.begin() + static_cast<ptrdiff_t>(at + size));
}

// An alpha channel that is opaque everywhere says nothing; one that is
// transparent everywhere is a writer's zero-filled padding, not a picture
// no one could see.
void DropIdleAlpha(Image& image, bool zeroIsIdle) {
  if (image.alpha.empty()) return;
  const auto [least, most] = std::minmax_element(image.alpha.begin(), image.alpha.end());
  if (*least == 255 || (zeroIsIdle && *most == 0)) image.alpha.clear();
}

uint32_t ToPixelsPerMetre(double value) {
  if (!(value > 0)) return 0;
  return value >= INT32_MAX ? INT32_MAX : static_cast<uint32_t>(std::lround(value));
}

// The resolution written: the picture's own in pixels per metre, BMP's
// default when it has none, and for an aspect ratio alone that ratio around
// the default.
std::array<uint32_t, 2> PixelsPerMetre(const std::optional<Resolution>& resolution) {
  if (!resolution) return {kDefaultPixelsPerMetre, kDefaultPixelsPerMetre};
  if (resolution->unit != Resolution::Unit::None)
    return PixelsPerMetreOf(*resolution)
        .value_or(std::array<uint32_t, 2>{kDefaultPixelsPerMetre, kDefaultPixelsPerMetre});
  if (!(resolution->x > 0 && resolution->y > 0))
    return {kDefaultPixelsPerMetre, kDefaultPixelsPerMetre};
  return {ToPixelsPerMetre(kDefaultPixelsPerMetre * resolution->x / resolution->y),
          kDefaultPixelsPerMetre};
}

}  // namespace

std::optional<HeaderSize> ProbeBmp(std::span<const uint8_t> head) {
  const std::optional<Header> header = ReadHeader(head);
  if (!header) return std::nullopt;
  return HeaderSize{header->width, header->height};
}

Image DecodeBmp(std::span<const uint8_t> bytes, const ReadOptions& options) {
  const std::optional<Header> read = ReadHeader(bytes);
  if (!read) throw ImageError(kTruncated);
  const Header& header = *read;
  CheckDimensions(header.width, header.height, options);
  if (header.fileSize > bytes.size() + kPaddingSlack) throw ImageError(kTruncated);

  const size_t masksEnd = MasksEnd(header);
  if (header.pixelOffset < masksEnd) Damaged("bit-field masks overlap the pixels");
  if (header.pixelOffset > bytes.size()) throw ImageError(kTruncated);
  const Masks masks = ReadMasks(bytes, header);
  const Palette palette =
      header.bitsPerPixel <= 8 ? ReadPalette(bytes, header, masksEnd) : Palette{};

  std::span<const uint8_t> data = bytes.subspan(header.pixelOffset);
  if (header.imageSize > data.size() + kPaddingSlack) throw ImageError(kTruncated);
  const bool runs = header.coding != Coding::Plain && header.coding != Coding::BitFields;
  if (runs && header.imageSize != 0)
    data = data.first(std::min<size_t>(data.size(), header.imageSize));
  const uint64_t rowBytes = (header.width * header.bitsPerPixel + 7) / 8;
  const uint64_t stride = (header.width * header.bitsPerPixel + 31) / 32 * 4;
  // The last row's padding may be missing; its pixels may not.
  if (!runs && data.size() < stride * (header.height - 1) + rowBytes) throw ImageError(kTruncated);

  Image image = AllocateImage(header.width, header.height, runs || masks.alpha.present());
  Progress progress(options.progress);
  if (runs)
    DecodeRuns(data, header, palette, image, progress);
  else
    DecodeRows(data.data(), stride, header, palette, masks, image, progress);
  DropIdleAlpha(image, !runs);

  if (header.xPerMetre > 0 && header.yPerMetre > 0)
    image.metadata.resolution = ResolutionFromPixelsPerMetre(
        static_cast<uint32_t>(header.xPerMetre), static_cast<uint32_t>(header.yPerMetre));
  ReadProfile(bytes, header, image);
  return image;
}

std::vector<uint8_t> EncodeBmp(const ImageView& image, const WriteOptions& options) {
  const std::vector<uint8_t>& profile = image.metadata().icc;
  const uint64_t headerSize = profile.empty() ? kInfoHeaderSize : kV5HeaderSize;
  const int width = image.width(), height = image.height();
  const uint64_t rowBytes = static_cast<uint64_t>(width) * 3;
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  const uint64_t dataOffset = kFileHeaderSize + headerSize;
  const uint64_t dataSize = stride * static_cast<uint64_t>(height);
  const uint64_t fileSize = dataOffset + dataSize + profile.size();
  if (fileSize > UINT32_MAX) throw ImageError("the image is too large for a BMP file");

  std::vector<uint8_t> file(static_cast<size_t>(fileSize));
  uint8_t* header = file.data();
  header[0] = 'B';
  header[1] = 'M';
  PutU32(header + 2, static_cast<uint32_t>(fileSize));
  PutU32(header + 10, static_cast<uint32_t>(dataOffset));
  uint8_t* info = header + kFileHeaderSize;
  PutU32(info, static_cast<uint32_t>(headerSize));
  PutU32(info + 4, static_cast<uint32_t>(width));
  PutU32(info + 8, static_cast<uint32_t>(height));  // positive: bottom row first
  info[12] = 1;                                     // planes
  info[14] = 24;                                    // bits per pixel
  PutU32(info + 20, static_cast<uint32_t>(dataSize));
  const auto [xPerMetre, yPerMetre] = PixelsPerMetre(image.metadata().resolution);
  PutU32(info + 24, xPerMetre);
  PutU32(info + 28, yPerMetre);
  if (!profile.empty()) {
    // After the pixels, where the V5 header's offset (from the header's
    // start) points.
    PutU32(info + 56, kProfileEmbedded);
    PutU32(info + 108, kIntentImages);
    PutU32(info + 112, static_cast<uint32_t>(headerSize + dataSize));
    PutU32(info + 116, static_cast<uint32_t>(profile.size()));
    std::memcpy(file.data() + dataOffset + dataSize, profile.data(), profile.size());
  }

  // The padding bytes are already zero.
  Progress progress(options.progress);
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = image.Row(y);
    uint8_t* to = file.data() + dataOffset + static_cast<size_t>(height - 1 - y) * stride;
    if (image.bgr()) {
      std::memcpy(to, from, static_cast<size_t>(rowBytes));  // BMP's own order
    } else {
      for (int x = 0; x < width; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
    }
    progress.Done(y + uint64_t{1}, static_cast<uint64_t>(height));
  }
  return file;
}

// ---- The record ----------------------------------------------------------

namespace {

bool IsBmp(std::span<const uint8_t> head) {
  return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

constexpr const char* kBmpExtensions[] = {"bmp"};
constexpr FileNames kBmpNames[] = {{"BMP", kBmpExtensions, true}};
constexpr const char* kBmpMimeTypes[] = {"image/bmp"};

}  // namespace

extern constinit const FormatRecord kBmpFormat{
    .format = Format::Bmp,
    .name = "BMP",
    .readAs = nullptr,
    .names = kBmpNames,
    .mimeTypes = kBmpMimeTypes,
    .signature = IsBmp,
    .probe = ProbeBmp,
    .decode = DecodeBmp,
    .encode = EncodeBmp,
    .checkOptions = nullptr,
    .quality = Quality::None,
    // Bit-field alpha is read; 24-bit pixels are written.
    .reads = {.alpha = true, .icc = true, .resolution = true},
    .writes = {.icc = true, .resolution = true},
    .largestSide = INT32_MAX,
    .mostBytesPerPixel = 8,
};

}  // namespace quvo::image::detail
