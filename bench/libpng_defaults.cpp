/*
 * Takes the rows, palette and tRNS out of a PNG in memory and has libpng write such rows to a PNG
 * in memory, with no compression level or filter chosen. ReadStoredRows requests no
 * transformation, so its result can go straight into LibpngDefaults; the overload for an image
 * fills the same struct and calls that one. libpng's errors jump back to the setjmp, past the
 * block, to the call that frees its structs.
 */
#include "libpng_defaults.h"

#include <csetjmp>
#include <cstring>

namespace quvo::bench {

namespace {

void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}
// A real function, as libpng replaces a null one with its own flush, which takes the io pointer
// for a FILE.
void FlushNothing(png_structp) {}

void ReadFromVector(png_structp png, png_bytep to, size_t length) {
  // The io pointer is the address of the caller's cursor, so moving it on here tells the next call
  // where to read.
  auto* at = static_cast<const uint8_t**>(png_get_io_ptr(png));
  std::memcpy(to, *at, length);
  *at += length;
}

}  // namespace

StoredRows ReadStoredRows(const std::vector<uint8_t>& file) {
  StoredRows stored;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const uint8_t* at = file.data();
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &at, ReadFromVector);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    stored.width = png_get_image_width(png, info);
    stored.height = png_get_image_height(png, info);
    stored.bitDepth = png_get_bit_depth(png, info);
    stored.colourType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int colours = 0;
    if (png_get_PLTE(png, info, &palette, &colours))
      stored.palette.assign(palette, palette + colours);
    png_bytep alpha = nullptr;
    int alphas = 0;
    // For grey and RGB files tRNS is a single colour, not a table: alpha is then null and nothing
    // is kept.
    if (png_get_tRNS(png, info, &alpha, &alphas, nullptr) && alpha)
      stored.paletteAlpha.assign(alpha, alpha + alphas);
    // Packed as in the file: 4000 pixels take 2000 bytes at 4 bits, 500 at 1 bit.
    stored.rowBytes = png_get_rowbytes(png, info);
    stored.rows.resize(stored.rowBytes * stored.height);
    for (png_uint_32 y = 0; y < stored.height; ++y)
      png_read_row(png, stored.rows.data() + y * stored.rowBytes, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return stored;
}

std::vector<uint8_t> LibpngDefaults(const StoredRows& stored) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Built before the setjmp, so that an error's jump skips no destructor.
  std::vector<png_bytep> rows(stored.height);
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<png_bytep>(stored.rows.data()) + y * stored.rowBytes;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &bytes, AppendToVector, FlushNothing);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Comes before the palette, whose length libpng checks against this colour type and bit depth.
    png_set_IHDR(png, info, stored.width, stored.height, stored.bitDepth, stored.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!stored.palette.empty())
      png_set_PLTE(png, info, stored.palette.data(), static_cast<int>(stored.palette.size()));
    if (!stored.paletteAlpha.empty())
      png_set_tRNS(png, info, stored.paletteAlpha.data(),
                   static_cast<int>(stored.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// The bit depth stays at the struct's 8, so a row of 4000 pixels is 12000 bytes.
std::vector<uint8_t> LibpngDefaults(const image::Image& image) {
  StoredRows stored;
  stored.width = static_cast<png_uint_32>(image.width);
  stored.height = static_cast<png_uint_32>(image.height);
  stored.colourType = PNG_COLOR_TYPE_RGB;
  stored.rowBytes = static_cast<size_t>(image.width) * 3;
  stored.rows = image.rgb;
  return LibpngDefaults(stored);
}

}  // namespace quvo::bench
