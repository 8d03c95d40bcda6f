// The baseline JPEG writer's strips, coded on several threads and joined
// into one scan: the file decodes to the pixels libjpeg's own one-call
// coding gives, holds one frame and one scan whose restart markers count
// 0 to 7 round and round, carries the metadata as the one-call writer does,
// and has the same bytes whatever the number of threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "image/jpeg_strips.h"
#include "metadata_fixtures.h"

namespace quvo::image::test {
namespace {

using Subsampling = WriteOptions::Subsampling;
using detail::jpeg::EncodeInStrips;
using detail::jpeg::kStripRows;

Image Noise(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  std::mt19937 random(11);
  for (uint8_t& byte : image.rgb) byte = static_cast<uint8_t>(random());
  return image;
}

std::pair<int, int> LumaSampling(Subsampling subsampling) {
  switch (subsampling) {
    case Subsampling::S444:
      return {1, 1};
    case Subsampling::S422:
      return {2, 1};
    case Subsampling::S420:
      return {2, 2};
  }
  return {1, 1};
}

// The file as our writer would make it with strips of `stripRows` rows;
// the writer's own strips through EncodeImage.
Bytes InStrips(const ImageView& image, WriteOptions options, int stripRows) {
  return stripRows == kStripRows ? EncodeImage(image, Format::Jpeg, options)
                                 : EncodeInStrips(image, options, stripRows);
}

// What a JPEG of one frame and one scan is made of, read from its bytes.
struct Parts {
  std::vector<std::pair<uint8_t, Bytes>> segments;  // before the scan: code, data
  int frames = 0;
  int width = 0, height = 0;
  int restartInterval = 0;
  int scans = 0;
  std::vector<uint8_t> restarts;  // the codes of the restart markers in the scan, in order
  bool endsAtEndMarker = false;   // the scan's data runs to an end marker, the file's last bytes
};

Parts PartsOf(const Bytes& jpeg) {
  Parts parts;
  EXPECT_TRUE(jpeg.size() >= 4 && jpeg[0] == 0xff && jpeg[1] == 0xd8);
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
    const uint8_t code = jpeg[at + 1];
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (at + 2 + length > jpeg.size()) break;
    const Bytes data(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
    if (code >= 0xc0 && code <= 0xc2) {
      ++parts.frames;
      parts.height = data[1] << 8 | data[2];
      parts.width = data[3] << 8 | data[4];
    } else if (code == 0xdd) {
      parts.restartInterval = data[0] << 8 | data[1];
    } else if (code == 0xda) {
      ++parts.scans;
      // Entropy-coded data: FF only before a stuffed 00 or a restart marker,
      // up to the next marker of another kind.
      for (; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] != 0xff) continue;
        const uint8_t next = jpeg[at + 1];
        if (next == 0) {
          ++at;
        } else if (next >= 0xd0 && next <= 0xd7) {
          parts.restarts.push_back(next);
          ++at;
        } else {
          break;
        }
      }
      parts.endsAtEndMarker = at + 2 == jpeg.size() && jpeg[at + 1] == 0xd9;
      continue;
    }
    parts.segments.emplace_back(code, data);
  }
  return parts;
}

// Sizes that cut MCUs at the edges, strips that divide the picture exactly
// and not, one strip and many, at every sampling, from both layouts.
TEST(JpegStrips, DecodeToThePixelsOfOneCallCoding) {
  const struct {
    const char* name;
    Image image;
    int stripRows;
  } pictures[] = {
      {"1 x 1", Pattern(1, 1), 16},
      {"13 x 7, under one strip", Pattern(13, 7), 16},
      {"29 x 16, one strip exactly", Pattern(29, 16), 16},
      {"29 x 17, a strip and a row", Pattern(29, 17), 16},
      {"37 x 53, strips and a part", Pattern(37, 53), 16},
      {"noise 61 x 80, five strips", Noise(61, 80), 16},
      {"gradient 250 x 95", Gradient(250, 95), 32},
      {"17 x 1, one row", Pattern(17, 1), kStripRows},
      {"41 x 128, the writer's strip exactly", Pattern(41, kStripRows), kStripRows},
      {"41 x 129, and a row", Pattern(41, kStripRows + 1), kStripRows},
      {"noise 33 x 3 strips less 5 rows", Noise(33, 3 * kStripRows - 5), kStripRows},
  };
  for (const auto& picture : pictures) {
    for (const Subsampling subsampling :
         {Subsampling::S444, Subsampling::S422, Subsampling::S420}) {
      const auto [lumaWidth, lumaHeight] = LumaSampling(subsampling);
      SCOPED_TRACE(std::string(picture.name) + ", luma sampled " + std::to_string(lumaWidth) +
                   " x " + std::to_string(lumaHeight));
      const Image& image = picture.image;
      const WriteOptions options{.jpegSubsampling = subsampling};
      const Bytes joined = InStrips(image, options, picture.stripRows);
      const Bytes oneCall = MakeJpeg(image.width, image.height, JpegSpace::Rgb, image.rgb,
                                     options.jpegQuality, lumaWidth, lumaHeight);
      const Image back = DecodeImage(joined);
      ASSERT_EQ(back.width, image.width);
      ASSERT_EQ(back.height, image.height);
      EXPECT_EQ(back.rgb, DecodeImage(oneCall).rgb);
      // The plug-in's rows, read in place, are the same picture.
      EXPECT_EQ(InStrips(InPluginLayout(image), options, picture.stripRows), joined);
    }
  }
}

