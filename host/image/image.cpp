// The checks every decoder makes before it allocates, and the entry points
// that pick a codec from the table of formats.
#include "image/image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "image/codecs.h"
#include "image/formats.h"

namespace quvo::image {

ImageView::ImageView(const Image& image)
    : width_(image.width),
      height_(image.height),
      pixels_(image.rgb),
      layout_(image.layout),
      alpha_(image.alpha),
      metadata_(&image.metadata) {}

ImageView::ImageView(int width, int height, std::span<const uint8_t> pixels, Layout layout,
                     std::span<const uint8_t> alpha, const Metadata& metadata)
    : width_(width),
      height_(height),
      pixels_(pixels),
      layout_(layout),
      alpha_(alpha),
      metadata_(&metadata) {}

bool ImageView::WellFormed() const {
  if (width_ < 0 || height_ < 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
  return pixels_.size() == pixels * 3 && (alpha_.empty() || alpha_.size() == pixels);
}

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

ImpossibleSize::ImpossibleSize(uint64_t width, uint64_t height)
    : ImageError("damaged file (" + std::to_string(width) + " \u00d7 " + std::to_string(height) +
                 " pixels)"),
      width(width),
      height(height) {}

std::string DamagedSizeMessage(Format format, const ImpossibleSize& size) {
  return std::string("damaged ") + FormatName(format) + " file (" + std::to_string(size.width) +
         " \u00d7 " + std::to_string(size.height) + " pixels)";
}

void CheckDimensions(uint64_t width, uint64_t height, const ReadOptions& options) {
  if (width == 0 || height == 0) throw ImageError(kNoPixels);
  if (width > INT32_MAX || height > INT32_MAX) throw ImpossibleSize(width, height);
  // Each side is capped first, so the product cannot wrap. What cannot be
  // held at all is said so; a larger --max-pixels would not help.
  if (width > kAddressablePixels || height > kAddressablePixels ||
      width * height > kAddressablePixels)
    throw ImageError(TooLargeMessage(width, height));
  if (width * height > options.maxPixels)
    throw ImageError(OverLimitMessage(width, height, options.maxPixels));
}

namespace {

std::optional<HeaderSize> Checked(Format format, const std::optional<HeaderSize>& size,
                                  const ReadOptions& options) {
  if (size) {
    try {
      CheckDimensions(size->width, size->height, options);
    } catch (const ImpossibleSize& impossible) {
      throw ImageError(DamagedSizeMessage(format, impossible));
    }
  }
  return size;
}

}  // namespace

std::optional<HeaderSize> CheckHeader(Format format, std::span<const uint8_t> head,
                                      const ReadOptions& options) {
  return Checked(format, ProbeImage(format, head), options);
}

std::optional<HeaderSize> CheckHeaderAt(Format format, const RandomAccess& file,
                                        const ReadOptions& options) {
  const FormatRecord* record = FindFormat(format);
  if (!record || !record->probeAt) return std::nullopt;
  return Checked(format, record->probeAt(file), options);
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

namespace {

Image DecodeByContent(std::span<const uint8_t> bytes, const ReadOptions& options) {
  if (bytes.empty()) throw ImageError("empty file");
  const std::optional<Format> format = SniffFormat(bytes);
  if (!format) throw ImageError(detail::UnknownFormatMessage());
  try {
    // The header first, judged alike whether the bytes came from a file or
    // from memory.
    detail::CheckHeader(*format, bytes, options);
    return FindFormat(*format)->decode(bytes, options);
  } catch (const detail::ImpossibleSize& impossible) {
    throw ImageError(detail::DamagedSizeMessage(*format, impossible));
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
}

}  // namespace

Image DecodeImage(std::span<const uint8_t> bytes, const ReadOptions& options) {
  ReadOptions guarded = options;
  guarded.progress = detail::Guarded(options.progress);
  Image image = DecodeByContent(bytes, guarded);
  // Shown as viewers show it, whichever format carried the EXIF block.
  try {
    detail::ApplyExifOrientation(image);
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
  detail::Progress(guarded.progress).Finish();
  return image;
}

std::vector<uint8_t> EncodeImage(const ImageView& image, Format format,
                                 const WriteOptions& options) {
  const FormatRecord* record = FindFormat(format);
  if (!record) throw ImageError("unknown image format");
  if (record->checkOptions) record->checkOptions(options);
  if (!record->encode) throw ImageError(std::string(record->name) + " files are read, not written");
  if (image.width() <= 0 || image.height() <= 0) throw ImageError(detail::kNoPixels);
  if (!image.WellFormed()) throw ImageError("the image's pixels do not match its size");
  WriteOptions guarded = options;
  guarded.progress = detail::Guarded(options.progress);
  std::vector<uint8_t> bytes;
  try {
    if (options.strip) {
      // The same pixels, with the metadata the person left out gone.
      const Metadata kept = Stripped(image.metadata(), options.strip);
      const ImageView without = image.WithMetadata(kept);
      bytes = record->encode(without, guarded);
    } else {
      bytes = record->encode(image, guarded);
    }
  } catch (const std::bad_alloc&) {
    throw ImageError("not enough memory");
  }
  detail::Progress(guarded.progress).Finish();
  return bytes;
}

bool LosesTransparency(const ImageView& image, Format format) {
  const FormatRecord* record = FindFormat(format);
  return record && record->encode && !record->writes.alpha && image.Translucent();
}

std::optional<std::string> WhatWritingLoses(const ImageView& image, Format format) {
  const FormatRecord* record = FindFormat(format);
  if (!record || !record->encode) return std::nullopt;
  const std::optional<Loss> loss = record->loses ? record->loses(image) : std::nullopt;
  const bool transparency = LosesTransparency(image, format);
  if (!loss && !transparency) return std::nullopt;
  constexpr const char* kOpaque = "the transparent pixels are saved opaque";
  if (!loss) return std::string(record->name) + " files have no transparency: " + kOpaque;
  if (!transparency)
    return std::string(record->name) + " files have " + loss->lacks + ": " + loss->becomes;
  return std::string(record->name) + " files have " + loss->lacks +
         " and no transparency: " + loss->becomes + ", and " + kOpaque;
}

}  // namespace quvo::image
