// Progress, for every format and every way its codec goes over the rows,
// reading and writing: the callback hears the part done rise as the rows
// go, 1 last and only once the picture is whole, no more often for a tall
// picture than a short one; a read that fails never hears 1; and a callback
// that throws, even from inside a C library, is not called again and
// changes nothing; one that throws Stopped stops the work, which throws
// Stopped on and, writing a file, leaves the file as it was.
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "gif_fixtures.h"
#include "image/codecs.h"
#include "tiff_fixtures.h"

namespace quvo::image::test {
namespace {

using quvo::test::TempFolder;
using quvo::test::WriteBytes;

constexpr int kWidth = 96;
constexpr int kHeight = 320;

// What a callback heard, in order.
struct Heard {
  std::vector<double> parts;
  ProgressCallback Callback() {
    return [this](double done) { parts.push_back(done); };
  }
};

// Rising (never falling) from 0 to 1, with 1 once and last, and steps all
// along: the rows were told as they went, not only the end, and no stretch
// of half the work or more (a phase of the codec's) went untold.
::testing::AssertionResult RoseToOne(const std::vector<double>& parts) {
  if (parts.size() < 3)
    return ::testing::AssertionFailure()
           << "called " << parts.size() << " times: no progress while it worked";
  for (size_t i = 0; i < parts.size(); ++i) {
    const double part = parts[i];
    if (!(part >= 0 && part <= 1))
      return ::testing::AssertionFailure() << "call " << i << " told " << part;
    if (i > 0 && part < parts[i - 1])
      return ::testing::AssertionFailure()
             << "call " << i << " told " << part << " after " << parts[i - 1];
    if ((part == 1) != (i + 1 == parts.size()))
      return ::testing::AssertionFailure()
             << "call " << i << " of " << parts.size() << " told " << part;
    const double before = i > 0 ? parts[i - 1] : 0;
    if (part - before >= 0.5)
      return ::testing::AssertionFailure()
             << "call " << i << " leapt from " << before << " to " << part;
  }
  return ::testing::AssertionSuccess();
}

Bytes Written(const Image& image, Format format, WriteOptions options = {}) {
  return EncodeImage(image, format, options);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes InterlacedPng(const Image& image) {
  PngFields fields{.width = static_cast<uint32_t>(image.width),
                   .height = static_cast<uint32_t>(image.height),
                   .colourType = PNG_COLOR_TYPE_RGB,
                   .interlaced = true};
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y)
    fields.rows.emplace_back(image.rgb.begin() + static_cast<ptrdiff_t>(y * stride),
                             image.rgb.begin() + static_cast<ptrdiff_t>((y + 1) * stride));
  return MakePng(fields);
}

// Each row one run of its own palette index, then the row's end; the
// palette is the header's padding.
Bytes Rle8Bmp(int width, int height) {
  Bytes runs;
  for (int y = 0; y < height; ++y)
    runs.insert(runs.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(y), 0, 0});
  runs.insert(runs.end(), {0, 1});
  return MakeBmp({.width = width,
                  .height = height,
                  .bitsPerPixel = 8,
                  .compression = 1,
                  .gap = 256 * 4,
                  .pixels = runs});
}

Bytes PlainPpm(const Image& image) {
  std::string text =
      "P3\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  for (const uint8_t sample : image.rgb) text += std::to_string(sample) + "\n";
  return Text(text);
}

Bytes Pam(const Image& image) {
  Bytes pam =
      Text("P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  for (size_t i = 0; i < image.alpha.size(); ++i) {
    pam.insert(pam.end(), image.rgb.begin() + static_cast<ptrdiff_t>(i * 3),
               image.rgb.begin() + static_cast<ptrdiff_t>(i * 3 + 3));
    pam.push_back(image.alpha[i]);
  }
  return pam;
}

Bytes RawPbm(int width, int height) {
  Bytes pbm = Text("P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n");
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < (width + 7) / 8; ++x) pbm.push_back(static_cast<uint8_t>(x * 29 + y));
  return pbm;
}

Bytes Tiff(const Image& image, TiffFields fields) {
  fields.width = static_cast<uint32_t>(image.width);
  fields.height = static_cast<uint32_t>(image.height);
  if (fields.separate) {
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < image.rgb.size() / 3; ++i) fields.data.push_back(image.rgb[i * 3 + c]);
  } else {
    fields.data = image.rgb;
  }
  if (fields.bits == 16) fields.data = Doubled(fields.data);
  return MakeTiff(fields);
}

