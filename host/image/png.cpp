// PNG through libpng's row interface, which gives the samples as stored
// (no gamma or colour-space conversion) in every colour type and depth.
//
// libpng reports errors by longjmp. Every call that can raise one sits in a
// C-style function below whose frame holds nothing with a destructor, and
// that function calls setjmp itself; the structures it works on, and all
// memory, are owned by the C++ code around it.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

// libpng's last error, kept for the C++ side.
struct PngMessage {
  char text[200] = {};
};

void OnError(png_structp png, png_const_charp message) {
  auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(kept->text, sizeof kept->text, "%s", message);
  png_longjmp(png, 1);
}

// libpng goes on after a warning (a bad ancillary chunk, say), and so do we,
// without printing anything.
void OnWarning(png_structp, png_const_charp) {}

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep to, size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->at < length) png_error(png, kTruncated);
  std::memcpy(to, source->data + source->at, length);
  source->at += length;
}

class PngReader {
 public:
  explicit PngReader(std::span<const uint8_t> bytes)
      : source_{bytes.data(), bytes.size(), 0},
        png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &message_, OnError, OnWarning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {
    if (!info_) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(png_, &source_, ReadFromMemory);
    // The size is checked against the caller's limit with a message of our
    // own, after the header; libpng's own limits would come first.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

  [[noreturn]] void Fail() const {
    if (std::strcmp(message_.text, kTruncated) == 0 ||
        std::strstr(message_.text, "Not enough image data"))
      throw ImageError(kTruncated);
    if (std::strstr(message_.text, "Out of memory") || std::strstr(message_.text, "out of memory"))
      throw std::bad_alloc();
    throw ImageError(std::string("damaged PNG file (") + message_.text + ")");
  }

 private:
  PngSource source_;
  PngMessage message_;
  png_structp png_;
  png_infop info_;
};

// The chunks up to the image data, header included; no pixel memory yet.
bool ReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Where the pixels go. For an interlaced image with alpha, rgb holds four
// bytes a pixel while the passes are read, and the colour is packed into
// its first three quarters afterwards.
struct PngPixels {
  uint32_t width;
  uint32_t height;
  bool interlaced;
  uint8_t* rgb;
  uint8_t* alpha;   // or null
  uint8_t* row;     // one row of RGBA, for a plain image with alpha
  png_bytep* rows;  // height row pointers, for an interlaced image
};

void SplitAlpha(const uint8_t* rgba, size_t pixels, uint8_t* rgb, uint8_t* alpha) {
  // Forward and in place is safe: the write never overtakes the read.
  for (size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    const uint8_t r = rgba[0], g = rgba[1], b = rgba[2];
    alpha[i] = rgba[3];
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
  }
}

bool ReadPixels(png_structp png, png_infop info, const PngPixels* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to RGB, grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t channels = out->alpha ? 4 : 3;
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != channels ||
      png_get_rowbytes(png, info) != out->width * channels)
    png_error(png, "unexpected row layout");

  if (out->interlaced) {
    const size_t stride = out->width * channels;
    for (uint32_t y = 0; y < out->height; ++y) out->rows[y] = out->rgb + y * stride;
    png_read_image(png, out->rows);
    if (out->alpha)
      SplitAlpha(out->rgb, static_cast<size_t>(out->width) * out->height, out->rgb, out->alpha);
    return true;
  }
  for (uint32_t y = 0; y < out->height; ++y) {
    uint8_t* rgb = out->rgb + static_cast<size_t>(y) * out->width * 3;
    if (out->alpha) {
      png_read_row(png, out->row, nullptr);
      SplitAlpha(out->row, out->width, rgb, out->alpha + static_cast<size_t>(y) * out->width);
    } else {
      png_read_row(png, rgb, nullptr);
    }
  }
  return true;
}

struct PngSink {
  std::vector<uint8_t>* bytes;
};