TEST(JpegStrips, TheBytesDoNotDependOnTheThreads) {
  const struct {
    const char* name;
    Image image;
    int stripRows;
  } pictures[] = {
      {"the writer's strips", Noise(70, 5 * kStripRows + 3), kStripRows},
      {"strips of 16 rows", Noise(45, 301), 16},
  };
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.name);
    const Bytes alone = InStrips(picture.image, {.threads = 1}, picture.stripRows);
    for (const unsigned threads : {2u, 8u, 0u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_EQ(InStrips(picture.image, {.threads = threads}, picture.stripRows), alone);
    }
  }
}

// One frame of the whole picture, one scan, a restart interval of one row
// of MCUs and a marker between every two rows, numbered 0 to 7 over and
// over across the strips' seams; then the end marker and nothing else.
TEST(JpegStrips, OneScanWithRestartMarkersCountingRound) {
  const struct {
    Subsampling subsampling;
    int width, height, stripRows;
  } cases[] = {
      {Subsampling::S444, 53, 150, 16},  // 2 MCU rows a strip: markers shifted at each seam
      {Subsampling::S420, 53, 150, 16},  // 1 MCU row a strip: every marker at a seam
      {Subsampling::S422, 53, 150, 48},
      {Subsampling::S444, 20, 2 * kStripRows + 9, kStripRows},
      {Subsampling::S420, 20, 2 * kStripRows + 9, kStripRows},
  };
  for (const auto& c : cases) {
    const auto [lumaWidth, lumaHeight] = LumaSampling(c.subsampling);
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " in strips of " +
                 std::to_string(c.stripRows) + ", luma " + std::to_string(lumaWidth) + " x " +
                 std::to_string(lumaHeight));
    const Parts parts = PartsOf(
        InStrips(Pattern(c.width, c.height), {.jpegSubsampling = c.subsampling}, c.stripRows));
    EXPECT_EQ(parts.frames, 1);
    EXPECT_EQ(parts.width, c.width);
    EXPECT_EQ(parts.height, c.height);
    EXPECT_EQ(parts.scans, 1);
    EXPECT_TRUE(parts.endsAtEndMarker);
    const int mcuWidth = 8 * lumaWidth, mcuHeight = 8 * lumaHeight;
    EXPECT_EQ(parts.restartInterval, (c.width + mcuWidth - 1) / mcuWidth);
    const int mcuRows = (c.height + mcuHeight - 1) / mcuHeight;
    ASSERT_EQ(parts.restarts.size(), static_cast<size_t>(mcuRows - 1));
    for (size_t k = 0; k < parts.restarts.size(); ++k)
      ASSERT_EQ(parts.restarts[k], 0xd0 + k % 8) << "marker " << k;
    int jfif = 0;
    for (const auto& [code, data] : parts.segments) jfif += code == 0xe0;
    EXPECT_EQ(jfif, 1);
  }
}

// The first strip's headers carry the metadata: the same segments, in the
// same order, as the writer of one call writes (optimised coding takes it).
TEST(JpegStrips, MetadataAsTheOneCallWriterWritesIt) {
  Image image = Gradient(90, 3 * kStripRows + 1);
  Metadata& metadata = image.metadata;
  metadata.icc = MakeIccProfile("strips");
  metadata.exif = MakeExif({});
  metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  metadata.iptc = {0x1c, 0x02, 0x78, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
  metadata.comments = {"first", std::string(70'000, 'c')};
  metadata.resolution = Resolution{.x = 72, .y = 144, .unit = Resolution::Unit::Centimetre};

  const auto metadataSegments = [](const Bytes& jpeg) {
    std::vector<std::pair<uint8_t, Bytes>> found;
    for (const auto& segment : PartsOf(jpeg).segments)
      if ((segment.first >= 0xe0 && segment.first <= 0xef) || segment.first == 0xfe)
        found.push_back(segment);
    return found;
  };
  const Bytes joined = EncodeImage(image, Format::Jpeg);
  const Bytes oneCall = EncodeImage(image, Format::Jpeg, {.jpegOptimize = true});
  const auto segments = metadataSegments(joined);
  EXPECT_EQ(segments, metadataSegments(oneCall));
  EXPECT_EQ(segments.size(), 8u);  // JFIF, EXIF, XMP, IPTC, a comment over two, ICC
  const Image back = DecodeImage(joined);
  EXPECT_EQ(back.metadata, DecodeImage(oneCall).metadata);
  EXPECT_EQ(back.metadata.icc, metadata.icc);
  EXPECT_TRUE(back.warnings.empty());
}

// A byte of entropy-coded data after a stuffed FF 00 is data, whatever its
// value; only FF D0 to FF D7 are markers.
TEST(JpegStrips, RestartsShiftedRoundAndStuffedBytesLeft) {
  const Bytes data = {0x12, 0xff, 0x00, 0xd3, 0xff, 0xd7, 0x45, 0xff, 0xd0, 0xff, 0x00, 0xff, 0xd5};
  const struct {
    unsigned shift;
    Bytes expected;
  } cases[] = {
      {3, {0x12, 0xff, 0x00, 0xd3, 0xff, 0xd2, 0x45, 0xff, 0xd3, 0xff, 0x00, 0xff, 0xd0}},
      {8, data},
      {13, {0x12, 0xff, 0x00, 0xd3, 0xff, 0xd4, 0x45, 0xff, 0xd5, 0xff, 0x00, 0xff, 0xd2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("shift " + std::to_string(c.shift));
    Bytes shifted = data;
    detail::jpeg::ShiftRestarts(shifted, c.shift);
    EXPECT_EQ(shifted, c.expected);
  }
}

}  // namespace
}  // namespace quvo::image::test
