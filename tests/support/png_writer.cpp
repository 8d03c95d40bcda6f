/*
 * Saves a drawn picture through libpng's simplified API, checking its dimensions first and
 * reporting a failure by return value and optional text.
 */
#include "png_writer.h"

#include <png.h>

#include <cstring>

namespace quvo::test {

bool WritePng(const std::string& path, const pm::Picture& picture, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (picture.width <= 0 || picture.height <= 0) return fail("the picture is empty");
  // libpng is given only a pointer and a stride, so the length has to be checked here: a 2 x 3
  // picture must hold 18 bytes.
  if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
    return fail("the picture's pixels do not match its size");

  png_image image;
  // libpng expects the structure zeroed, with its version set, before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // Both are top row first, so the rows go out as they are.
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(),
                               static_cast<png_int_32>(picture.width * 3), nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    return fail(path + ": " + why);
  }
  return true;
}

}  // namespace quvo::test
