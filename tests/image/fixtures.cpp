/*
 * Builds image fixtures in memory and checks what the decoder makes of them. PNGs go through
 * libpng and JPEGs through libjpeg into byte vectors, and the With... functions then patch those
 * bytes at fixed or searched offsets to make headers disagree with the data. The Expect...
 * functions feed such bytes to DecodeImage and compare the thrown message, warnings or pixels. The
 * replaced global operator new records the largest request in one shared counter, so a test resets
 * it, decodes, then reads it.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "image/colour.h"
#include "jpeg_harness.h"

namespace {

// Constant-initialised, so it is ready for allocations made by static constructors before main.
std::atomic<size_t> largestAllocation{0};

}  // namespace

// Every allocation through operator new passes here, so that a test can
// see whether a decoder asked for pixel memory.
void* operator new(std::size_t size) {
  size_t largest = largestAllocation.load(std::memory_order_relaxed);
  // A failed exchange reloads `largest`, so the loop ends once this size is stored or another
  // thread has stored one at least as big. With 100 stored, a request for 400 raises it to 400 and
  // a later one for 50 leaves it.
  while (size > largest && !largestAllocation.compare_exchange_weak(largest, size)) {
  }
  // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
  // one byte.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// Libraries' nothrow allocations too (Exiv2's among them), which the
// sanitizer would otherwise take for its own and see freed by the free()
// below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // Going through the throwing form keeps these requests counted as well.
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// The blocks come from malloc, so each form of delete must hand them to free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace quvo::image::test {

// `size` must not exceed the input's length: the iterator arithmetic does not check it.
Bytes Cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

void ExpectAllRefused(const std::vector<BadInput>& cases) {
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeImage(c.bytes, {.maxPixels = c.maxPixels});
      // Reached only when DecodeImage returns. An exception other than ImageError is not caught
      // here and ends the whole list.
      ADD_FAILURE() << "decoded, expected \"" << c.message << "\"";
    } catch (const ImageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << "message: " << error.what();
    }
  }
}

void ExpectDamageOutcomes(const std::vector<Damage>& cases) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    try {
      image = DecodeImage(c.bytes);
    } catch (const ImageError& error) {
      if (c.refused.empty())
        ADD_FAILURE() << "refused: " << error.what();
      else
        EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos)
            << "message: " << error.what();
      // Nothing was decoded, so the checks on `image` below do not apply.
      continue;
    }
    if (!c.refused.empty()) {
      ADD_FAILURE() << "read, expected \"" << c.refused << "\"";
      continue;
    }
    if (c.warning.empty()) {
      EXPECT_EQ(image.warnings, std::vector<std::string>{});
    } else {
      // ASSERT leaves the function, skipping the remaining cases, because warnings[0] below needs
      // an element to exist.
      ASSERT_EQ(image.warnings.size(), 1u) << testing::PrintToString(image.warnings);
      EXPECT_NE(image.warnings[0].find(c.warning), std::string::npos)
          << "warning: " << image.warnings[0];
    }
    if (c.whole) {
      EXPECT_EQ(image.width, c.whole->width);
      EXPECT_EQ(image.height, c.whole->height);
      // Compared as a bool, so a mismatch prints one line and not two whole pixel vectors.
      EXPECT_TRUE(image.rgb == c.whole->rgb) << "pixels differ";
      EXPECT_TRUE(image.alpha == c.whole->alpha) << "alpha differs";
    }
  }
}

std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // Output already read is dropped when the command ends with a non-zero status, as the shell does
  // for a command it cannot find.
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

Bytes InksWithoutProfile(const Bytes& cmyk) {
  // Dividing first gives whole pixels: 8 ink bytes make 2 pixels and so 6 RGB bytes.
  Bytes rgb(cmyk.size() / 4 * 3);
  detail::CmykToSrgb({}, false).Convert(cmyk.data(), rgb.data(),
                                        static_cast<uint32_t>(cmyk.size() / 4));
  return rgb;
}

void ResetLargestAllocation() { largestAllocation = 0; }
size_t LargestAllocation() { return largestAllocation; }

Image Pattern(int width, int height, bool withAlpha) {
  Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap modulo 256: at x = 7, y = 0 red is 262, stored as 6.
      image.rgb.push_back(static_cast<uint8_t>(x * 37 + y * 11 + 3));
      image.rgb.push_back(static_cast<uint8_t>(255 - x * 5 - y * 41));
      image.rgb.push_back(static_cast<uint8_t>(x * y * 13 + 128));
      if (withAlpha)
        image.alpha.push_back(static_cast<uint8_t>((x + y * width) * 255 / (width * height - 1)));
    }
  }
  return image;
}

Image InPluginLayout(const Image& picture) {
  Image held = picture;
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* from = picture.rgb.data() + y * stride;
    // Rows are packed without padding, so row 0 of 4 lands at row 3. Writing into a copy leaves
    // `picture` intact to read from.
    uint8_t* to = held.rgb.data() + (picture.height - 1 - y) * stride;
    for (size_t x = 0; x < stride; x += 3) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
    }
  }
  held.layout = PixelLayout::BgrBottomUp;
  return held;
}

Image Gradient(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Stays within 40 to 199 without wrapping: a width of 4 gives 40, 80, 120, 160.
      image.rgb.push_back(static_cast<uint8_t>(40 + x * 160 / width));
      image.rgb.push_back(static_cast<uint8_t>(60 + y * 150 / height));
      image.rgb.push_back(static_cast<uint8_t>(200 - (x + y) * 80 / (width + height)));
    }
  }
  return image;
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ImageError& error) {
    return error.what();
  }
  return "(no error)";
}

Bytes FromString(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

void AppendToBytes(png_structp png, png_bytep data, size_t length) {
  auto* bytes = static_cast<Bytes*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);  // small fixtures: no allocation failure
}

// Given a null flush function, libpng would use its own, which takes the io pointer for a FILE*.
void FlushNothing(png_structp) {}

bool WritePngRows(png_structp png, png_infop info, const PngFields* fields, Bytes* out) {
  // libpng reports errors by jumping back here, so this must come before the calls that can fail.
  // The structs and `out` belong to MakePng, which cleans up on either outcome.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendToBytes, FlushNothing);
  png_set_IHDR(png, info, fields->width, fields->height, fields->bitDepth, fields->colourType,
               fields->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!fields->palette.empty())
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(fields->palette.data()),
                 static_cast<int>(fields->palette.size() / 3));
  if (!fields->trnsAlpha.empty())
    png_set_tRNS(png, info, fields->trnsAlpha.data(), static_cast<int>(fields->trnsAlpha.size()),
                 nullptr);
  if (fields->trnsGrey >= 0) {
    png_color_16 grey{};
    grey.gray = static_cast<png_uint_16>(fields->trnsGrey);
    png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  // Writes the header chunks, so the palette and transparency must be set by now.
  png_write_info(png, info);
  // Gives 7 passes for Adam7 and 1 otherwise. Each pass is handed all the full rows, and libpng
  // picks out the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (const Bytes& row : fields->rows) png_write_row(png, row.data());
  png_write_end(png, info);
  return true;
}

// A PNG chunk's check value, as zlib computes it.
uint32_t Crc32(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

void PutBe32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

int Components(JpegSpace space) {
  return space == JpegSpace::Grey ? 1 : space == JpegSpace::Rgb ? 3 : 4;
}

}  // namespace

Bytes MakePng(const PngFields& fields) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  const bool written = WritePngRows(png, info, &fields, &out);
  png_destroy_write_struct(&png, &info);
  // Thrown only after the structs are destroyed, so a failure leaks nothing.
  if (!written) throw std::runtime_error("the test's PNG fixture could not be written");
  return out;
}

Bytes WithPngChunkChanged(Bytes png, const std::string& type, size_t at, uint8_t value,
                          bool fixCrc) {
  // Chunks after the signature: length, type, data, CRC over type and data.
  for (size_t chunk = 8; chunk + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[chunk]} << 24 | uint32_t{png[chunk + 1]} << 16 |
                            uint32_t{png[chunk + 2]} << 8 | png[chunk + 3];
    if (std::string(png.begin() + chunk + 4, png.begin() + chunk + 8) == type) {
      // `at` counts from the type's first letter, so 4 is the first data byte. A position past the
      // end of the file throws std::out_of_range.
      png.at(chunk + 4 + at) = value;
      if (fixCrc)
        PutBe32(png.data() + chunk + 8 + length, Crc32(png.data() + chunk + 4, 4 + length));
      return png;
    }
    // 12 is the length, type and CRC fields together: IHDR at 8 with 13 data bytes puts the next
    // chunk at 33.
    chunk += 12 + length;
  }
  throw std::invalid_argument("no " + type + " chunk");
}

Bytes WithPngSize(Bytes png, uint32_t width, uint32_t height) {
  // Signature, then IHDR: length, type, width, height, ... and its CRC over
  // type and data.
  PutBe32(png.data() + 16, width);
  PutBe32(png.data() + 20, height);
  // The type starts at 12 and the CRC at 29; the 17 bytes between are 4 of type and 13 of data.
  PutBe32(png.data() + 29, Crc32(png.data() + 12, 17));
  return png;
}

Bytes MakeJpeg(int width, int height, JpegSpace space, const Bytes& samples, int quality,
               int lumaWidth, int lumaHeight) {
  return quvo::test::CompressWithLibjpeg([&](jpeg_compress_struct& cinfo) {
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = Components(space);
    cinfo.in_color_space = space == JpegSpace::Grey  ? JCS_GRAYSCALE
                           : space == JpegSpace::Rgb ? JCS_RGB
                                                     : JCS_CMYK;
    // Needs in_color_space set, and resets sampling, markers and the stored colour space, so the
    // adjustments below must follow it.
    jpeg_set_defaults(&cinfo);
    if (space == JpegSpace::Rgb) {
      // Chroma keeps its default factors of 1 × 1, so 2 × 2 here halves the chroma both ways and 1
      // × 1 keeps it at full size.
      cinfo.comp_info[0].h_samp_factor = lumaWidth;
      cinfo.comp_info[0].v_samp_factor = lumaHeight;
    }
    if (space == JpegSpace::CmykWithoutAdobeMarker) cinfo.write_Adobe_marker = FALSE;
    if (space == JpegSpace::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
      // libjpeg wants a non-const row though it only reads it. jpeg_write_scanlines advances
      // next_scanline, which moves this on and ends the loop.
      JSAMPROW row = const_cast<uint8_t*>(samples.data()) + cinfo.next_scanline * stride;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
  });
}

Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height) {
  // Markers after SOI until a baseline or progressive frame header: FF Cn,
  // length, precision, height, width.
  size_t at = 2;
  while (at + 9 < jpeg.size()) {
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xc0 || marker == 0xc2) {
      jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<uint8_t>(height);
      jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 is
    // followed by one at 20.
    at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  }
  throw std::runtime_error("no frame header in the test's JPEG fixture");
}

double MeanError(const Image& a, const Image& b) {
  // Mismatched or empty pictures give a huge error, so a test for a small one fails instead of
  // dividing by zero.
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
  return sum / static_cast<double>(a.rgb.size());
}

}  // namespace quvo::image::test
