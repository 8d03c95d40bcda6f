// GIF: files that giflib itself writes, read as viewers show their first
// frame: its transparency, its place on the logical screen, interlacing,
// local and global colour tables; the comments; damaged and truncated files
// refused by name; and no GIF written.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include "concat.h"
#include "fixtures.h"
#include "gif_fixtures.h"
#include "image/codecs.h"

namespace quvo::image::test {
namespace {

using quvo::test::Concat;

// Five colours, which MakeGif pads to a table of eight, 24 bytes in the file. The sizes and cuts
// further down count on that.
const Palette kPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};

// The palette's colours at the indices, or none (transparent, black) where
// `clear` says.
Bytes Colours(const Palette& palette, const Bytes& indices) {
  Bytes rgb;
  for (uint8_t i : indices) {
    // An index past the palette gives black, the colour the decoder is expected to show for it
    // too.
    const GifColorType c = i < palette.size() ? palette[i] : GifColorType{0, 0, 0};
    rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
  }
  return rgb;
}

// A 1 × 1 GIF made by hand, with a global table of two colours or none;
// giflib would not write an index past its table.
Bytes OnePixel(const Palette& palette, int index) {
  // The flag 0x80 announces a table of exactly two colours, so the palette must be empty or hold
  // two; another count would shift all that follows.
  Bytes gif = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, static_cast<uint8_t>(palette.empty() ? 0 : 0x80),
      0,   0};
  for (const GifColorType& c : palette) gif.insert(gif.end(), {c.Red, c.Green, c.Blue});
  // The descriptor, then 3-bit codes, first bit lowest: clear, the index, end.
  const unsigned codes = 4 | static_cast<unsigned>(index) << 3 | 5 << 6;
  // Index 1 gives 4 + 8 + 320 = 332, stored as 0x4c, 0x01. The two 2s before the codes are the
  // minimum code size, which makes 4 the clear code, 5 the end and leaves 0 to 3 for indices, and
  // the length of the data block. A zero closes the block, and 0x3b is the trailer.
  gif.insert(gif.end(), {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, static_cast<uint8_t>(codes),
                         static_cast<uint8_t>(codes >> 8), 0, 0x3b});
  return gif;
}

TEST(Gif, HandMadePixels) {
  const Palette two = {{9, 9, 9}, {8, 8, 8}};
  EXPECT_EQ(DecodeImage(OnePixel(two, 1)).rgb, (Bytes{8, 8, 8}));
  // An index past the table shows black, as in browsers, and is told.
  const Image past = DecodeImage(OnePixel(two, 3));
  EXPECT_EQ(past.rgb, (Bytes{0, 0, 0}));
  EXPECT_TRUE(past.alpha.empty());
  EXPECT_EQ(past.warnings.size(), 1u);
}

// With five colours this starts 0, 2, 4, 2, 4, 1. In rows of six, each row is the one above plus
// 4, modulo 5, so neighbouring rows differ and interlaced rows left in file order would show.
// `colours` must lie between 1 and 256.
Bytes Indices(int count, int colours) {
  Bytes indices;
  for (int i = 0; i < count; ++i)
    indices.push_back(static_cast<uint8_t>((i * 7 + i / 3) % colours));
  return indices;
}

