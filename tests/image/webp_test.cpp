// WebP: lossless and lossy files that libwebp itself writes, with and
// without alpha, and an animation's first frame; what the library writes,
// lossless by default and lossy at a quality; the ICC profile, EXIF and XMP
// through a round trip; damaged and truncated files refused by name.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <fstream>

#include "fixtures.h"
#include "image/codecs.h"
#include "sanitized.h"

namespace quvo::image::test {
namespace {

// Interleaves the separate colour and alpha planes into the R, G, B, A byte order that libwebp's
// RGBA calls take. The loop runs over the alpha plane, so an image without alpha gives empty
// Bytes; callers test alpha.empty() first. For pixel 2 it copies rgb bytes 6 to 8 and then
// alpha[2].
Bytes Rgba(const Image& image) {
  Bytes rgba;
  for (size_t i = 0; i < image.alpha.size(); ++i) {
    rgba.insert(rgba.end(), image.rgb.begin() + static_cast<ptrdiff_t>(i * 3),
                image.rgb.begin() + static_cast<ptrdiff_t>(i * 3 + 3));
    rgba.push_back(image.alpha[i]);
  }
  return rgba;
}

// Takes ownership of a buffer libwebp allocated: the bytes are copied out, then the buffer goes
// back through WebPFree, so the pointer is dead for the caller afterwards. A failed encode, size 0
// with a null pointer, gives empty Bytes.
Bytes Take(uint8_t* output, size_t size) {
  Bytes bytes(output, output + size);
  WebPFree(output);
  return bytes;
}

// libwebp's own simple encoders.
Bytes Lossless(const Image& image) {
  uint8_t* output = nullptr;
  // The stride is in bytes per row: width * 3 for RGB, width * 4 for RGBA. The temporary that Rgba
  // returns lives until the end of this whole expression, so its data() stays valid while the
  // encoder reads it.
  const size_t size = image.alpha.empty()
                          ? WebPEncodeLosslessRGB(image.rgb.data(), image.width, image.height,
                                                  image.width * 3, &output)
                          : WebPEncodeLosslessRGBA(Rgba(image).data(), image.width, image.height,
                                                   image.width * 4, &output);
  return Take(output, size);
}

// The quality is libwebp's own float scale from 0 to 100, where higher keeps more detail.
Bytes Lossy(const Image& image, float quality) {
  uint8_t* output = nullptr;
  const size_t size = image.alpha.empty()
                          ? WebPEncodeRGB(image.rgb.data(), image.width, image.height,
                                          image.width * 3, quality, &output)
                          : WebPEncodeRGBA(Rgba(image).data(), image.width, image.height,
                                           image.width * 4, quality, &output);
  return Take(output, size);
}

// The colour of opaque pixels only: libwebp's simple lossless encoder may
// change what is under transparent ones.
double OpaqueError(const Image& a, const Image& b) {
  // The mean absolute difference per colour channel. The first image alone decides which pixels
  // count, and the second must be at least as large, since both are read at the same index. One
  // counted pixel with differences 3, 0 and 0 gives 3 / 3 = 1.
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.rgb.size() / 3; ++i) {
    // Only alpha 0 is skipped: a pixel with alpha 1 counts in full, and so does each pixel of an
    // image without an alpha plane.
    if (!a.alpha.empty() && a.alpha[i] == 0) continue;
    for (int c = 0; c < 3; ++c) sum += std::abs(a.rgb[i * 3 + c] - b.rgb[i * 3 + c]);
    count += 3;
  }
  return sum / static_cast<double>(count);
}

TEST(Webp, FilesLibwebpWritesRead) {
  const Image flat = Gradient(40, 30);
  const Image busy = Pattern(40, 30);
  // Smooth colour with the alpha of the busy picture. Both are 40 × 30, so the planes line up
  // index by index.
  Image withAlpha = Gradient(40, 30);
  withAlpha.alpha = Pattern(40, 30, true).alpha;
  const struct {
    const char* name;
    Bytes file;
    // A reference, so the pictures must be locals that outlive the table.
    const Image& picture;
    double error;  // the most mean error allowed
  } cases[] = {
      {"lossless", Lossless(busy), busy, 0},
      {"lossless with alpha", Lossless(withAlpha), withAlpha, 0},
      {"lossy", Lossy(flat, 90), flat, 3},
      {"lossy with alpha", Lossy(withAlpha, 90), withAlpha, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(c.file);
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.height, 30);
    // Alpha is lossless in lossy files too.
    EXPECT_EQ(image.alpha, c.picture.alpha);
    // A mean error is never below 0, so "less than 0" could not pass; a limit of 0 therefore means
    // an exact match.
    if (c.error == 0)
      EXPECT_EQ(OpaqueError(c.picture, image), 0);
    else
      EXPECT_LT(OpaqueError(c.picture, image), c.error);
  }
}

TEST(Webp, WrittenLosslessByDefaultKeepingColourUnderTransparency) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    const Image picture = Pattern(23, 17, alpha);
    // No options are given, which is what makes this the default the test is about.
    const Bytes webp = EncodeImage(picture, Format::Webp);
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
    // WebPGetFeatures gives 1 for lossy and 2 for lossless data.
    EXPECT_EQ(features.format, 2);  // lossless
    EXPECT_EQ(features.has_alpha, alpha);
    const Image back = DecodeImage(webp);
    // Compares the whole colour plane, pixels with alpha 0 included, where OpaqueError would pass
    // over them.
    EXPECT_EQ(back.rgb, picture.rgb);
    EXPECT_EQ(back.alpha, picture.alpha);
  }
}

