// Reading and writing the image files quvo-host works with, in the formats
// formats.h lists. Images are held the way files hold them (top row first,
// red, green, blue); turning them into the plug-in's buffers is the host's
// business.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quvo::image {

// How finely the picture is meant to be printed or shown.
struct Resolution {
  enum class Unit { None, Inch, Centimetre };  // None: only the pixels' aspect ratio
  double x = 0;                                // pixels per unit, across
  double y = 0;                                // and down
  Unit unit = Unit::Inch;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// A PNG text chunk (tEXt, zTXt or iTXt): its keyword and its text in UTF-8.
struct TextEntry {
  std::string keyword;
  std::string text;
  friend bool operator==(const TextEntry&, const TextEntry&) = default;
};

// What a file carries besides its pixels, kept as stored so that a writer
// puts back what its format can hold. Only colour profiles bind the pixels:
// CMYK is read into sRGB, and written pixels are turned where a grey
// profile cannot travel with them (EncodeImage).
struct Metadata {
  std::vector<uint8_t> icc;           // the ICC colour profile
  std::vector<uint8_t> exif;          // a TIFF-structured EXIF block ("II*\0" or "MM\0*"), without
                                      // JPEG's "Exif\0\0"; its orientation is 1 once read
  std::string xmp;                    // the XMP packet
  std::vector<uint8_t> iptc;          // IPTC-NAA records
  std::vector<std::string> comments;  // JPEG COM segments, GIF comments, PNG "Comment" text
  std::vector<TextEntry> text;        // PNG text chunks other than XMP and comments
  std::optional<Resolution> resolution;
  // PNG's colour chunks, as stored.
  std::optional<int> srgbIntent;                          // sRGB: rendering intent 0 to 3
  std::optional<uint32_t> gamma;                          // gAMA: gamma × 100 000
  std::optional<std::array<uint32_t, 8>> chromaticities;  // cHRM: white, red, green, blue x, y
                                                          // × 100 000
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// How an image's pixels are held: as files hold them (red, green, blue, top
// row first), or as the plug-in takes them (blue, green, red, bottom row
// first). Alpha, where there is any, runs top row first either way.
enum class PixelLayout { RgbTopDown, BgrBottomUp };

// How a JPEG's colour is sampled: chroma at full resolution, halved
// across, halved both ways.
enum class ChromaSubsampling { S444, S422, S420 };

// How a JPEG file was coded, as far as writing it again can follow: the
// quality on libjpeg's scale whose tables come nearest to the file's, and
// the chroma's sampling where it is one that is written (none for grey,
// CMYK and other factors).
struct JpegCoding {
  int quality = 0;  // 1 to 100
  std::optional<ChromaSubsampling> subsampling;
  friend bool operator==(const JpegCoding&, const JpegCoding&) = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;    // width × height × 3 bytes, as `layout` says
  std::vector<uint8_t> alpha;  // empty, or width × height bytes (0 = fully transparent)
  // BgrBottomUp only where ReadOptions::pluginLayout asked for it.
  PixelLayout layout = PixelLayout::RgbTopDown;
  Metadata metadata;
  // What reading dropped or could not keep ("damaged EXIF data dropped"),
  // one line each, for the person to be told.
  std::vector<std::string> warnings;
  // Read from a JPEG file: how it was coded.
  std::optional<JpegCoding> jpegCoding;
};

// The pixels an encoder reads, where they are held: an Image's own (red,
// green, blue, top row first), or the plug-in's layout (blue, green, red,
// bottom row first), read in place so that a delivered picture is written
// without a copy. Alpha, where there is any, runs top row first either way.
// It holds pointers only: what it views must outlive it.
class ImageView {
 public:
  using Layout = PixelLayout;

  // An Image viewed as it is held.
  ImageView(const Image& image);  // NOLINT(google-explicit-constructor): every Image is one
  // `pixels` is width × height × 3 bytes in `layout`; `alpha` is empty or
  // width × height bytes.
  ImageView(int width, int height, std::span<const uint8_t> pixels, Layout layout,
            std::span<const uint8_t> alpha, const Metadata& metadata);

  int width() const { return width_; }
  int height() const { return height_; }
  size_t pixelCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
  const Metadata& metadata() const { return *metadata_; }
  // Whether the sizes of the pixels and the alpha agree with width × height.
  bool WellFormed() const;

