// GIF files for the image-library tests, written by giflib itself.
#pragma once

#include <gif_lib.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace quvo::image::test {

using Palette = std::vector<GifColorType>;

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Bytes indices = {};  // top row first, whatever the interlacing
  bool interlaced = false;
  Palette palette = {};  // a local colour table, or none
  int transparent = NO_TRANSPARENT_COLOR;
};

struct GifFields {
  int width = 0;
  int height = 0;
  Palette palette = {};                    // the global colour table, or none
  std::vector<std::string> comments = {};  // before the first frame
  std::vector<GifFrame> frames = {};
  std::vector<std::string> trailingComments = {};
};

Bytes MakeGif(const GifFields& fields);

}  // namespace quvo::image::test