Bytes Gif(int width, int height, bool interlaced) {
  Bytes indices;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) indices.push_back(static_cast<uint8_t>((x + 3 * y) % 4));
  return MakeGif(
      {.width = width,
       .height = height,
       .palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
       .frames = {
           {.width = width, .height = height, .indices = indices, .interlaced = interlaced}}});
}

// A case's name as GoogleTest takes it: letters and digits.
template <typename Info>
std::string CaseName(const Info& info) {
  std::string name;
  for (const char c : std::string(info.param.name))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

struct ReadCase {
  const char* name;
  std::function<Bytes()> file;
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// Every loop over rows a decoder has.
std::vector<ReadCase> ReadCases() {
  const Image picture = Pattern(kWidth, kHeight);
  const Image withAlpha = Pattern(kWidth, kHeight, true);
  WriteOptions progressive;
  progressive.jpegProgressive = true;
  WriteOptions lossy;
  lossy.webpQuality = 80;
  return {
      {"PNG", [=] { return Written(picture, Format::Png); }},
      {"PNG with alpha", [=] { return Written(withAlpha, Format::Png); }},
      {"PNG interlaced", [=] { return InterlacedPng(picture); }},
      {"JPEG", [=] { return Written(picture, Format::Jpeg); }},
      {"JPEG progressive", [=] { return Written(picture, Format::Jpeg, progressive); }},
      {"BMP", [=] { return Written(picture, Format::Bmp); }},
      {"BMP RLE8", [] { return Rle8Bmp(kWidth, kHeight); }},
      {"PPM", [=] { return Written(picture, Format::Ppm); }},
      {"PPM plain", [=] { return PlainPpm(picture); }},
      {"PAM", [=] { return Pam(withAlpha); }},
      {"PBM", [] { return RawPbm(kWidth, kHeight); }},
      {"TIFF", [=] { return Written(picture, Format::Tiff); }},
      {"TIFF tiled", [=] { return Tiff(picture, {.tileSize = 32}); }},
      {"TIFF planes", [=] { return Tiff(picture, {.separate = true, .rowsPerStrip = 16}); }},
      // Large enough to be decoded on every core.
      {"TIFF LZW, a megapixel",
       [] {
         return Tiff(Pattern(1024, 1024), {.compression = COMPRESSION_LZW, .rowsPerStrip = 8});
       }},
      {"TIFF L*a*b*",
       [=] { return Tiff(picture, {.photometric = PHOTOMETRIC_CIELAB, .rowsPerStrip = 8}); }},
      // Only libtiff's RGBA reader knows 16-bit L*a*b*.
      {"TIFF L*a*b*, 16-bit",
       [=] {
         return Tiff(picture, {.bits = 16, .photometric = PHOTOMETRIC_CIELAB, .rowsPerStrip = 8});
       }},
      {"WebP lossless", [=] { return Written(picture, Format::Webp); }},
      {"WebP lossy", [=] { return Written(picture, Format::Webp, lossy); }},
      {"GIF", [] { return Gif(kWidth, kHeight, false); }},
      {"GIF interlaced", [] { return Gif(kWidth, kHeight, true); }},
  };
}

class ReadProgress : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadProgress, RisesToOneAsTheRowsAreDecoded) {
  const Bytes file = GetParam().file();
  ASSERT_FALSE(file.empty());
  Heard heard;
  const Image image = DecodeImage(file, {.progress = heard.Callback()});
  EXPECT_TRUE(RoseToOne(heard.parts));
  EXPECT_EQ(image.rgb, DecodeImage(file).rgb);
}

TEST_P(ReadProgress, FromAFileRisesToOneThroughTheReadingAndTheDecoding) {
  const TempFolder folder("quvo-progress-test");
  const std::filesystem::path path = folder / "picture";
  WriteBytes(path, GetParam().file());
  Heard heard;
  ReadImage(path, {.progress = heard.Callback()});
  EXPECT_TRUE(RoseToOne(heard.parts));
}

TEST_P(ReadProgress, NeverReachesOneForAFileCutShort) {
  Bytes file = GetParam().file();
  file.resize(file.size() / 2);
  Heard heard;
  EXPECT_THROW(DecodeImage(file, {.progress = heard.Callback()}), ImageError);
  for (const double part : heard.parts) EXPECT_LT(part, 1);
}

TEST_P(ReadProgress, ACallbackThatThrowsIsNotCalledAgainAndSpoilsNothing) {
  const Bytes file = GetParam().file();
  int calls = 0;
  const ProgressCallback throwing = [&calls](double) {
    ++calls;
    throw std::runtime_error("the display is gone");
  };
  const Image image = DecodeImage(file, {.progress = throwing});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(image.rgb, DecodeImage(file).rgb);
  EXPECT_EQ(image.alpha, DecodeImage(file).alpha);
}

// Asks to stop once the work is `at` done (an open's Cancel), and counts
// what it heard after.
struct Stopper {
  double at;
  int calls = 0;
  int afterStop = 0;
  bool asked = false;
  ProgressCallback Callback() {
    return [this](double done) {
      ++calls;
      if (asked) ++afterStop;
      if (done >= at) {
        asked = true;
        throw Stopped();
      }
    };
  }
};

// The first report, and one in the middle of the decoding, where the
// JPEG's and WebP's libraries are inside their own loops.
constexpr double kStopPoints[] = {0, 0.3};

TEST_P(ReadProgress, StopsWhenTheCallbackAsks) {
  const Bytes file = GetParam().file();
  for (const double at : kStopPoints) {
    SCOPED_TRACE(at);
    Stopper stopper{at};
    EXPECT_THROW(DecodeImage(file, {.progress = stopper.Callback()}), Stopped);
    EXPECT_TRUE(stopper.asked);
    EXPECT_EQ(stopper.afterStop, 0);
  }
}

TEST_P(ReadProgress, FromAFileStopsWhenTheCallbackAsks) {
  const TempFolder folder("quvo-progress-test");
  const std::filesystem::path path = folder / "picture";
  const Bytes file = GetParam().file();
  WriteBytes(path, file);
  // While the bytes are read, and while they are decoded.
  for (const double at : {0.0, 0.5}) {
    SCOPED_TRACE(at);
    Stopper stopper{at};
    EXPECT_THROW(ReadImage(path, {.progress = stopper.Callback()}), Stopped);
    EXPECT_EQ(stopper.afterStop, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadProgress, ::testing::ValuesIn(ReadCases()),
                         CaseName<::testing::TestParamInfo<ReadCase>>);

struct WriteCase {
  const char* name;
  Format format;
  bool alpha = false;
  WriteOptions options = {};
};
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

// Every encoder, and libjpeg's and libwebp's ways of going over the picture.
const WriteCase kWriteCases[] = {
    {"PNG", Format::Png},
    {"PNG with alpha", Format::Png, true},
    {"JPEG", Format::Jpeg},
    {"JPEG progressive", Format::Jpeg, false, {.jpegProgressive = true}},
    {"JPEG optimised", Format::Jpeg, false, {.jpegOptimize = true}},
    {"BMP", Format::Bmp},
    {"PPM", Format::Ppm},
    {"TIFF", Format::Tiff},
    {"TIFF with alpha", Format::Tiff, true},
    {"WebP lossless", Format::Webp, true},
    {"WebP lossy", Format::Webp, false, {.webpQuality = 80}},
};

class WriteProgress : public ::testing::TestWithParam<WriteCase> {
 protected:
  // PNG is compressed on every core in bands of rows, some 256 KiB each,
  // and tells its progress band by band: its picture spans several.
  static constexpr bool kBanded(Format f) { return f == Format::Png; }
  Image picture_ = Pattern(kBanded(GetParam().format) ? 512 : kWidth,
                           kBanded(GetParam().format) ? 640 : kHeight, GetParam().alpha);
};

TEST_P(WriteProgress, RisesToOneAsTheRowsAreEncoded) {
  Heard heard;
  WriteOptions options = GetParam().options;
  options.progress = heard.Callback();
  const Bytes bytes = EncodeImage(picture_, GetParam().format, options);
  EXPECT_TRUE(RoseToOne(heard.parts));
  EXPECT_EQ(bytes, EncodeImage(picture_, GetParam().format, GetParam().options));
}

TEST_P(WriteProgress, ACallbackThatThrowsIsNotCalledAgainAndSpoilsNothing) {
  int calls = 0;
  WriteOptions options = GetParam().options;
  options.progress = [&calls](double) {
    ++calls;
    throw std::runtime_error("the display is gone");
  };
  const Bytes bytes = EncodeImage(picture_, GetParam().format, options);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bytes, EncodeImage(picture_, GetParam().format, GetParam().options));
}

TEST_P(WriteProgress, StopsWhenTheCallbackAsks) {
  for (const double at : kStopPoints) {
    SCOPED_TRACE(at);
    Stopper stopper{at};
    WriteOptions options = GetParam().options;
    options.progress = stopper.Callback();
    EXPECT_THROW(EncodeImage(picture_, GetParam().format, options), Stopped);
    EXPECT_TRUE(stopper.asked);
    EXPECT_EQ(stopper.afterStop, 0);
  }
  // The encoders' threads and libraries are left fit for the next picture.
  EXPECT_EQ(EncodeImage(picture_, GetParam().format, GetParam().options),
            EncodeImage(picture_, GetParam().format, GetParam().options));
}

// A stopped save leaves the file it would have replaced as it was, and
// nothing beside it; a stopped save to a new name leaves no file.
TEST_P(WriteProgress, AStoppedWriteLeavesTheFileAsItWas) {
  const TempFolder folder("quvo-progress-test");
  const std::filesystem::path old = folder / "old";
  const Bytes before = Text("the picture as it was");
  WriteBytes(old, before);
  for (const double at : kStopPoints) {
    SCOPED_TRACE(at);
    Stopper stopper{at};
    WriteOptions options = GetParam().options;
    options.progress = stopper.Callback();
    EXPECT_THROW(WriteImage(old, picture_, GetParam().format, options), Stopped);
    EXPECT_THROW(WriteImage(folder / "new", picture_, GetParam().format, options), Stopped);
    EXPECT_EQ(quvo::test::ReadBytes(old), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"old"});
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteProgress, ::testing::ValuesIn(kWriteCases),
                         CaseName<::testing::TestParamInfo<WriteCase>>);

// A tall picture is told in no more steps than a short one: the caller may
// redraw a screen each time.
TEST(Progress, ATallPictureIsToldInAsFewSteps) {
  const Image tall = Pattern(64, 20000);  // some fifteen of the PNG writer's bands
  Heard written;
  const Bytes png = EncodeImage(tall, Format::Png, {.progress = written.Callback()});
  EXPECT_TRUE(RoseToOne(written.parts));
  EXPECT_LE(written.parts.size(), size_t{detail::Progress::kSteps} + 1);

  const TempFolder folder("quvo-progress-test");
  WriteBytes(folder / "tall.png", png);
  Heard read;
  ReadImage(folder / "tall.png", {.progress = read.Callback()});
  EXPECT_TRUE(RoseToOne(read.parts));
  // The reading of the bytes and their decoding, each in its steps.
  EXPECT_LE(read.parts.size(), size_t{2 * detail::Progress::kSteps} + 1);
}

// The writers that use every core tell their progress on the thread that
// called them, as the callback's contract says, while the other threads
// work: a tall picture of many bands or strips, with many threads.
TEST(Progress, WritersOnEveryCoreTellItOnTheCallingThread) {
  const Image tall = Pattern(64, 20000);
  for (const Format format : {Format::Png, Format::Jpeg}) {
    SCOPED_TRACE(FormatName(format));
    Heard heard;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    const ProgressCallback callback = heard.Callback();
    EncodeImage(tall, format,
                {.progress =
                     [&](double done) {
                       elsewhere = elsewhere || std::this_thread::get_id() != caller;
                       callback(done);
                     },
                 .threads = 8});
    EXPECT_FALSE(elsewhere);
    EXPECT_TRUE(RoseToOne(heard.parts));
    EXPECT_LE(heard.parts.size(), size_t{detail::Progress::kSteps} + 1);
  }
}

// The same of the TIFF reader, which decodes a large picture's strips on
// every core.
TEST(Progress, TheTiffReaderOnEveryCoreTellsItOnTheCallingThread) {
  const Image tall = Pattern(64, 20000);
  const Bytes tiff = MakeTiff({.width = 64,
                               .height = 20000,
                               .compression = COMPRESSION_ADOBE_DEFLATE,
                               .rowsPerStrip = 4,
                               .data = tall.rgb});
  Heard heard;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  const ProgressCallback callback = heard.Callback();
  const Image image = DecodeImage(tiff, {.progress = [&](double done) {
                                    elsewhere = elsewhere || std::this_thread::get_id() != caller;
                                    callback(done);
                                  }});
  EXPECT_EQ(image.rgb, tall.rgb);
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(RoseToOne(heard.parts));
  EXPECT_LE(heard.parts.size(), size_t{detail::Progress::kSteps} + 1);
}

}  // namespace
}  // namespace quvo::image::test