TEST(Gif, FirstFrameAsViewersShowIt) {
  const Bytes indices = Indices(6 * 10, 5);
  const Palette local = {{200, 100, 50}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {9, 9, 9}};
  Bytes withTransparency = indices;
  Bytes opaqueness(indices.size(), 255);
  for (size_t i = 0; i < indices.size(); ++i)
    if (indices[i] == 2) opaqueness[i] = 0;

  const struct {
    const char* name;
    GifFields fields;
    int width;
    int height;
    Bytes rgb;
    Bytes alpha;
  } cases[] = {
      {"one frame covering the screen",
       {.width = 6,
        .height = 10,
        .palette = kPalette,
        .frames = {{.width = 6, .height = 10, .indices = indices}}},
       6,
       10,
       Colours(kPalette, indices),
       {}},
      {"interlaced",
       {.width = 6,
        .height = 10,
        .palette = kPalette,
        .frames = {{.width = 6, .height = 10, .indices = indices, .interlaced = true}}},
       6,
       10,
       Colours(kPalette, indices),
       {}},
      {"a local colour table before the global one",
       {.width = 6,
        .height = 10,
        .palette = kPalette,
        .frames = {{.width = 6, .height = 10, .indices = indices, .palette = local}}},
       6,
       10,
       Colours(local, indices),
       {}},
      {"a local colour table alone",
       {.width = 6,
        .height = 10,
        .frames = {{.width = 6, .height = 10, .indices = indices, .palette = local}}},
       6,
       10,
       Colours(local, indices),
       {}},
      {"a transparent index",
       {.width = 6,
        .height = 10,
        .palette = kPalette,
        .frames = {{.width = 6, .height = 10, .indices = indices, .transparent = 2}}},
       6,
       10,
       Colours(kPalette, indices),
       opaqueness},
      {"a transparent index no pixel has",
       {.width = 6,
        .height = 10,
        .palette = kPalette,
        .frames = {{.width = 6, .height = 10, .indices = Bytes(60, 1), .transparent = 2}}},
       6,
       10,
       Colours(kPalette, Bytes(60, 1)),
       {}},
      {"a frame within a larger screen",
       {.width = 4,
        .height = 3,
        .palette = kPalette,
        .frames = {{.left = 1, .top = 1, .width = 2, .height = 1, .indices = {1, 3}}}},
       4,
       3,
       {0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0,
        0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0},
       {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0}},
      // Cut at the screen's edge, as browsers cut it.
      {"a frame reaching past the screen",
       {.width = 2,
        .height = 1,
        .palette = kPalette,
        .frames = {{.left = 1, .top = 0, .width = 2, .height = 2, .indices = {1, 2, 3, 4}}}},
       2,
       1,
       {0, 0, 0, 255, 0, 0},
       {0, 255}},
      {"an interlaced frame reaching past the screen's foot",
       {.width = 2,
        .height = 2,
        .palette = kPalette,
        .frames = {{.width = 2, .height = 3, .indices = {1, 2, 3, 4, 1, 1}, .interlaced = true}}},
       2,
       2,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
       {}},
      {"a frame wholly beyond the screen",
       {.width = 2,
        .height = 1,
        .palette = kPalette,
        .frames = {{.left = 5, .top = 5, .width = 2, .height = 1, .indices = {1, 2}}}},
       2,
       1,
       Bytes(6, 0),
       Bytes(2, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(MakeGif(c.fields));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.rgb, c.rgb);
    EXPECT_EQ(image.alpha, c.alpha);
    EXPECT_TRUE(image.warnings.empty());
  }
}

TEST(Gif, LaterFramesAreSkippedTheirCommentsKept) {
  const GifFields fields{
      .width = 3,
      .height = 2,
      .palette = kPalette,
      .comments = {"made by hand", "and more"},
      .frames = {{.width = 3, .height = 2, .indices = {0, 1, 2, 3, 4, 0}},
                 {.width = 3, .height = 2, .indices = Bytes(6, 1), .transparent = 1},
                 {.left = 1, .width = 2, .height = 1, .indices = {4, 4}}},
      .trailingComments = {std::string(300, 'x')}};
  const Image image = DecodeImage(MakeGif(fields));
  EXPECT_EQ(image.rgb, Colours(kPalette, {0, 1, 2, 3, 4, 0}));
  EXPECT_TRUE(image.alpha.empty());
  EXPECT_EQ(image.metadata.comments,
            (std::vector<std::string>{"made by hand", "and more", std::string(300, 'x')}));
  EXPECT_EQ(image.warnings,
            std::vector<std::string>{"GIF animation of 3 frames: the first one read"});
}

// A frame placed far beyond a small screen costs the screen's pixels, not
// the frame's reach: a 35-byte file once took hundreds of megabytes.
TEST(Gif, AFrameFarBeyondTheScreenTakesNoMemory) {
  const Bytes gif =
      MakeGif({.width = 1,
               .height = 1,
               .palette = kPalette,
               .frames = {{.left = 65000, .top = 65000, .width = 1, .height = 1, .indices = {1}}}});
  ResetLargestAllocation();
  const Image image = DecodeImage(gif, {.maxPixels = 200'000'000});
  EXPECT_LT(LargestAllocation(), 4096u);
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.alpha, Bytes{0});
}

