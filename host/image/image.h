// Reading and writing the image files quvo-host works with: PNG, JPEG, BMP
// and binary PPM. Images are held the way files hold them (top row first,
// red, green, blue); turning them into the plug-in's buffers is the host's
// business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvo::image {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;    // width × height × 3 bytes, top row first
  std::vector<uint8_t> alpha;  // empty, or width × height bytes (0 = fully transparent)
};

enum class Format { Png, Jpeg, Bmp, Ppm };

// The usual name of a format ("PNG", "JPEG", "BMP", "PPM").
const char* FormatName(Format format);

// The format a file name asks for by its extension (.png, .jpg/.jpeg, .bmp,
// .ppm/.pnm; any case), or none.
std::optional<Format> FormatFromExtension(const std::filesystem::path& path);

// The format the bytes are in, by their content alone, or none.
std::optional<Format> SniffFormat(std::span<const uint8_t> bytes);

struct ReadOptions {
  // Largest width × height accepted; checked before anything is allocated
  // for the pixels.
  uint64_t maxPixels = 100'000'000;
};

struct WriteOptions {
  int jpegQuality = 90;  // 1 to 100
};

// What is wrong with a file or an image, in words for a person, without the
// file name: "not a PNG file", "truncated", "120000 × 90000 pixels is larger
// than this program handles", "cannot write: No space left on device".
// Others: "empty file", "the image has no pixels", "not enough memory",
// "damaged PNG file (...)" with the codec's own words, "... is not
// supported" naming the variant ("BMP with 8 bits per pixel", "plain PPM
// (P3)"), and for a file that cannot be opened or read, the system's text
// alone ("No such file or directory").
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes bytes of any of the four formats, recognised by content.
Image DecodeImage(std::span<const uint8_t> bytes, const ReadOptions& options = {});

// Encodes in the given format. Alpha is written only where the format holds
// it (PNG); elsewhere it is dropped.
std::vector<uint8_t> EncodeImage(const Image& image, Format format,
                                 const WriteOptions& options = {});

// Reads and decodes a file. The error names what is wrong, not the file;
// a file of unrecognised content named for a format is "not a <FORMAT> file".
Image ReadImage(const std::filesystem::path& path, const ReadOptions& options = {});

// Encodes and writes a file whole or not at all: into a file without a name
// in the same folder, named `path` only once complete, so that even a
// process killed while writing leaves nothing; where the file system has no
// unnamed files, into a hidden temporary file beside it, renamed over `path`.
void WriteImage(const std::filesystem::path& path, const Image& image, Format format,
                const WriteOptions& options = {});

}  // namespace quvo::image
