// Windows bitmaps: 24-bit uncompressed only, which is what image programs
// write when asked for a plain BMP. Everything else is refused by name.
#include <cstring>
#include <string>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V2 to V5 extend it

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

}  // namespace

Image DecodeBmp(std::span<const uint8_t> bytes, const ReadOptions& options) {
  if (bytes.size() < kFileHeaderSize + 4) throw ImageError(kTruncated);
  const uint32_t pixelOffset = ReadU32(bytes, 10);
  const uint32_t headerSize = ReadU32(bytes, kFileHeaderSize);
  // 40 is BITMAPINFOHEADER, 52 and 56 its rare V2 and V3, 108 and 124 the V4
  // and V5 headers; all begin with the same 40 bytes. 12 and 64 are OS/2's.
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    throw ImageError("BMP with a " + std::to_string(headerSize) + "-byte header is not supported");
  if (bytes.size() < kFileHeaderSize + kInfoHeaderSize) throw ImageError(kTruncated);

  const auto width = static_cast<int32_t>(ReadU32(bytes, 18));
  const auto height = static_cast<int32_t>(ReadU32(bytes, 22));
  const uint16_t bitsPerPixel = ReadU16(bytes, 28);
  const uint32_t compression = ReadU32(bytes, 30);
  if (compression != 0)
    throw ImageError("BMP with " + CompressionName(compression) + " is not supported");
  if (bitsPerPixel != 24)
    throw ImageError("BMP with " + std::to_string(bitsPerPixel) +
                     (bitsPerPixel == 1 ? " bit" : " bits") + " per pixel is not supported");
  if (width < 0) throw ImageError("damaged BMP file (negative width)");
  // A negative height means the rows are stored top row first.
  const bool topDown = height < 0;
  const uint64_t rows = topDown ? -static_cast<int64_t>(height) : height;
  const uint64_t columns = static_cast<uint64_t>(width);
  CheckDimensions(columns, rows, options);

  if (pixelOffset < kFileHeaderSize + headerSize)
    throw ImageError("damaged BMP file (pixels overlap the header)");
  const uint64_t rowBytes = columns * 3;
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  // The last row's padding may be missing; its pixels may not.
  if (bytes.size() < pixelOffset + stride * (rows - 1) + rowBytes) throw ImageError(kTruncated);

  Image image = AllocateImage(columns, rows, false);
  const uint8_t* pixels = bytes.data() + pixelOffset;
  for (uint64_t y = 0; y < rows; ++y) {
    const uint8_t* from = pixels + (topDown ? y : rows - 1 - y) * stride;
    uint8_t* to = image.rgb.data() + y * rowBytes;
    for (uint64_t x = 0; x < columns; ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return image;
}

std::vector<uint8_t> EncodeBmp(const Image& image) {
  const uint64_t rowBytes = static_cast<uint64_t>(image.width) * 3;
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  const uint64_t dataOffset = kFileHeaderSize + kInfoHeaderSize;
  const uint64_t fileSize = dataOffset + stride * static_cast<uint64_t>(image.height);
  if (fileSize > UINT32_MAX) throw ImageError("the image is too large for a BMP file");

  std::vector<uint8_t> file(static_cast<size_t>(fileSize));
  uint8_t* header = file.data();
  header[0] = 'B';
  header[1] = 'M';
  PutU32(header + 2, static_cast<uint32_t>(fileSize));
  PutU32(header + 10, static_cast<uint32_t>(dataOffset));
  uint8_t* info = header + kFileHeaderSize;
  PutU32(info, kInfoHeaderSize);
  PutU32(info + 4, static_cast<uint32_t>(image.width));
  PutU32(info + 8, static_cast<uint32_t>(image.height));  // positive: bottom row first
  info[12] = 1;                                           // planes
  info[14] = 24;                                          // bits per pixel
  PutU32(info + 20, static_cast<uint32_t>(stride * static_cast<uint64_t>(image.height)));
  PutU32(info + 24, 2835);  // 72 dots per inch, in dots per metre
  PutU32(info + 28, 2835);

  // The padding bytes are already zero.
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* from = image.rgb.data() + static_cast<size_t>(y) * rowBytes;
    uint8_t* to = file.data() + dataOffset + static_cast<size_t>(image.height - 1 - y) * stride;
    for (int x = 0; x < image.width; ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return file;
}

}  // namespace quvo::image::detail
