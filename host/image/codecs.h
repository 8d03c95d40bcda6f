// The codecs behind image.h, and the checks they share. Internal to the
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/formats.h"
#include "image/image.h"

namespace quvo::image::detail {

// Throws the person-facing error for a header's dimensions unless
// width × height pixels are something this program may allocate: not zero,
// within options.maxPixels, and small enough that the RGB, alpha and any
// four-channel work buffer stay addressable. A side no picture can have
// (past 2^31 - 1, more than an Image holds) throws ImpossibleSize, which
// DecodeImage reports as a damaged file of its format. Call it before
// allocating pixel memory.
void CheckDimensions(uint64_t width, uint64_t height, const ReadOptions& options);

// A header's size that no real file has; its message names no format, so
// it is caught where the format is known and said as "damaged <FORMAT> file".
class ImpossibleSize : public ImageError {
 public:
  ImpossibleSize(uint64_t width, uint64_t height);
  uint64_t width, height;
};
// "damaged PPM file (4294967295 × 1 pixels)"
std::string DamagedSizeMessage(Format format, const ImpossibleSize& size);

// An image of checked dimensions, its rgb (and alpha, when asked) sized once.
Image AllocateImage(uint64_t width, uint64_t height, bool withAlpha);

// "120000 × 90000 pixels is larger than this program handles"
std::string TooLargeMessage(uint64_t width, uint64_t height);

// "7 × 5 pixels is more than --max-pixels allows (34)": over
// ReadOptions::maxPixels, which the host's --max-pixels sets.
std::string OverLimitMessage(uint64_t width, uint64_t height, uint64_t limit);

// Probes: from a file's first bytes (known to start like the format), the
// size its header gives, or nullopt while those bytes do not yet hold the
// whole header. They throw the person-facing error for a damaged header, so
// that a file can be judged before it is read whole.
std::optional<HeaderSize> ProbePng(std::span<const uint8_t> head);
std::optional<HeaderSize> ProbeJpeg(std::span<const uint8_t> head);
std::optional<HeaderSize> ProbeBmp(std::span<const uint8_t> head);
std::optional<HeaderSize> ProbePpm(std::span<const uint8_t> head);
std::optional<HeaderSize> ProbeTiff(std::span<const uint8_t> head);
std::optional<HeaderSize> ProbeWebp(std::span<const uint8_t> head);
std::optional<HeaderSize> ProbeGif(std::span<const uint8_t> head);

// A TIFF's size from its header and first directory, wherever that lies.
std::optional<HeaderSize> ProbeTiffAt(const RandomAccess& file);

// The probe of the format SniffFormat found in `head`.
std::optional<HeaderSize> ProbeImage(Format format, std::span<const uint8_t> head);

// The probed size, checked as CheckDimensions checks it (an impossible one
// thrown as a damaged file of the format), or nullopt while `head` does not
// hold the whole header. For judging a file before reading all of it.
std::optional<HeaderSize> CheckHeader(Format format, std::span<const uint8_t> head,
                                      const ReadOptions& options);
// The same from a file read where its header lies, for a format with a
// probeAt; nullopt for one without, or when the file ends first.
std::optional<HeaderSize> CheckHeaderAt(Format format, const RandomAccess& file,
                                        const ReadOptions& options);

// EXIF, read and rewritten with Exiv2.
// Exiv2 made quiet (what it logs is counted, never printed) and its XMP
// parser started, once for the program, before any use of it.
void QuietExiv2();
// The orientation an EXIF block gives, 1 to 8; 1 when it has none.
// Throws ImageError when the block cannot be read.
int ExifOrientation(std::span<const uint8_t> exif);
// The block for a picture already turned upright and sized width × height:
// orientation 1, its thumbnail dropped. Throws ImageError when the block
// cannot be read.
std::vector<uint8_t> UprightExif(std::span<const uint8_t> exif, int width, int height);
// Whether a tag of a TIFF's first directory is the file's own rather than
// the picture's EXIF: how the pixels are stored (ImageWidth, StripOffsets,
// ...) or what Metadata carries on its own (resolution, ICC, XMP, IPTC).
bool IsTiffOwnTag(uint16_t tag);
// A TIFF file's EXIF as a block for the picture turned upright and sized
// width × height: its EXIF and GPS directories and the tags of its first
// directory that are not the file's own. Empty when it has none beside the
// orientation; empty too, with a warning, when Exiv2 cannot read it.
std::vector<uint8_t> ExifFromTiff(std::span<const uint8_t> tiff, int width, int height,
                                  std::vector<std::string>& warnings);
// The TIFF file with the block's tags added where they are not the file's
// own, its pixels, XMP and IPTC as metadata has them. A block Exiv2 cannot
// read is not written.
std::vector<uint8_t> WithTiffExif(std::vector<uint8_t> tiff, const Metadata& metadata);
// Turns and mirrors the pixels (and alpha) from an EXIF orientation, 2 to 8,
// into the upright picture; 1 leaves them. The XMP packet's copy of the
// orientation is then set to 1, whatever gave it (EXIF, TIFF's own tag).
void TurnUpright(Image& image, int orientation);
// What reading does with a decoded picture's EXIF block, if it has one: the
// pixels turned upright, the block (and XMP's copy of the orientation) made
// to say so. A block that cannot be read is dropped, with a warning.
void ApplyExifOrientation(Image& image);

// A codec's progress, told through the options' callback as the part done:
// rising, in steps of at least 1/kSteps of the work so that a picture of
// many rows calls it no more often than a small one, and never 1 itself,
// which DecodeImage and EncodeImage tell once the picture is whole. Without
// a callback a report costs a test. A callback that asks to stop (throws
// Stopped) makes Done, Part and Finish throw Stopped, for the codec's own
// loops; from a library's C callback, where nothing may be thrown, Going
// reports instead and says whether to go on, and the codec stops the
// library its own way and throws Stopped once out of it. Whatever else the
// callback throws stays here.
class Progress {
 public:
  static constexpr int kSteps = 200;

