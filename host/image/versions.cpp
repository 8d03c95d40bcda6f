#include "image/versions.h"

#include <gif_lib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstdio>
#include <exiv2/version.hpp>
#include <string_view>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace quvo::image {

namespace {

// WebP's packed 0xMMmmpp.
std::string Packed(int version) {
  return std::to_string((version >> 16) & 0xff) + "." + std::to_string((version >> 8) & 0xff) +
         "." + std::to_string(version & 0xff);
}

// libjpeg-turbo has no call for its version: its MMMmmmppp number, as built.
std::string JpegVersion() {
  const long n = LIBJPEG_TURBO_VERSION_NUMBER;
  return std::to_string(n / 1000000) + "." + std::to_string(n / 1000 % 1000) + "." +
         std::to_string(n % 1000);
}

// TIFFGetVersion's "LIBTIFF, Version 4.5.0\nCopyright ...": the number alone.
std::string TiffVersion() {
  const std::string_view text = TIFFGetVersion();
  constexpr std::string_view kWord = "Version ";
  const size_t at = text.find(kWord);
  if (at == std::string_view::npos) return std::string(text.substr(0, text.find('\n')));
  const std::string_view rest = text.substr(at + kWord.size());
  return std::string(rest.substr(0, rest.find_first_of(" \n")));
}

}  // namespace

std::vector<LibraryVersion> LibraryVersions() {
  return {
      {"libpng", png_get_libpng_ver(nullptr)},
      {"libjpeg-turbo", JpegVersion()},
      {"libtiff", TiffVersion()},
      {"libwebp", Packed(WebPGetDecoderVersion())},
      // giflib tells no version at run time.
      {"giflib", std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
                     std::to_string(GIFLIB_RELEASE)},
      {"Exiv2", Exiv2::versionString()},
      // cmsGetEncodedCMMversion's MMmm0: 2140 is 2.14.
      {"lcms2", std::to_string(cmsGetEncodedCMMversion() / 1000) + "." +
                    std::to_string(cmsGetEncodedCMMversion() / 10 % 100)},
  };
}

}  // namespace quvo::image
