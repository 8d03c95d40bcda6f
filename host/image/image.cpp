// The checks every decoder makes before it allocates, and the entry points
// that pick a codec from the table of formats.
#include "image/image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "image/codecs.h"
#include "image/colour.h"
#include "image/formats.h"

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

bool ImageView::Grey() const {
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = Row(y);
    for (size_t x = 0, n = static_cast<size_t>(width_); x < n; ++x, row += 3)
      if (row[0] != row[1] || row[1] != row[2]) return false;
  }
  return true;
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

namespace {

using detail::GreyLevelsInSrgb;
using detail::kGreySpace;
using detail::kRgbSpace;
using detail::ProfileSpace;
using detail::SpaceName;
using detail::SrgbProfile;

// What becomes of the picture's colour profile in a format: no output
// carries a profile of another colour space than its pixels. An RGB one
// goes as it is; a grey one with grey pixels where the format writes them
// grey, else its tones turned into sRGB (each channel alike) and the
// pixels tagged sRGB; any other is left out, and so is one the format
// cannot hold, or PNG's libpng will not take.
struct ProfileFit {
  enum class Kind { AsItIs, ToSrgb, LeftOut } kind = Kind::AsItIs;
  std::array<uint8_t, 256> levels{};  // ToSrgb
  std::string why;                    // LeftOut: for the person
};

// `pixelsKnown`: false for a view whose pixels are elsewhere (a picture
// handed to the effect, told of after it was written): whether it is grey
// decides only between two outcomes that lose nothing.
ProfileFit FitProfile(const ImageView& image, const FormatRecord& record, bool pixelsKnown) {
  const std::vector<uint8_t>& icc = image.metadata().icc;
  if (icc.empty()) return {};
  // Pixels in sRGB lose nothing in a file that holds no profile: sRGB is
  // what it is taken to be.
  if (!record.writes.icc && icc == SrgbProfile()) return {};
  if (!record.writes.icc)
    return {.kind = ProfileFit::Kind::LeftOut,
            .why = std::string(record.name) +
                   " files hold no colour profile: the picture's is "
                   "left out"};
  const auto leftOut = [](std::string why) {
    return ProfileFit{.kind = ProfileFit::Kind::LeftOut, .why = std::move(why)};
  };
  constexpr const char* kPngRefuses =
      "libpng refuses the colour profile as damaged: it is left out of the PNG file";
  // What has no ICC header says nothing of its colour space: carried as
  // stored where the format takes it so.
  if (!detail::LooksLikeIcc(icc))
    return record.format == Format::Png ? leftOut(kPngRefuses) : ProfileFit{};
  const uint32_t space = ProfileSpace(icc);
  if (space == kGreySpace) {
    if (record.writes.grey && (!pixelsKnown || image.Grey())) return {};
    const std::optional<std::array<uint8_t, 256>> levels = GreyLevelsInSrgb(icc);
    if (!levels) return leftOut("the grey colour profile cannot be read: it is left out");
    return {.kind = ProfileFit::Kind::ToSrgb, .levels = *levels};
  }
  if (space != kRgbSpace)
    return leftOut("the " + SpaceName(space) +
                   " colour profile does not fit the picture's RGB pixels: it is left out");
  if (record.format == Format::Png && !detail::PngTakesProfile(icc)) return leftOut(kPngRefuses);
  return {};
}

// The metadata a format is given: without the groups the person left out,
// and IPTC inside XMP where the format holds XMP but no IPTC.
Metadata MetadataWritten(const Metadata& given, const FormatRecord& record, unsigned strip) {
  Metadata written = strip ? Stripped(given, strip) : given;
  if (!written.iptc.empty() && !record.writes.iptc && record.writes.xmp) {
    if (std::optional<std::string> xmp = detail::XmpWithIptc(written.xmp, written.iptc)) {
      written.xmp = std::move(*xmp);
      written.iptc.clear();
    }
  }
  return written;
}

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
    // The same pixels, with the metadata the person left out gone.
    const Metadata kept = MetadataWritten(image.metadata(), *record, options.strip);
    const ImageView written = image.WithMetadata(kept);
    const ProfileFit fit = FitProfile(written, *record, true);
    switch (fit.kind) {
      case ProfileFit::Kind::AsItIs:
        bytes = record->encode(written, guarded);
        break;
      case ProfileFit::Kind::LeftOut: {
        Metadata without = written.metadata();
        without.icc.clear();
        bytes = record->encode(written.WithMetadata(without), guarded);
        break;
      }
      case ProfileFit::Kind::ToSrgb: {
        // Each channel through the grey's tones: the layout does not matter.
        Metadata srgb = written.metadata();
        srgb.icc = SrgbProfile();
        std::vector<uint8_t> pixels(written.pixelCount() * 3);
        for (int y = 0; y < written.height(); ++y) {
          const uint8_t* row = written.Row(y);
          const int held = written.bgr() ? written.height() - 1 - y : y;
          uint8_t* to = pixels.data() + static_cast<size_t>(held) * written.width() * 3;
          for (size_t i = 0, n = static_cast<size_t>(written.width()) * 3; i < n; ++i)
            to[i] = fit.levels[row[i]];
        }
        bytes = record->encode(
            ImageView(written.width(), written.height(), pixels,
                      written.bgr() ? PixelLayout::BgrBottomUp : PixelLayout::RgbTopDown,
                      written.alpha(), srgb),
            guarded);
        break;
      }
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

std::optional<std::string> WhatWritingLoses(const ImageView& image, Format format,
                                            const WriteOptions& options) {
  const FormatRecord* record = FindFormat(format);
  if (!record || !record->encode) return std::nullopt;
  std::vector<std::string> lost;
  const bool transparency = LosesTransparency(image, format);
  constexpr const char* kOpaque = "the transparent pixels are saved opaque";
  if (const std::optional<Loss> loss = record->loses ? record->loses(image) : std::nullopt) {
    const std::string name = record->name;
    lost.push_back(transparency ? name + " files have " + loss->lacks +
                                      " and no transparency: " + loss->becomes + ", and " + kOpaque
                                : name + " files have " + loss->lacks + ": " + loss->becomes);
  } else if (transparency) {
    lost.push_back(std::string(record->name) + " files have no transparency: " + kOpaque);
  }
  const Metadata kept = MetadataWritten(image.metadata(), *record, options.strip);
  const ImageView written = image.WithMetadata(kept);
  const Metadata& metadata = written.metadata();
  const ProfileFit fit = FitProfile(written, *record, written.WellFormed());
  if (fit.kind == ProfileFit::Kind::LeftOut) lost.push_back(fit.why);
  if (!metadata.iptc.empty() && !record->writes.iptc)
    lost.push_back(std::string(record->name) + " files hold no IPTC data: it is left out");
  if (format == Format::Jpeg) {
    for (const std::string& why : detail::JpegSegmentsLeftOut(metadata)) lost.push_back(why);
  }
  if (lost.empty()) return std::nullopt;
  std::string line = lost.front();
  for (size_t i = 1; i < lost.size(); ++i) line += "; " + lost[i];
  return line;
}

}  // namespace quvo::image