  explicit Progress(const ProgressCallback& callback) : callback_(callback ? &callback : nullptr) {}

  // `done` of `total` (rows, pixels, bytes).
  void Done(uint64_t done, uint64_t total) {
    if (!Going(done, total)) throw Stopped();
  }
  // The part done, 0 to 1.
  void Part(double done) {
    if (!GoingPart(done)) throw Stopped();
  }
  // Done without throwing: false once asked to stop.
  bool Going(uint64_t done, uint64_t total) noexcept {
    if (callback_ && total > 0)
      return GoingPart(static_cast<double>(done) / static_cast<double>(total));
    return !stopped_;
  }
  bool GoingPart(double done) noexcept {
    if (callback_ && done >= next_ && done < 1) Tell(done);
    return !stopped_;
  }
  // The work is done: 1, once.
  void Finish() {
    if (callback_) Tell(1);
    callback_ = nullptr;
    if (stopped_) throw Stopped();
  }
  // Whether the callback asked to stop.
  bool stopped() const { return stopped_; }

 private:
  void Tell(double done) noexcept;

  const ProgressCallback* callback_;
  double next_ = 0;
  bool stopped_ = false;
};

// The callback as the entry points pass it on: one that throws is not
// called again, by any of the steps of the work; one that asks to stop asks
// every step after. Empty for an empty one.
ProgressCallback Guarded(const ProgressCallback& callback);

// "not a PNG, JPEG, ... or GIF file": bytes of no format's signature.
std::string UnknownFormatMessage();

inline constexpr const char* kTruncated = "truncated";
inline constexpr const char* kNoPixels = "the image has no pixels";

// Decoders: the bytes are known to start like their format. Each tells its
// progress through options.progress.
Image DecodePng(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodeJpeg(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodeBmp(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodePpm(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodeTiff(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodeWebp(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodeGif(std::span<const uint8_t> bytes, const ReadOptions& options);

// What is left of a file, read on demand: up to `size` bytes into `into`,
// the number read, 0 at its end. Throws ImageError for a read that fails.
using ReadMore = std::function<size_t(uint8_t* into, size_t size)>;

// A raw Netpbm file (P4 to P7) read as it comes: `head`, its first bytes,
// holds its whole header, which is known to be good; the raster is read on
// through `more` a chunk of rows at a time straight into the picture, never
// held whole; a file whose size is known (`fileSize`, from its first byte)
// and too short for it is refused before anything is allocated. None for a
// plain raster, which is decoded from memory.
std::optional<Image> StreamPpm(std::span<const uint8_t> head, const ReadMore& more,
                               std::optional<uint64_t> fileSize, const ReadOptions& options);

// Encoders: the image is known to be well formed (sizes match, not empty).
// Each tells its progress through options.progress.
std::vector<uint8_t> EncodePng(const ImageView& image, const WriteOptions& options);
// Photoshop's image resources: a signature, a 16-bit id, a name (a length
// byte and text, padded to an even size), a 32-bit size and the data,
// padded to an even size. The IPTC-NAA records are the resource 0x0404,
// put into `iptc` where it is empty. False when the resources do not add
// up.
bool IptcFromResources(std::span<const uint8_t> resources, std::vector<uint8_t>* iptc);
// The XMP packet with the IPTC records' fields put in it where they have a
// place there, or none where none has or either cannot be read.
std::optional<std::string> XmpWithIptc(const std::string& xmp, std::span<const uint8_t> iptc);
// Whether libpng writes an iCCP chunk of this RGB or grey profile (it
// refuses one it finds damaged).
bool PngTakesProfile(std::span<const uint8_t> icc);
// The metadata blocks too large for a JPEG segment, which a JPEG file
// written leaves out, one line each for the person.
std::vector<std::string> JpegSegmentsLeftOut(const Metadata& metadata);
std::vector<uint8_t> EncodeJpeg(const ImageView& image, const WriteOptions& options);
std::vector<uint8_t> EncodeBmp(const ImageView& image, const WriteOptions& options);
std::vector<uint8_t> EncodePpm(const ImageView& image, const WriteOptions& options);
std::vector<uint8_t> EncodeTiff(const ImageView& image, const WriteOptions& options);
// Lossless without options.webpQuality.
std::vector<uint8_t> EncodeWebp(const ImageView& image, const WriteOptions& options);

}  // namespace quvo::image::detail
