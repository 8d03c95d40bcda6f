// Small images and hand-made files for the image-library tests: the bytes
// are built here (BMP in the tests' shared files), field by field or through
// libpng and libjpeg directly, so that what the library reads is checked
// against something other than what it writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "image/image.h"

namespace quvo::image {

// For GoogleTest's messages: the format's name, not its bytes.
inline void PrintTo(Format format, std::ostream* out) { *out << FormatName(format); }

}  // namespace quvo::image

namespace quvo::image::test {

using quvo::test::AppendLe16;
using quvo::test::AppendLe32;
using quvo::test::BmpFields;
using quvo::test::Bytes;
using quvo::test::MakeBmp;

// The first `size` bytes.
Bytes Cut(const Bytes& bytes, size_t size);

// Bytes a reader must refuse, and a part of the message it must give.
struct BadInput {
  std::string name;
  Bytes bytes;
  std::string message;
  uint64_t maxPixels = ReadOptions{}.maxPixels;
};
void ExpectAllRefused(const std::vector<BadInput>& cases);

// Damaged bytes and what reading them gives: refused, with a part of the
// message; or read with one warning line holding `warning` (none when it is
// empty) and, where `whole` is given, exactly its pixels and alpha.
struct Damage {
  std::string name;
  Bytes bytes;
  std::string refused;  // empty: read
  std::string warning = {};
  const Image* whole = nullptr;
};
void ExpectDamageOutcomes(const std::vector<Damage>& cases);

// Every pixel different, every channel running over most of 0..255; alpha,
// when asked, takes in 0 and 255 too.
Image Pattern(int width, int height, bool withAlpha = false);

// The same picture held as the plug-in takes it: blue, green, red, bottom
// row first (alpha as it was).
Image InPluginLayout(const Image& picture);

// A smooth picture, for lossy coding.
Image Gradient(int width, int height);

Bytes FromString(const std::string& text);

// The ImageError's message that `action` throws, or "(no error)".
std::string MessageOf(const std::function<void()>& action);

// A PNG written with libpng from rows already packed as the colour type and
// depth say (16-bit samples big-endian).
struct PngFields {
  uint32_t width = 0;
  uint32_t height = 0;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint8_t> palette = {};    // RGB triples
  std::vector<uint8_t> trnsAlpha = {};  // palette alphas
  int trnsGrey = -1;                    // the transparent grey, or -1
  std::vector<Bytes> rows = {};
};
Bytes MakePng(const PngFields& fields);

// The PNG with the byte `at` of its first chunk of that type set to `value`
// (0 to 3: the type's letters; from 4 on: the data), the chunk's CRC made
// right again when asked.
Bytes WithPngChunkChanged(Bytes png, const std::string& type, size_t at, uint8_t value,
                          bool fixCrc);

// The PNG with IHDR's width and height replaced, its CRC made right again.
Bytes WithPngSize(Bytes png, uint32_t width, uint32_t height);

// A JPEG written with libjpeg from interleaved samples in `space` (grey:
// one byte a pixel; RGB: three, coded as YCbCr, the luma sampled lumaWidth
// × lumaHeight times as often as the chroma; CMYK: four, stored as given or
// as YCCK, with or without the Adobe marker that says they are inverted),
// in one sequential scan with libjpeg's standard tables.
enum class JpegSpace { Grey, Rgb, Cmyk, CmykWithoutAdobeMarker, Ycck };
Bytes MakeJpeg(int width, int height, JpegSpace space, const Bytes& samples, int quality = 95,
               int lumaWidth = 2, int lumaHeight = 2);

// The JPEG with its frame header's dimensions replaced.
Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height);

// What ink mixes (four bytes a pixel, as ink amounts) come out as without a
// colour profile on this machine: through Ghostscript's SWOP profile where
// libgs-common installed it, else by the formula (colour_test.cpp holds
// both).
Bytes InksWithoutProfile(const Bytes& cmyk);

// Mean absolute difference of two same-sized RGB images.
double MeanError(const Image& a, const Image& b);

// What a shell command prints on its standard output, or none where it
// fails (the tool not installed, say).
std::optional<std::string> CommandOutput(const std::string& command);

// The largest single allocation made through operator new on this thread
// since the last reset.
void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace quvo::image::test
