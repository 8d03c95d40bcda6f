// The table of image formats: one record for each, defined beside its codec
// (png.cpp, jpeg.cpp, ...) and listed once in formats.cpp. Recognising a
// file, choosing a codec, the extensions a name may have, what a format
// holds and how a format is named to a person all come from here. Adding a
// format is its file (codec and record), its value in Format, and its line
// in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace quvo::image {

// What a format's files carry besides their colours, as this library reads
// them or writes them.
struct Holds {
  bool alpha = false;
  bool icc = false;
  bool exif = false;
  bool xmp = false;
  bool iptc = false;
  bool comments = false;
  bool text = false;  // text other than comments and XMP (PNG's text chunks)
  bool resolution = false;
  bool colourChunks = false;  // PNG's sRGB, gAMA and cHRM, as stored
  // Written: a grey picture that comes with a grey profile is written as
  // grey, the profile with it (elsewhere the profile's tones are turned
  // into sRGB).
  bool grey = false;
};

// Some of a format's extensions under one name, as a file dialog offers
// them: a format may be written under some of its names and only read
// under others.
struct FileNames {
  const char* label;                        // "PNG", "Netpbm"
  std::span<const char* const> extensions;  // without the dot, the usual one first
  bool written;                             // false: files so named are read, not written
};

// How a format's writer takes a quality.
enum class Quality {
  None,      // lossless, always
  Always,    // lossy, at WriteOptions' quality (JPEG)
  Optional,  // lossless unless a quality is asked for (WebP)
};

// A picture's size as its header gives it.
struct HeaderSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// A file's bytes read where they are asked for, for a header that need not
// be at the file's start (a TIFF's directory is often at its end).
class RandomAccess {
 public:
  virtual uint64_t size() const = 0;
  // Up to `count` bytes from `offset`: fewer only where the file ends.
  virtual std::vector<uint8_t> Read(uint64_t offset, size_t count) const = 0;

 protected:
  ~RandomAccess() = default;
};

// What a format lacks that a picture has, for the person to be told: "PGM
// files have `lacks`: `becomes`".
struct Loss {
  const char* lacks;    // "no colours"
  const char* becomes;  // "the picture is saved in greys (Rec. 709 luma)"
};

struct FormatRecord {
  Format format;
  const char* name;  // in messages: "PNG", and "PPM" for all of Netpbm
  // What is read, as --help lists it where that says more than the name:
  // "PBM/PGM/PPM/PAM", "GIF (its first frame)". Null: the name.
  const char* readAs;
  std::span<const FileNames> names;
  // The MIME types of the files read, as the desktop's shared MIME database
  // names them (the desktop entry offers the program for these).
  std::span<const char* const> mimeTypes;
  // Whether the first bytes of a file are this format's. Formats'
  // signatures exclude each other. Null for a kind read by another record.
  bool (*signature)(std::span<const uint8_t> head);
  // The size the header gives, from bytes known to start like the format,
  // or nullopt while they do not yet hold the whole header; throws the
  // person-facing error for a damaged header.
  std::optional<HeaderSize> (*probe)(std::span<const uint8_t> head);
  // From bytes known to start like the format; tells its progress.
  Image (*decode)(std::span<const uint8_t> bytes, const ReadOptions& options);
  // For a well-formed image; tells its progress. Null for a format only read.
  std::vector<uint8_t> (*encode)(const ImageView& image, const WriteOptions& options);
  // Throws the ImageError for options the writer cannot take; null: takes any.
  void (*checkOptions)(const WriteOptions& options);
  Quality quality;
  Holds reads;
  Holds writes;
  // The longest side the writer holds; 0 for a format only read.
  uint32_t largestSide;
  // The most bytes a file of the format can take for each pixel of its
  // picture, however wastefully written (16-bit samples, rows padded, the
  // least fitting codes), metadata aside: an input that goes on past that
  // is refused rather than read on.
  uint32_t mostBytesPerPixel;
  // The size the header gives, found in a file that can be read anywhere
  // (a regular file), or nullopt when the file ends first; throws as probe
  // does. Null where the header is at the start and probe says it all.
  std::optional<HeaderSize> (*probeAt)(const RandomAccess& file) = nullptr;
  // A kind of file only written, whose files are read by content as
  // another format's (PGM, PBM, PAM and PNM, read as PPM): no signature,
  // probe or decoder of its own. None: read by this record.
  std::optional<Format> readBy = std::nullopt;
  // What writing the picture in this format changes of it besides its
  // transparency, or none where nothing is lost; null: nothing ever is.
  std::optional<Loss> (*loses)(const ImageView& image) = nullptr;
};

// Every format, in the order they are offered to a person (the most used
// first).
std::span<const FormatRecord* const> Formats();

// The record of a format; null for a value that is none.
const FormatRecord* FindFormat(Format format);

// The format a file name belongs to by any extension the format is known
// by, read or written, or none.
std::optional<Format> FormatKnownBy(const std::filesystem::path& path);

// The extensions of every format's files, read or written (`writtenOnly`:
// those written), without the dot, in the formats' order.
std::vector<std::string> FileExtensions(bool writtenOnly);

// A type of the file dialogs, one for each of the formats' FileNames.
struct FileType {
  Format format;
  std::string label;
  std::vector<std::string> extensions;  // without the dot, the usual one first
  bool written;                         // offered by Save As as well as by Open
  bool takesQuality;                    // written at a quality the person chooses
};

// The types written first (what Save As offers), then those only read
// (Open offers them all), each in the formats' order.
std::vector<FileType> FileTypes();

}  // namespace quvo::image