TEST(Webp, QualityWritesLossyAndTradesSizeForError) {
  const Image picture = Pattern(64, 48);
  // Start values that the first round must beat: its size has to be above 0 and its error below
  // 1e9.
  size_t lastSize = 0;
  double lastError = 1e9;
  // The order matters: each round is compared with the one before, so the qualities must rise. The
  // first and last are the ends of the accepted range.
  for (int quality : {1, 30, 75, 100}) {
    SCOPED_TRACE(quality);
    const Bytes webp = EncodeImage(picture, Format::Webp, {.webpQuality = quality});
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.format, 1);  // lossy
    const double error = MeanError(picture, DecodeImage(webp));
    EXPECT_GT(webp.size(), lastSize);
    EXPECT_LT(error, lastError);
    lastSize = webp.size();
    lastError = error;
  }
  // Alpha stays exact.
  const Image withAlpha = Pattern(64, 48, true);
  EXPECT_EQ(DecodeImage(EncodeImage(withAlpha, Format::Webp, {.webpQuality = 50})).alpha,
            withAlpha.alpha);
  // One step outside each end of the range.
  for (int quality : {0, 101}) {
    SCOPED_TRACE(quality);
    try {
      EncodeImage(picture, Format::Webp, {.webpQuality = quality});
      // Reached only if no exception was thrown, so an encoder that accepts the value fails the
      // test.
      ADD_FAILURE() << "encoded";
    } catch (const ImageError& error) {
      EXPECT_EQ(std::string(error.what()),
                "WebP quality " + std::to_string(quality) + " is not between 1 and 100");
    }
  }
}

// Lets a unique_ptr release the mux on each way out, the early return in Chunk included.
struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// Returns the content of the named chunk, or empty Bytes when the file cannot be parsed or has no
// such chunk, so a missing chunk and an empty one look alike.
Bytes Chunk(const Bytes& webp, const char* fourcc) {
  const WebPData data{webp.data(), webp.size()};
  // The 0 means the mux refers to the file's bytes and does not copy them, so webp must outlive
  // it. What WebPMuxGetChunk hands out is borrowed too, hence the copy that is returned.
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&data, 0));
  WebPData chunk;
  if (!mux || WebPMuxGetChunk(mux.get(), fourcc, &chunk) != WEBP_MUX_OK) return {};
  return Bytes(chunk.bytes, chunk.bytes + chunk.size);
}

Bytes WithChunk(const Bytes& webp, const char* fourcc, const Bytes& content) {
  const WebPData data{webp.data(), webp.size()};
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&data, 0));
  const WebPData chunk{content.data(), content.size()};
  // The 1 makes the mux copy the content, and also replaces a chunk of that name if there is one.
  EXPECT_EQ(WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1), WEBP_MUX_OK);
  WebPData out;
  EXPECT_EQ(WebPMuxAssemble(mux.get(), &out), WEBP_MUX_OK);
  Bytes bytes(out.bytes, out.bytes + out.size);
  // WebPMuxAssemble allocates its output, so it is released here, after the bytes were copied out.
  WebPDataClear(&out);
  return bytes;
}

