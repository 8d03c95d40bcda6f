// Format names and recognition, the checks every decoder makes before it
// allocates, and the entry points that pick a codec.
#include "image/image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "image/codecs.h"

namespace quvo::image {

// Decoding goes from raw bytes to an Image: the leading bytes pick the format, its header is
// probed and the size checked, and only then does the codec run, with the EXIF orientation applied
// last. Encoding takes an ImageView the other way, and options, format and buffer sizes are
// checked before a codec sees it. The codecs' std::bad_alloc and ImpossibleSize are turned into
// plain ImageError on the way out. A view keeps the address of its metadata, so the source image
// must outlive it.
ImageView::ImageView(const Image& image)
    : width_(image.width),
      height_(image.height),
      pixels_(image.rgb),
      layout_(image.layout),
      alpha_(image.alpha),
      metadata_(&image.metadata) {}

// Nothing is checked here; WellFormed does that later. The address of metadata is kept, so a
// temporary passed for it would dangle once the full expression ends.
ImageView::ImageView(int width, int height, std::span<const uint8_t> pixels, Layout layout,
                     std::span<const uint8_t> alpha, const Metadata& metadata)
    : width_(width),
      height_(height),
      pixels_(pixels),
      layout_(layout),
      alpha_(alpha),
      metadata_(&metadata) {}

// Rows are packed without padding: a 4 by 2 image needs exactly 24 pixel bytes, and either no
// alpha or 8 alpha bytes. A view of zero width with empty buffers passes, so callers that need
// pixels must test for that themselves.
bool ImageView::WellFormed() const {
  // Tested before the casts, which would turn a negative side into a huge unsigned one. With both
  // sides within int, the product times three still fits in 64 bits.
  if (width_ < 0 || height_ < 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
  return pixels_.size() == pixels * 3 && (alpha_.empty() || alpha_.size() == pixels);
}

// Callers must use the returned pointer, not scratch: a row already in RGB order is returned in
// place and scratch stays untouched. For BGR, scratch must have room for three bytes per pixel of
// the width.
const uint8_t* ImageView::RgbRow(int y, uint8_t* scratch) const {
  const uint8_t* row = Row(y);
  if (!bgr()) return row;
  for (size_t x = 0, n = static_cast<size_t>(width_); x < n; ++x, row += 3) {
    scratch[3 * x] = row[2];
    scratch[3 * x + 1] = row[1];
    scratch[3 * x + 2] = row[0];
  }
  return scratch;
}

// An alpha plane that is 255 throughout counts as opaque, as does an empty one.
bool ImageView::Translucent() const {
  return std::any_of(alpha_.begin(), alpha_.end(), [](uint8_t a) { return a != 255; });
}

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

std::string OverLimitMessage(uint64_t width, uint64_t height, uint64_t limit) {
  return std::to_string(width) + " \u00d7 " + std::to_string(height) +
         " pixels is more than --max-pixels allows (" + std::to_string(limit) + ")";
}

// The sides are kept beside the text so that a catcher that knows the format can rebuild the
// message with DamagedSizeMessage.
ImpossibleSize::ImpossibleSize(uint64_t width, uint64_t height)
    : ImageError("damaged file (" + std::to_string(width) + " \u00d7 " + std::to_string(height) +
                 " pixels)"),
      width(width),
      height(height) {}

std::string DamagedSizeMessage(Format format, const ImpossibleSize& size) {
  return std::string("damaged ") + FormatName(format) + " file (" + std::to_string(size.width) +
         " \u00d7 " + std::to_string(size.height) + " pixels)";
}

// The order of the tests decides which error is reported: no pixels, then a side no int can hold,
// then a size beyond memory, then the user's limit.
void CheckDimensions(uint64_t width, uint64_t height, const ReadOptions& options) {
  if (width == 0 || height == 0) throw ImageError(kNoPixels);
  // AllocateImage stores the sides as int, so larger ones must stop here.
  if (width > INT32_MAX || height > INT32_MAX) throw ImpossibleSize(width, height);
  // Each side is capped first, so the product cannot wrap. What cannot be
  // held at all is said so; a larger --max-pixels would not help.
  if (width > kAddressablePixels || height > kAddressablePixels ||
      width * height > kAddressablePixels)
    throw ImageError(TooLargeMessage(width, height));
  // The limit itself is allowed: with maxPixels at 100, a 10 by 10 image passes and an 11 by 10
  // one does not.
  if (width * height > options.maxPixels)
    throw ImageError(OverLimitMessage(width, height, options.maxPixels));
}

std::optional<HeaderSize> ProbeImage(Format format, std::span<const uint8_t> head) {
  switch (format) {
    case Format::Jpeg:
      return ProbeJpeg(head);
    case Format::Bmp:
      return ProbeBmp(head);
    case Format::Png:
      return ProbePng(head);
    case Format::Ppm:
      return ProbePpm(head);
    case Format::Tiff:
      return ProbeTiff(head);
    case Format::Webp:
      return ProbeWebp(head);
    case Format::Gif:
      return ProbeGif(head);
  }
  // Reached only if format holds a value outside the cases above.
  return std::nullopt;
}

// An empty result is not an error here: it means the probe gave no size, as ProbeGif does when the
// bytes run out before the first frame, and no limit has been checked. A size that is returned has
// passed CheckDimensions.
std::optional<HeaderSize> CheckHeader(Format format, std::span<const uint8_t> head,
                                      const ReadOptions& options) {
  const std::optional<HeaderSize> size = ProbeImage(format, head);
  if (size) {
    try {
      CheckDimensions(size->width, size->height, options);
    } catch (const ImpossibleSize& impossible) {
      // CheckDimensions does not know the format, so its error is replaced by one that names it.
      throw ImageError(DamagedSizeMessage(format, impossible));
    }
  }
  return size;
}

// The size must have passed CheckDimensions, or the casts to int could lose bits. The buffers
// start zeroed, so the picture is black and, with alpha, fully transparent; the GIF decoder relies
// on this for the area its frame leaves uncovered.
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

namespace {

// Each format by the extensions that ask for it, the usual one first.
constexpr struct {
  // Spelled in lower case with the dot, as FormatFromExtension compares them. The order is also
  // the order in which WritableExtensions lists them.
  const char* extension;
  Format format;
} kExtensions[] = {
    {".png", Format::Png},  {".jpg", Format::Jpeg},  {".jpeg", Format::Jpeg},
    {".tif", Format::Tiff}, {".tiff", Format::Tiff}, {".webp", Format::Webp},
    {".bmp", Format::Bmp},  {".ppm", Format::Ppm},   {".pnm", Format::Ppm},
    {".gif", Format::Gif},
};

}  // namespace

// "photo.JPG" gives ".jpg" and so Jpeg; a path without an extension gives an empty string, which
// matches no entry.
std::optional<Format> FormatFromExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Only A to Z are folded, so the result does not depend on the locale.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  for (const auto& known : kExtensions)
    if (extension == known.extension) return known.format;
  return std::nullopt;
}

std::string WritableExtensions() {
  // Collected first, because the joining word before the last name depends on how many there are.
  std::vector<const char*> names;
  for (const auto& known : kExtensions)
    if (CanWrite(known.format)) names.push_back(known.extension);
  std::string text;
  // With the present table this yields ".png, .jpg, .jpeg, .tif, .tiff, .webp, .bmp, .ppm or
  // .pnm". The first name is tested before the last, so a lone name would get no joiner.
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
  return text;
}

// Only leading bytes are compared, each test checking the length first, so input of any size can
// be passed. A match does not mean that the rest of the file is sound.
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
    // "P6" followed by a newline is accepted, while "P6x" falls through as unknown.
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
  // Bytes 4 to 7 hold the RIFF size and are not compared.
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

Image DecodeByContent(std::span<const uint8_t> bytes, const ReadOptions& options) {
  if (bytes.empty()) throw ImageError("empty file");
  const std::optional<Format> format = SniffFormat(bytes);
  if (!format) throw ImageError(kUnknownFormat);
  try {
    // The header first, judged alike whether the bytes came from a file or
    // from memory.
    detail::CheckHeader(*format, bytes, options);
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
  } catch (const detail::ImpossibleSize& impossible) {
    // This comes from a decoder's own call to CheckDimensions; CheckHeader has already translated
    // its own.
    throw ImageError(detail::DamagedSizeMessage(*format, impossible));
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
  throw ImageError(kUnknownFormat);
}

}  // namespace

Image DecodeImage(std::span<const uint8_t> bytes, const ReadOptions& options) {
  // A copy, so that the wrapped progress callback does not alter the caller's options.
  ReadOptions guarded = options;
  guarded.progress = detail::Guarded(options.progress);
  Image image = DecodeByContent(bytes, guarded);
  // Shown as viewers show it, whichever format carried the EXIF block.
  try {
    // This runs outside the try block in DecodeByContent, so running out of memory here needs its
    // own translation.
    detail::ApplyExifOrientation(image);
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
  // Reported only after the orientation is done; a failure throws before this point.
  detail::Progress(guarded.progress).Finish();
  return image;
}

namespace {

std::vector<uint8_t> EncodeByFormat(const ImageView& image, Format format,
                                    const WriteOptions& options) {
  try {
    switch (format) {
      case Format::Png:
        return detail::EncodePng(image, options);
      case Format::Jpeg:
        return detail::EncodeJpeg(image, options);
      case Format::Bmp:
        return detail::EncodeBmp(image, options);
      case Format::Ppm:
        return detail::EncodePpm(image, options);
      case Format::Tiff:
        return detail::EncodeTiff(image, options);
      case Format::Webp:
        return detail::EncodeWebp(image, options);
      case Format::Gif:
        // Falls to the throw at the end; EncodeImage has already refused this format with a
        // clearer message.
        break;
    }
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
  throw ImageError("unknown image format");
}

}  // namespace

// Each quality is checked only for its own format, so an out-of-range jpegQuality does not stop a
// PNG from being written.
std::vector<uint8_t> EncodeImage(const ImageView& image, Format format,
                                 const WriteOptions& options) {
  if (format == Format::Jpeg && (options.jpegQuality < 1 || options.jpegQuality > 100))
    throw ImageError("JPEG quality " + std::to_string(options.jpegQuality) +
                     " is not between 1 and 100");
  // An unset webpQuality passes.
  if (format == Format::Webp && options.webpQuality &&
      (*options.webpQuality < 1 || *options.webpQuality > 100))
    throw ImageError("WebP quality " + std::to_string(*options.webpQuality) +
                     " is not between 1 and 100");
  if (!CanWrite(format))
    throw ImageError(std::string(FormatName(format)) + " files are read, not written");
  // Needed besides WellFormed, which accepts a zero side with empty buffers.
  if (image.width() <= 0 || image.height() <= 0) throw ImageError(detail::kNoPixels);
  if (!image.WellFormed()) throw ImageError("the image's pixels do not match its size");
  WriteOptions guarded = options;
  guarded.progress = detail::Guarded(options.progress);
  std::vector<uint8_t> bytes = EncodeByFormat(image, format, guarded);
  detail::Progress(guarded.progress).Finish();
  return bytes;
}

namespace {

bool HoldsAlpha(Format format) {
  switch (format) {
    case Format::Png:
    case Format::Tiff:
    case Format::Webp:
    case Format::Gif:
      return true;
    case Format::Jpeg:
    case Format::Bmp:
    case Format::Ppm:
      return false;
  }
  return false;
}

}  // namespace

// This gives a warning to show, not an error, and considers transparency alone. An opaque alpha
// plane loses nothing, so a JPEG of it gives no warning.
std::optional<std::string> WhatWritingLoses(const ImageView& image, Format format) {
  // The format is tested first, so the alpha plane is scanned only for formats that cannot hold
  // it.
  if (HoldsAlpha(format) || !image.Translucent()) return std::nullopt;
  return std::string(FormatName(format)) +
         " files have no transparency: the transparent pixels are saved opaque";
}

}  // namespace quvo::image
