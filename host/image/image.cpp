// Format names and recognition, the checks every decoder makes before it
// allocates, and the entry points that pick a codec.
#include "image/image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "image/codecs.h"

namespace quvo::image {

namespace detail {

namespace {

// Nothing larger can be held: a decoder may need a four-channel buffer of
// the whole image, and no single allocation can pass PTRDIFF_MAX bytes (2 GiB
// on this 32-bit target).
constexpr uint64_t kAddressablePixels = static_cast<uint64_t>(PTRDIFF_MAX) / 4;

}  // namespace

std::string TooLargeMessage(uint64_t width, uint64_t height) {
  return std::to_string(width) + " \u00d7 " + std::to_string(height) +
         " pixels is larger than this program handles";
}

void CheckDimensions(uint64_t width, uint64_t height, const ReadOptions& options) {
  if (width == 0 || height == 0) throw ImageError(kNoPixels);
  // Each side is capped first, so the product cannot wrap.
  if (width > kAddressablePixels || height > kAddressablePixels ||
      width * height > std::min(options.maxPixels, kAddressablePixels))
    throw ImageError(TooLargeMessage(width, height));
}

Image AllocateImage(uint64_t width, uint64_t height, bool withAlpha) {
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const size_t pixels = static_cast<size_t>(width * height);
  image.rgb.resize(pixels * 3);
  if (withAlpha) image.alpha.resize(pixels);
  return image;
}

}  // namespace detail

const char* FormatName(Format format) {
  switch (format) {
    case Format::Png:
      return "PNG";
    case Format::Jpeg:
      return "JPEG";
    case Format::Bmp:
      return "BMP";
    case Format::Ppm:
      return "PPM";
    case Format::Tiff:
      return "TIFF";
    case Format::Webp:
      return "WebP";
    case Format::Gif:
      return "GIF";
  }
  return "?";
}

bool CanWrite(Format format) { return format != Format::Gif; }

std::optional<Format> FormatFromExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  if (extension == ".png") return Format::Png;
  if (extension == ".jpg" || extension == ".jpeg") return Format::Jpeg;
  if (extension == ".bmp") return Format::Bmp;
  if (extension == ".ppm" || extension == ".pnm") return Format::Ppm;
  if (extension == ".tif" || extension == ".tiff") return Format::Tiff;
  if (extension == ".webp") return Format::Webp;
  if (extension == ".gif") return Format::Gif;
  return std::nullopt;
}

std::optional<Format> SniffFormat(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= sizeof kPngSignature &&
      std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0)
    return Format::Png;
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
    return Format::Jpeg;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::Bmp;
  // The whole Netpbm family, P1 to P7, so that the others can be refused by
  // name rather than as unknown. The magic number ends in whitespace or a
  // comment; a file that stops right after it is a truncated header.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    if (bytes.size() == 2) return Format::Ppm;
    const uint8_t next = bytes[2];
    if (next == ' ' || next == '\t' || next == '\n' || next == '\v' || next == '\f' ||
        next == '\r' || next == '#')
      return Format::Ppm;
  }
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (bytes.size() >= 4 &&
      ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) &&
        bytes[3] == 0) ||
       (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43))))
    return Format::Tiff;
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
    return Format::Webp;
  if (bytes.size() >= 6 &&
      (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
    return Format::Gif;
  return std::nullopt;
}

namespace {

constexpr const char* kUnknownFormat = "not a PNG, JPEG, BMP, PPM, TIFF, WebP or GIF file";

}  // namespace

Image DecodeImage(std::span<const uint8_t> bytes, const ReadOptions& options) {
  if (bytes.empty()) throw ImageError("empty file");
  const std::optional<Format> format = SniffFormat(bytes);
  if (!format) throw ImageError(kUnknownFormat);
  try {
    switch (*format) {
      case Format::Png:
        return detail::DecodePng(bytes, options);
      case Format::Jpeg:
        return detail::DecodeJpeg(bytes, options);
      case Format::Bmp:
        return detail::DecodeBmp(bytes, options);
      case Format::Ppm:
        return detail::DecodePpm(bytes, options);
      case Format::Tiff:
        return detail::DecodeTiff(bytes, options);
      case Format::Webp:
        return detail::DecodeWebp(bytes, options);
      case Format::Gif:
        return detail::DecodeGif(bytes, options);
    }
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
  throw ImageError(kUnknownFormat);
}

std::vector<uint8_t> EncodeImage(const Image& image, Format format, const WriteOptions& options) {
  if (format == Format::Jpeg && (options.jpegQuality < 1 || options.jpegQuality > 100))
    throw ImageError("JPEG quality " + std::to_string(options.jpegQuality) +
                     " is not between 1 and 100");
  if (format == Format::Webp && options.webpQuality &&
      (*options.webpQuality < 1 || *options.webpQuality > 100))
    throw ImageError("WebP quality " + std::to_string(*options.webpQuality) +
                     " is not between 1 and 100");
  if (!CanWrite(format))
    throw ImageError(std::string(FormatName(format)) + " files are read, not written");
  if (image.width <= 0 || image.height <= 0) throw ImageError(detail::kNoPixels);
  const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  if (image.rgb.size() != pixels * 3 || (!image.alpha.empty() && image.alpha.size() != pixels))
    throw ImageError("the image's pixels do not match its size");
  try {
    switch (format) {
      case Format::Png:
        return detail::EncodePng(image);
      case Format::Jpeg:
        return detail::EncodeJpeg(image, options.jpegQuality);
      case Format::Bmp:
        return detail::EncodeBmp(image);
      case Format::Ppm:
        return detail::EncodePpm(image);
      case Format::Tiff:
        return detail::EncodeTiff(image);
      case Format::Webp:
        return detail::EncodeWebp(image, options.webpQuality);
      case Format::Gif:
        break;
    }
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
  throw ImageError("unknown image format");
}

}  // namespace quvo::image