const Bytes kExif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3,
                     0,   1,   0,  0, 0, 1, 0, 0, 0, 0, 0,    0, 0};

TEST(Webp, ProfileExifAndXmpComeBack) {
  // The empty optional leaves the lossless default and 80 asks for lossy; the trace below tests
  // whether a value is there, not what it is.
  for (const std::optional<int> quality : {std::optional<int>(), std::optional<int>(80)}) {
    SCOPED_TRACE(quality ? "lossy" : "lossless");
    Image picture = Pattern(9, 7, true);
    // Filler that wraps at 8 bits: i = 86 gives 258, stored as 2. Being 500 bytes long, it makes a
    // lost or shortened tail show.
    for (int i = 0; i < 500; ++i) picture.metadata.icc.push_back(static_cast<uint8_t>(i * 3));
    picture.metadata.exif = kExif;
    picture.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    const Bytes webp = EncodeImage(picture, Format::Webp, {.webpQuality = quality});
    // In the chunks libwebp reads.
    EXPECT_EQ(Chunk(webp, "ICCP"), picture.metadata.icc);
    EXPECT_EQ(Chunk(webp, "EXIF"), picture.metadata.exif);
    // Chunk names are four characters, so this one ends in a space.
    EXPECT_EQ(Chunk(webp, "XMP "), Bytes(picture.metadata.xmp.begin(), picture.metadata.xmp.end()));
    const Image back = DecodeImage(webp);
    EXPECT_EQ(back.metadata, picture.metadata);
    EXPECT_EQ(back.alpha, picture.alpha);
    EXPECT_TRUE(back.warnings.empty());
  }
  // Some writers put JPEG's "Exif\0\0" before the block.
  Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
  prefixed.insert(prefixed.end(), kExif.begin(), kExif.end());
  // The expected value is the block without the six bytes in front, so the decoder has to drop
  // them.
  EXPECT_EQ(DecodeImage(WithChunk(Lossless(Pattern(4, 4)), "EXIF", prefixed)).metadata.exif, kExif);
}