  // Row y, the top one being 0, as it is held: blue first where bgr().
  const uint8_t* Row(int y) const {
    const size_t stride = static_cast<size_t>(width_) * 3;
    const int held = layout_ == Layout::BgrBottomUp ? height_ - 1 - y : y;
    return pixels_.data() + static_cast<size_t>(held) * stride;
  }
  bool bgr() const { return layout_ == Layout::BgrBottomUp; }
  // Row y in red, green, blue: the row itself, or `scratch` (width × 3
  // bytes) filled from it.
  const uint8_t* RgbRow(int y, uint8_t* scratch) const;

  bool hasAlpha() const { return !alpha_.empty(); }
  // Row y's alpha, or null when there is none.
  const uint8_t* AlphaRow(int y) const {
    return alpha_.empty() ? nullptr : alpha_.data() + static_cast<size_t>(y) * width_;
  }
  std::span<const uint8_t> alpha() const { return alpha_; }
  // Whether some pixel is not fully opaque.
  bool Translucent() const;
  // Whether every pixel is grey: its three channels equal.
  bool Grey() const;
  // The same pixels with other metadata, which must outlive the view.
  ImageView WithMetadata(const Metadata& metadata) const {
    return ImageView(width_, height_, pixels_, layout_, alpha_, metadata);
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::span<const uint8_t> pixels_;
  Layout layout_ = Layout::RgbTopDown;
  std::span<const uint8_t> alpha_;
  const Metadata* metadata_ = nullptr;
};

// Each format has its record in formats.h. Read, Ppm stands for the whole
// Netpbm family: PBM, PGM and PPM, plain and raw, and PAM. Written, each
// names its kind: Ppm raw PPM (P6), Pgm raw PGM (P5), Pbm raw PBM (P4), Pam
// PAM (P7), Pnm the smallest of them that holds the picture.
enum class Format { Png, Jpeg, Bmp, Ppm, Tiff, Webp, Gif, Pgm, Pbm, Pam, Pnm };

// The usual name of a format in messages ("PNG", "WebP").
const char* FormatName(Format format);

// Whether EncodeImage writes the format (GIF is only read).
bool CanWrite(Format format);

// The format a file name asks to be written in, by an extension (any case)
// its format writes; for a format that is only read (GIF), by any of its
// extensions, so that writing it is refused by name. None for the rest.
std::optional<Format> FormatFromExtension(const std::filesystem::path& path);

// The extensions of the formats that can be written, as a person reads a
// list: ".png, .jpg, ... or .pnm".
std::string WritableExtensions();

// The format the bytes are in, by their content alone, or none.
std::optional<Format> SniffFormat(std::span<const uint8_t> bytes);

// Told how far a long read or write has come: the part done, from 0 to 1,
// never less than the time before, and 1 once the picture is whole (not
// after a failure). It is called on the thread doing the work, some hundred
// times at most however large the picture, so it may redraw a window. To
// stop the work it throws Stopped: the read or the write ends at its next
// report, freeing what it took, and throws Stopped on (a write has written
// nothing). Whatever else it throws only stops it being called again; the
// work goes on.
using ProgressCallback = std::function<void(double done)>;

struct ReadOptions {
  // Largest width × height accepted; checked before anything is allocated
  // for the pixels.
  uint64_t maxPixels = 100'000'000;
  // For ReadImage, reading the file's bytes is part of the work.
  ProgressCallback progress;
  // The pixels in the plug-in's layout where the codec can decode them so
  // without a copy (JPEG, but not CMYK), for a picture without alpha; the
  // image's `layout` tells.
  bool pluginLayout = false;
};

// Groups of metadata a writer leaves out (WriteOptions::strip), as bits.
// Gps: the EXIF GPS directory and XMP's exif:GPS properties. Camera: the
// camera's and the lens's make, model and serial numbers, the maker's notes,
// the owner's and the artist's names, in EXIF, XMP and IPTC. All: every
// metadata block but the colour profile, PNG's colour chunks and the
// resolution.
enum StripGroup : unsigned { kStripGps = 1, kStripCamera = 2, kStripAll = 4 };

// The groups' names, in the order messages list them: "gps", "camera", "all".
std::vector<std::string> StripGroupNames();

// The group a name stands for ("gps", "camera", "all"), or none.
std::optional<unsigned> StripGroupNamed(std::string_view name);

// The metadata without the groups given (StripGroup bits). Blocks that
// cannot be read are left out whole rather than carried unchecked; the
// XMP packet, where anything is taken out of it, is written afresh.
Metadata Stripped(const Metadata& metadata, unsigned groups);

struct WriteOptions {
  using Subsampling = ChromaSubsampling;
  int jpegQuality = 90;  // 1 to 100
  // The effect's sharp bands need full-resolution colour.
  Subsampling jpegSubsampling = Subsampling::S444;
  bool jpegOptimize = false;  // optimised Huffman tables: smaller, slower, more memory
  bool jpegProgressive = false;
  unsigned strip = 0;              // StripGroup bits: metadata left out of the file
  std::optional<int> webpQuality;  // lossy at this quality (1 to 100); none: lossless
  // Told as the picture is encoded; for WriteImage, 1 comes once it is
  // encoded, before the bytes are written.
  ProgressCallback progress;
  // Threads that encode a PNG or a baseline JPEG (neither optimised nor
  // progressive, which take one), 0 for one on each core; the file's bytes
  // are the same whatever the number.
  unsigned threads = 0;
};

// What is wrong with a file or an image, in words for a person, without the
// file name: "not a PNG file", "truncated", "120000 × 90000 pixels is larger
// than this program handles", "cannot write: No space left on device".
// Others: "empty file", "the image has no pixels", "not enough memory",
// "7 × 5 pixels is more than --max-pixels allows (34)" (over
// ReadOptions::maxPixels), "damaged PNG file (...)" with the codec's own
// words, "... is not supported" naming the variant ("BMP with 64 bits per
// pixel", "JPEG with 12-bit samples", "TIFF with floating-point samples"),
// and for a file that cannot be opened or read, the system's text alone ("No
// such file or directory").
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read or a write its progress callback stopped: "stopped".
class Stopped : public ImageError {
 public:
  Stopped() : ImageError("stopped") {}
};

// Decodes bytes of any of the formats, recognised by content.
Image DecodeImage(std::span<const uint8_t> bytes, const ReadOptions& options = {});

// Encodes in the given format. Alpha is written only where the format holds
// it (its record's `writes`); elsewhere it is dropped. A format that is not
// written (GIF, see CanWrite) is an ImageError.
std::vector<uint8_t> EncodeImage(const ImageView& image, Format format,
                                 const WriteOptions& options = {});

// Whether writing the picture in a format would lose transparent pixels:
// some pixel is not fully opaque and the format holds no alpha.
bool LosesTransparency(const ImageView& image, Format format);

// What saving the picture in a format with these options would lose that
// the person should be told of, as one line ("JPEG files have no
// transparency: ..."), the parts "; " between, or none: transparent pixels
// in a format without alpha, colours in PGM, greys in PBM; a colour
// profile the format cannot hold, or of another colour space than the
// pixels; IPTC data in a format without it; EXIF or XMP too large for a
// JPEG segment.
std::optional<std::string> WhatWritingLoses(const ImageView& image, Format format,
                                            const WriteOptions& options = {});

// Reads and decodes a file, its header first: a file whose header is
// refused is not read on. The error names what is wrong, not the file; a
// file of unrecognised content named for a format, by any extension the
// format is known by (FormatKnownBy), is "not a <FORMAT> file".
Image ReadImage(const std::filesystem::path& path, const ReadOptions& options = {});

// The same from a descriptor that is open (standard input, a pipe), read to
// its end from where it stands and left open; recognised by content alone.
Image ReadImageFrom(int fd, const ReadOptions& options = {});

// Throws the ImageError WriteImage would for where `path` leads, before any
// work is done for it: "cannot write: not a regular file (a FIFO)" (or a
// device, a socket), "cannot write: Is a directory", "cannot write: Too
// many levels of symbolic links", "cannot write: Permission denied" for a
// link open() would not follow, and the system's text where the folder is
// not there.
void CheckOutput(const std::filesystem::path& path);

// Encodes and writes a file whole or not at all: into a file without a name
// in the same folder, named `path` only once complete, so that even a
// process killed while writing leaves nothing; where the file system has no
// unnamed files, into a hidden temporary file beside it, renamed over `path`
// (SIGINT, SIGTERM and SIGHUP remove it before they end the program). A
// symbolic link is followed as open() follows it, a dangling one included,
// and the file it names is written; a file written over keeps its
// permissions and, where this process may give them, its owner and group.
// Hard links to the old file keep the old contents.
void WriteImage(const std::filesystem::path& path, const ImageView& image, Format format,
                const WriteOptions& options = {});

// Bytes already encoded, written as WriteImage writes them: whole or not at
// all.
void WriteEncoded(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace quvo::image