// giflib's complaints about a frame, and what they cost: in the first
// frame the file is refused; after it, the first frame reads with a
// warning. Colours past the table are made up (black), and said so.
TEST(Gif, DamageRefusesOrWarns) {
  const Bytes indices = Indices(40 * 30, 5);
  const Bytes one = MakeGif({.width = 40,
                             .height = 30,
                             .palette = kPalette,
                             .frames = {{.width = 40, .height = 30, .indices = indices}}});
  const Image whole = DecodeImage(one);
  const Bytes two = MakeGif({.width = 40,
                             .height = 30,
                             .palette = kPalette,
                             .frames = {{.width = 40, .height = 30, .indices = indices},
                                        {.width = 40, .height = 30, .indices = Indices(1200, 3)}}});
  // The second frame's descriptor follows the first frame's data.
  const size_t second = one.size() - 1;
  ASSERT_EQ(two[second], 0x2c);
  const auto changed = [](Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  // Header, a table of 8, the descriptor; then the LZW code size and the
  // first block's length.
  const size_t codeSize = 13 + 24 + 10;
  ExpectDamageOutcomes({
      {"an LZW code size past 8", changed(one, codeSize, 12), "damaged GIF file ("},
      {"an LZW code size of 0", changed(one, codeSize, 0),
       "damaged GIF file (Image EOF detected before image complete)"},
      {"the first frame's data ended at once", changed(one, codeSize + 1, 0),
       "damaged GIF file (Image is defective, decoding aborted)"},
      {"an unknown record after the first frame", Concat(Cut(two, second), Bytes{0x42}), "",
       "GIF damaged after its first frame: the rest was not read", &whole},
      // Later frames are passed over undecoded: only their descriptors and
      // blocks are judged.
      {"a second frame's LZW code size past 8", changed(two, second + 10, 12), "",
       "GIF damaged after its first frame: the rest was not read", &whole},
      {"cut in the second frame", Cut(two, two.size() - 50), "",
       "GIF damaged after its first frame: the rest was not read", &whole},
      {"an animation", two, "", "GIF animation of 2 frames: the first one read", &whole},
      {"a colour past the table", OnePixel({{9, 9, 9}, {8, 8, 8}}, 3), "",
       "GIF pixels of colours its colour table lacks shown black"},
  });
}

TEST(Gif, DamagedAndTruncated) {
  const Bytes indices = Indices(40 * 30, 5);
  const Bytes one = MakeGif({.width = 40,
                             .height = 30,
                             .palette = kPalette,
                             .frames = {{.width = 40, .height = 30, .indices = indices}}});
  const Bytes two = MakeGif({.width = 40,
                             .height = 30,
                             .palette = kPalette,
                             .frames = {{.width = 40, .height = 30, .indices = indices},
                                        {.width = 40, .height = 30, .indices = Indices(1200, 3)}}});
  const Bytes noTable = OnePixel({}, 0);
  // The trailer follows the screen descriptor directly. In the next file 0x42 stands there
  // instead, which is none of the record types: extension 0x21, image 0x2c or trailer 0x3b.
  const Bytes noPicture = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3b};
  const Bytes oddRecord = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x42};
  // Signature and screen descriptor take 13 bytes and the table runs on to byte 37, so cuts at 10
  // and 20 fall inside the one and the other.
  const std::vector<BadInput> refused = {
      {"cut in the screen descriptor", Cut(one, 10), "truncated"},
      {"cut in the colour table", Cut(one, 20), "truncated"},
      {"cut in the first frame", Cut(one, one.size() / 2), "truncated"},
      {"no colour table", noTable, "damaged GIF file (no colour table)"},
      {"a trailer and no picture", noPicture, "damaged GIF file (no picture)"},
      {"an unknown record", oddRecord, "damaged GIF file ("},
  };
  ExpectAllRefused(refused);

  // Once the first frame is whole, it reads.
  const Bytes expected = Colours(kPalette, indices);
  // The byte cut off is the trailer; a file that lacks nothing else reads without a warning.
  const Image noTrailer = DecodeImage(Cut(one, one.size() - 1));
  EXPECT_EQ(noTrailer.rgb, expected);
  EXPECT_TRUE(noTrailer.warnings.empty());
  // Here the data of the second frame breaks off: the first picture is kept, and the loss is
  // reported as a warning, not thrown.
  const Image cutInTheSecond = DecodeImage(Cut(two, two.size() - 50));
  EXPECT_EQ(cutInTheSecond.rgb, expected);
  EXPECT_EQ(cutInTheSecond.warnings,
            std::vector<std::string>{"GIF damaged after its first frame: the rest was not read"});
  // Every cut reads or is refused, none worse.
  for (size_t size = 0; size < two.size(); size += 11) {
    // Only ImageError is let through; an exception of another type fails the test.
    try {
      DecodeImage(Cut(two, size));
    } catch (const ImageError&) {
    }
  }
}

TEST(Gif, IsNotWritten) {
  EXPECT_FALSE(CanWrite(Format::Gif));
  for (Format format :
       {Format::Png, Format::Jpeg, Format::Bmp, Format::Ppm, Format::Tiff, Format::Webp})
    EXPECT_TRUE(CanWrite(format)) << FormatName(format);
  try {
    // Must throw; getting to the line after it is the failure.
    EncodeImage(Pattern(7, 5), Format::Gif);
    ADD_FAILURE() << "encoded";
  } catch (const ImageError& error) {
    EXPECT_EQ(std::string(error.what()), "GIF files are read, not written");
  }
}

TEST(Gif, ProbeReadsUpToTheFirstFrame) {
  const Bytes gif = MakeGif(
      {.width = 300,
       .height = 200,
       .palette = kPalette,
       .comments = {"a comment before the frame"},
       .frames = {{.left = 250, .top = 10, .width = 60, .height = 2, .indices = Bytes(120, 1)}}});
  // Header, table of 8, comment of 2 + 26 + 2, descriptor of 10.
  const size_t descriptorEnd = 13 + 24 + 30 + 10;
  for (size_t size = 6; size < descriptorEnd; ++size)
    ASSERT_FALSE(detail::ProbeGif(std::span(gif).first(size))) << size;
  const auto probed = detail::ProbeGif(std::span(gif).first(descriptorEnd));
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->width, 300u);  // the screen's: the frame is cut to it
  EXPECT_EQ(probed->height, 200u);
  EXPECT_EQ(DecodeImage(gif).width, 300);
}

}  // namespace
}  // namespace quvo::image::test