// An animation of its frames on a 12 × 10 canvas, lossless.
Bytes Animation(const std::vector<Image>& frames) {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(12, 10, &options);
  EXPECT_TRUE(encoder);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  // Without this the lossless encoder may change the colour under fully transparent pixels.
  config.exact = 1;
  int timestamp = 0;
  for (const Image& frame : frames) {
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    // Must be set before the import, which would otherwise convert the pixels to YUV and lose
    // exactness.
    picture.use_argb = 1;
    picture.width = 12;
    picture.height = 10;
    const Bytes rgba = frame.alpha.empty() ? Bytes() : Rgba(frame);
    // The strides are those of a 12 pixel row: 36 bytes of RGB or 48 of RGBA. Each frame must
    // therefore be 12 × 10.
    EXPECT_TRUE(frame.alpha.empty() ? WebPPictureImportRGB(&picture, frame.rgb.data(), 36)
                                    : WebPPictureImportRGBA(&picture, rgba.data(), 48));
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A null frame closes the animation, and its timestamp ends the last frame: two frames start at
  // 0 and 100 ms and the second ends at 200.
  EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  const Bytes webp(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return webp;
}

TEST(Webp, AnimationShowsItsFirstFrame) {
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    const Image first = Pattern(12, 10, alpha);
    const Bytes webp = Animation({first, Gradient(12, 10)});
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
    ASSERT_TRUE(features.has_animation);
    const Image image = DecodeImage(webp);
    ASSERT_EQ(image.width, 12);
    ASSERT_EQ(image.height, 10);
    EXPECT_EQ(image.alpha, first.alpha);
    EXPECT_EQ(OpaqueError(first, image), 0);
    EXPECT_EQ(image.warnings,
              std::vector<std::string>{"WebP animation of 2 frames: the first one read"});
  }
}

struct Placed {
  Bytes webp;  // a still picture
  int x = 0;   // even, as WebP places frames
  int y = 0;
};

// An animation put together frame by frame with libwebp's muxer, each frame
// where it is placed on a canvas of the size given.
Bytes MuxedAnimation(int width, int height, const std::vector<Placed>& frames) {
  WebPMux* mux = WebPMuxNew();
  EXPECT_TRUE(mux);
  for (const Placed& frame : frames) {
    WebPMuxFrameInfo info{};
    info.bitstream = {frame.webp.data(), frame.webp.size()};
    info.x_offset = frame.x;
    info.y_offset = frame.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
  }
  const WebPMuxAnimParams params{.bgcolor = 0xffffffff, .loop_count = 0};
  EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
  EXPECT_EQ(WebPMuxSetCanvasSize(mux, width, height), WEBP_MUX_OK);
  WebPData data;
  WebPDataInit(&data);
  EXPECT_EQ(WebPMuxAssemble(mux, &data), WEBP_MUX_OK);
  const Bytes webp(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPMuxDelete(mux);
  return webp;
}

// A first frame smaller than its canvas is its own pixels in its place,
// the canvas transparent around it, whether the frame has alpha or not.
TEST(Webp, AFirstFrameSmallerThanItsCanvasIsPlacedOnIt) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    const Image frame = Pattern(3, 2, alpha);
    const Bytes webp =
        MuxedAnimation(7, 5, {{Lossless(frame), 2, 2}, {Lossless(Gradient(7, 5)), 0, 0}});
    const Image image = DecodeImage(webp);
    ASSERT_EQ(image.width, 7);
    ASSERT_EQ(image.height, 5);
    Bytes rgb(7 * 5 * 3, 0), opacity(7 * 5, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const size_t at = static_cast<size_t>((2 + y) * 7 + 2 + x),
                     from = static_cast<size_t>(y * 3 + x);
        opacity[at] = alpha ? frame.alpha[from] : 255;
        // libwebp's simple encoder may change what is under transparent pixels.
        if (opacity[at] != 0)
          std::memcpy(&rgb[at * 3], &frame.rgb[from * 3], 3);
        else
          std::memcpy(&rgb[at * 3], &image.rgb[at * 3], 3);
      }
    EXPECT_EQ(image.rgb, rgb);
    EXPECT_EQ(image.alpha, opacity);
  }
}

