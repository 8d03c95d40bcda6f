/*
 * Builds GIF files in memory by driving giflib's encoder from a plain description. MakeGif makes
 * the calls in the order the format lays records down: screen and global table, comments, frames,
 * trailing comments, trailer. Append collects the output, and Map turns palettes into giflib's
 * tables. A giflib call that fails is recorded as a test failure, not thrown.
 */
#include "gif_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace quvo::image::test {

namespace {

// UserData is the Bytes handed to EGifOpen. Returning less than `size` would tell giflib that the
// write failed.
int Append(GifFileType* gif, const GifByteType* data, int size) {
  auto* bytes = static_cast<Bytes*>(gif->UserData);
  bytes->insert(bytes->end(), data, data + size);
  return size;
}

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::unique_ptr<ColorMapObject, MapFreer> Map(const Palette& palette) {
  if (palette.empty()) return nullptr;
  // giflib's tables hold a power of two of colours.
  int size = 2;
  while (size < static_cast<int>(palette.size())) size *= 2;
  // GifMakeMapObject reads `size` entries, so the copy is filled up with black: 5 colours become
  // 8.
  Palette padded = palette;
  padded.resize(static_cast<size_t>(size), GifColorType{0, 0, 0});
  return std::unique_ptr<ColorMapObject, MapFreer>(GifMakeMapObject(size, padded.data()));
}

}  // namespace

Bytes MakeGif(const GifFields& fields) {
  Bytes bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, Append, &error);
  if (!gif) {
    ADD_FAILURE() << "EGifOpen";
    return {};
  }
  // Must come before the screen descriptor, since the signature is written with it.
  EGifSetGifVersion(gif, true);
  const auto global = Map(fields.palette);
  EXPECT_EQ(EGifPutScreenDesc(gif, fields.width, fields.height, 8, 0, global.get()), GIF_OK);
  for (const std::string& comment : fields.comments)
    EXPECT_EQ(EGifPutComment(gif, comment.c_str()), GIF_OK);
  for (const GifFrame& frame : fields.frames) {
    // The control extension governs the image that follows, so it goes before the descriptor.
    if (frame.transparent != NO_TRANSPARENT_COLOR) {
      GraphicsControlBlock control{.DisposalMode = DISPOSAL_UNSPECIFIED,
                                   .UserInputFlag = false,
                                   .DelayTime = 10,
                                   .TransparentColor = frame.transparent};
      GifByteType extension[4];
      const size_t size = EGifGCBToExtension(&control, extension);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), extension),
                GIF_OK);
    }
    const auto local = Map(frame.palette);
    EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                               frame.interlaced, local.get()),
              GIF_OK);
    std::vector<int> rows;
    // giflib writes lines in the order given, so the four passes are made here: 10 rows go as 0,
    // 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (frame.interlaced) {
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < frame.height; y += step) rows.push_back(y);
    } else {
      for (int y = 0; y < frame.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      Bytes line(frame.indices.begin() + y * frame.width,
                 frame.indices.begin() + (y + 1) * frame.width);
      EXPECT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
    }
  }
  for (const std::string& comment : fields.trailingComments)
    EXPECT_EQ(EGifPutComment(gif, comment.c_str()), GIF_OK);
  // Closing writes the trailer and frees the handle.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return bytes;
}

}  // namespace quvo::image::test