void WriteToMemory(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

class PngWriter {
 public:
  explicit PngWriter(std::vector<uint8_t>* bytes)
      : sink_{bytes},
        png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &message_, OnError, OnWarning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {
    if (!info_) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
    png_set_write_fn(png_, &sink_, WriteToMemory, FlushNothing);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

  [[noreturn]] void Fail() const {
    if (std::strstr(message_.text, "out of memory") || std::strstr(message_.text, "Out of memory"))
      throw std::bad_alloc();
    throw ImageError(std::string("cannot encode PNG (") + message_.text + ")");
  }

 private:
  PngSink sink_;
  PngMessage message_;
  png_structp png_;
  png_infop info_;
};

bool WritePixels(png_structp png, png_infop info, const Image* image, uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  const auto width = static_cast<uint32_t>(image->width);
  const auto height = static_cast<uint32_t>(image->height);
  const bool withAlpha = !image->alpha.empty();
  png_set_IHDR(png, info, width, height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const uint8_t* rgb = image->rgb.data();
  const uint8_t* alpha = image->alpha.data();
  for (uint32_t y = 0; y < height; ++y) {
    if (withAlpha) {
      uint8_t* to = row;
      for (uint32_t x = 0; x < width; ++x, to += 4, rgb += 3) {
        to[0] = rgb[0];
        to[1] = rgb[1];
        to[2] = rgb[2];
        to[3] = *alpha++;
      }
      png_write_row(png, row);
    } else {
      png_write_row(png, rgb);
      rgb += static_cast<size_t>(width) * 3;
    }
  }
  png_write_end(png, nullptr);
  return true;
}

// Deflate shrinks data at most 1032 to 1 (a 258-byte match in under two
// bits); with a margin, the compressed pixel data a file holds bounds the
// pixels it can give. A small file claiming a big picture is truncated, and
// is known to be so before the picture's memory is taken.
bool CanHoldPixels(std::span<const uint8_t> bytes, uint64_t width, uint64_t height,
                   unsigned bitsPerPixel) {
  uint64_t compressed = 0;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const uint64_t length = static_cast<uint64_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                            bytes[at + 2] << 8 | bytes[at + 3];
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0)
      compressed += std::min<uint64_t>(length, bytes.size() - at - 8);
    at += 12 + static_cast<size_t>(std::min<uint64_t>(length, bytes.size()));
  }
  constexpr uint64_t kMostRatio = 1100, kSlack = 65536;
  const uint64_t leastRaw = width * height / 8 * bitsPerPixel;
  return compressed * kMostRatio + kSlack >= leastRaw;
}

}  // namespace

Image DecodePng(std::span<const uint8_t> bytes, const ReadOptions& options) {
  // IHDR comes first. Its size is checked here, ahead of libpng, which has
  // limits of its own (sides that overflow its row arithmetic, a zero side)
  // that would otherwise speak first, in its words.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    auto be32 = [&](size_t at) {
      return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
             static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    CheckDimensions(be32(16), be32(20), options);
  }
  PngReader reader(bytes);
  if (!ReadInfo(reader.png(), reader.info())) reader.Fail();

  const uint32_t width = png_get_image_width(reader.png(), reader.info());
  const uint32_t height = png_get_image_height(reader.png(), reader.info());
  CheckDimensions(width, height, options);
  const png_byte colourType = png_get_color_type(reader.png(), reader.info());
  const bool withAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
                         png_get_valid(reader.png(), reader.info(), PNG_INFO_tRNS) != 0;
  const bool interlaced = png_get_interlace_type(reader.png(), reader.info()) != PNG_INTERLACE_NONE;
  if (!CanHoldPixels(bytes, width, height,
                     png_get_bit_depth(reader.png(), reader.info()) *
                         png_get_channels(reader.png(), reader.info())))
    throw ImageError(kTruncated);

  const size_t pixels = static_cast<size_t>(width) * height;
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(pixels * (interlaced && withAlpha ? 4 : 3));
  if (withAlpha) image.alpha.resize(pixels);
  std::vector<uint8_t> row(withAlpha && !interlaced ? static_cast<size_t>(width) * 4 : 0);
  std::vector<png_bytep> rows(interlaced ? height : 0);

  const PngPixels out{width,
                      height,
                      interlaced,
                      image.rgb.data(),
                      withAlpha ? image.alpha.data() : nullptr,
                      row.data(),
                      rows.data()};
  if (!ReadPixels(reader.png(), reader.info(), &out)) reader.Fail();
  image.rgb.resize(pixels * 3);
  return image;
}

std::vector<uint8_t> EncodePng(const Image& image) {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> row(image.alpha.empty() ? 0 : static_cast<size_t>(image.width) * 4);
  PngWriter writer(&bytes);
  if (!WritePixels(writer.png(), writer.info(), &image, row.data())) writer.Fail();
  return bytes;
}

}  // namespace quvo::image::detail