// The address space this process has mapped, in bytes.
size_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A small first frame on a large canvas costs the picture's memory and
// little more: no canvas of libwebp's own (two of 4 bytes a pixel, which
// once made a 10 000² canvas take over a gigabyte). Read in a child whose
// address space leaves room for the picture (4 bytes a pixel) and 40 MB.
TEST(Webp, AFirstFrameOnALargeCanvasTakesThePicturesMemoryAlone) {
  if (quvo::test::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory fills the address space";
  const int side = 4000;
  const Bytes webp = MuxedAnimation(
      side, side, {{Lossless(Pattern(16, 16)), 100, 200}, {Lossless(Pattern(16, 16)), 0, 0}});
  const size_t picture = size_t{side} * side * 4;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t room = MappedBytes() + picture + (40u << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    try {
      const Image image = DecodeImage(webp, {.maxPixels = uint64_t{side} * side});
      _exit(image.width == side && image.alpha.size() == size_t{side} * side &&
                    image.alpha[200 * side + 100] == 255 && image.alpha[0] == 0
                ? 0
                : 1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read wrong, 2: refused (out of memory)";
}

// libwebp's statuses for an animation, and what they cost: damage in the
// first frame refuses the file; after it, the first frame reads with a
// warning.
TEST(Webp, AnimationDamageRefusesOrWarns) {
  const Image first = Pattern(12, 10);
  const Bytes webp = Animation({first, Gradient(12, 10), Pattern(12, 10, true)});
  Image whole = DecodeImage(webp);
  ASSERT_EQ(whole.warnings.size(), 1u);
  // Where the second frame's chunk starts.
  size_t second = 0;
  for (size_t at = 12, seen = 0; at + 8 <= webp.size();) {
    const size_t size = webp[at + 4] | webp[at + 5] << 8 | webp[at + 6] << 16 | webp[at + 7] << 24;
    if (std::memcmp(&webp[at], "ANMF", 4) == 0 && ++seen == 2) {
      second = at;
      break;
    }
    at += 8 + size + (size & 1);
  }
  ASSERT_GT(second, 0u);
  Bytes scrambledFirst = webp;
  for (size_t i = 60; i < second - 8; i += 3) scrambledFirst[i] ^= 0x5a;
  ExpectDamageOutcomes({
      {"cut in the first frame", Cut(webp, second - 20), "truncated"},
      {"the first frame's data scrambled", scrambledFirst, "damaged WebP file"},
      {"cut in the second frame", Cut(webp, second + 40), "",
       "WebP damaged after its first frame: the rest was not read", &whole},
      {"cut after the first frame", Cut(webp, second), "",
       "WebP damaged after its first frame: the rest was not read", &whole},
  });
}

TEST(Webp, DamagedAndTruncatedAreRefusedByName) {
  const Bytes lossy = Lossy(Pattern(40, 30), 80);
  const Bytes lossless = Lossless(Pattern(40, 30, true));
  // Lossy data has no check: only its frame header can be seen to be wrong.
  Bytes badLossy = lossy;
  // In a simple file the RIFF header takes 12 bytes, the chunk header 8 and the frame tag 3, which
  // puts the start code at 23. The assertion stops the test if the layout differs.
  ASSERT_EQ(badLossy[23], 0x9d);  // the key frame's start code
  badLossy[23] = 0x9e;
  Bytes badLossless = lossless;
  // Starting at 30 leaves the container and the lossless header, which ends at byte 24, as they
  // were; only the coded data is damaged.
  for (size_t i = 30; i < badLossless.size(); i += 3) badLossless[i] ^= 0x5a;
  Bytes badSignature = lossless;
  // Offset 20 is the first byte of the chunk's content, after 12 bytes of RIFF header and 8 of
  // chunk header.
  badSignature[20] ^= 0xff;  // VP8L's signature byte
  // The last case is a sound file: 40 × 30 is 1200 pixels, one more than the limit of 1199 it is
  // given.
  const std::vector<BadInput> cases = {
      {"RIFF header only", Cut(lossy, 12), "truncated"},
      {"lossy, cut in half", Cut(lossy, lossy.size() / 2), "truncated"},
      {"lossless, cut in half", Cut(lossless, lossless.size() / 2), "truncated"},
      {"lossy start code wrong", badLossy, "damaged WebP file"},
      {"lossless data scrambled", badLossless, "damaged WebP file"},
      {"lossless signature wrong", badSignature, "damaged WebP file"},
      {"over a lowered limit", lossy, "40 \u00d7 30 pixels is more than --max-pixels allows (1199)",
       1199},
  };
  ExpectAllRefused(cases);
  // Every cut is refused, none worse.
  for (const Bytes* file : {&lossy, &lossless})
    for (size_t size = 12; size < file->size(); size += 5)
      EXPECT_THROW(DecodeImage(Cut(*file, size)), ImageError) << size;
}

TEST(Webp, ProbeGivesTheSizeFromTheFirstChunk) {
  // Three layouts with the size in different places: a plain lossy file, a plain lossless one, and
  // lossy with alpha, which needs the extended header.
  for (const Bytes& webp :
       {Lossy(Pattern(300, 200), 50), Lossless(Pattern(300, 200)),
        EncodeImage(Pattern(300, 200, true), Format::Webp, {.webpQuality = 50})}) {
    // These stop after the RIFF header, after the chunk's name and after the chunk's length. The
    // size comes later in each layout, so there is nothing to report yet.
    for (size_t size : {size_t{12}, size_t{16}, size_t{20}})
      EXPECT_FALSE(detail::ProbeWebp(std::span(webp).first(size))) << size;
    // Forty bytes are enough for each layout: the size lies in bytes 21 to 24 of a lossless file,
    // 26 to 29 of a lossy one and 24 to 29 of an extended one.
    const auto probed = detail::ProbeWebp(std::span(webp).first(40));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, 300u);
    EXPECT_EQ(probed->height, 200u);
  }
}

}  // namespace
}  // namespace quvo::image::test
