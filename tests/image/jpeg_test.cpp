// JPEG beyond plain pixels: files cut at their end marker or inside their
// data, claims their data cannot back, floods of scans, variants that are
// not supported, the writer's sampling and coding, and metadata kept
// through a round trip. Written files are read back with libjpeg itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fixtures.h"
#include "image/jpeg_strips.h"
#include "jpeg_harness.h"

namespace quvo::image::test {
namespace {

using quvo::test::CompressWithLibjpeg;
using quvo::test::DecompressWithLibjpeg;
using Subsampling = WriteOptions::Subsampling;

std::string MessageOf(const Bytes& bytes, const ReadOptions& options = {}) {
  try {
    DecodeImage(bytes, options);
  } catch (const ImageError& error) {
    return error.what();
  }
  return "(read)";
}

// Where each marker segment or scan starts: the offsets of FF xx with xx a
// marker code. Inside entropy-coded data an FF is followed by 00 or a
// restart marker only, so every FF DA is a scan's start.
std::vector<size_t> MarkerOffsets(const Bytes& jpeg, uint8_t code) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == code) offsets.push_back(i);
  return offsets;
}

Bytes Insert(Bytes bytes, size_t at, const Bytes& more) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
  return bytes;
}

// A marker segment: FF, code, a length counting itself, the data.
Bytes Segment(uint8_t code, const Bytes& data) {
  Bytes segment = {0xff, code, static_cast<uint8_t>((data.size() + 2) >> 8),
                   static_cast<uint8_t>(data.size() + 2)};
  segment.insert(segment.end(), data.begin(), data.end());
  return segment;
}

// The segments right after SOI.
Bytes WithSegments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Bytes& segment : segments) out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Image Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  Image image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < width * height; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
  return image;
}

double Psnr(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::pow(a.rgb[i] - b.rgb[i], 2);
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.rgb.size()) / sum);
}

// ---- libjpeg directly, for files our writer does not make and for reading
// ---- back what it wrote.

// A grey picture coded as the fields say: a scan script of its own,
// arithmetic coding, restart markers.
struct GreyFields {
  int width = 0;
  int height = 0;
  Bytes samples = {};
  std::vector<jpeg_scan_info> scans = {};  // empty: one sequential scan
  bool arithmetic = false;
  int restartRows = 0;
};

Bytes MakeGreyJpeg(const GreyFields& fields) {
  return CompressWithLibjpeg([&fields](jpeg_compress_struct& cinfo) {
    cinfo.image_width = static_cast<JDIMENSION>(fields.width);
    cinfo.image_height = static_cast<JDIMENSION>(fields.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (!fields.scans.empty()) {
      cinfo.scan_info = fields.scans.data();
      cinfo.num_scans = static_cast<int>(fields.scans.size());
    }
    cinfo.arith_code = fields.arithmetic;
    cinfo.restart_in_rows = fields.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<uint8_t*>(fields.samples.data()) +
                     cinfo.next_scanline * static_cast<size_t>(fields.width);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
  });
}

Bytes GreySamples(int width, int height) {
  Bytes samples;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      samples.push_back(static_cast<uint8_t>((x * 29 + y * 7 + (x * y) % 13 * 9) & 0xff));
  return samples;
}

jpeg_scan_info Scan(int Ss, int Se, int Ah, int Al) { return {1, {0}, Ss, Se, Ah, Al}; }

// What libjpeg sees in a file: its frame, its JFIF density and the
// segments that carry metadata.
struct Seen {
  int components = 0;
  int sampling[MAX_COMPONENTS][2] = {};
  bool progressive = false;
  bool jfif = false;
  int densityUnit = 0;
  int xDensity = 0;
  int yDensity = 0;
  std::vector<std::pair<int, Bytes>> segments;  // APP1, APP2, APP13, COM in order
  Bytes icc;
};

Seen SeenByLibjpeg(const Bytes& jpeg) {
  Seen seen;
  DecompressWithLibjpeg(jpeg, [&seen](jpeg_decompress_struct& cinfo) {
    for (int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM})
      jpeg_save_markers(&cinfo, marker, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    seen.components = cinfo.num_components;
    for (int c = 0; c < cinfo.num_components; ++c) {
      seen.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
      seen.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
    }
    seen.progressive = cinfo.progressive_mode;
    seen.jfif = cinfo.saw_JFIF_marker;
    seen.densityUnit = cinfo.density_unit;
    seen.xDensity = cinfo.X_density;
    seen.yDensity = cinfo.Y_density;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
      seen.segments.emplace_back(m->marker, Bytes(m->data, m->data + m->data_length));
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
      seen.icc.assign(icc, icc + iccSize);
      std::free(icc);
    }
  });
  return seen;
}

// The harness itself: libjpeg's fatal errors reach the test in its words,
// where its own handler would have ended the program.
TEST(LibjpegHarness, ItsErrorsComeBackAsExceptions) {
  try {
    DecompressWithLibjpeg(Bytes{'n', 'o', 't', 'j'},
                          [](jpeg_decompress_struct& cinfo) { jpeg_read_header(&cinfo, TRUE); });
    ADD_FAILURE() << "read";
  } catch (const quvo::test::LibjpegError& e) {
    EXPECT_STREQ(e.what(), "Not a JPEG file: starts with 0x6e 0x6f");
  }
  // No fields set: libjpeg refuses to start.
  EXPECT_THROW(
      CompressWithLibjpeg([](jpeg_compress_struct& cinfo) { jpeg_start_compress(&cinfo, TRUE); }),
      quvo::test::LibjpegError);
}

// ---- The end of the data ----------------------------------------------------

struct Variant {
  const char* name;
  Bytes jpeg;
};

// Small pictures of odd sizes, so that MCUs are cut by the edges, in every
// coding the writer and libjpeg make.
std::vector<Variant> Variants() {
  const Image picture = Pattern(29, 19);
  std::vector<jpeg_scan_info> everyBand = {Scan(0, 0, 0, 0)};
  for (int k = 1; k < 64; k += 9) everyBand.push_back(Scan(k, std::min(k + 8, 63), 0, 0));
  return {
      {"baseline 4:4:4", EncodeImage(picture, Format::Jpeg)},
      {"baseline 4:2:0",
       EncodeImage(picture, Format::Jpeg, {.jpegSubsampling = Subsampling::S420})},
      {"baseline in strips joined by restart markers",
       detail::jpeg::EncodeInStrips(picture, {}, 16)},
      {"optimised 4:2:2",
       EncodeImage(picture, Format::Jpeg,
                   {.jpegSubsampling = Subsampling::S422, .jpegOptimize = true})},
      {"progressive 4:4:4", EncodeImage(picture, Format::Jpeg, {.jpegProgressive = true})},
      {"progressive 4:2:0",
       EncodeImage(picture, Format::Jpeg,
                   {.jpegSubsampling = Subsampling::S420, .jpegProgressive = true})},
      {"grey with restart markers",
       MakeGreyJpeg({.width = 29, .height = 19, .samples = GreySamples(29, 19), .restartRows = 1})},
      {"grey progressive in bands of coefficients",
       MakeGreyJpeg(
           {.width = 29, .height = 19, .samples = GreySamples(29, 19), .scans = everyBand})},
  };
}

// A file cut exactly at its end marker has all its pixels; so has one
// whose end marker is lost among stray bytes. A missing end marker is told
// in a warning; stray bytes too, where libjpeg skips them rather than
// taking them into its bit buffer with the last of the data.
TEST(JpegEnd, AMissingEndMarkerAfterTheLastScanReads) {
  for (const Variant& v : Variants()) {
    SCOPED_TRACE(v.name);
    ASSERT_EQ(MarkerOffsets(v.jpeg, 0xd9), std::vector<size_t>{v.jpeg.size() - 2});
    const Image whole = DecodeImage(v.jpeg);
    EXPECT_EQ(whole.warnings, std::vector<std::string>{});
    const Bytes noEnd = Cut(v.jpeg, v.jpeg.size() - 2);
    const struct {
      Bytes bytes;
      bool warned;
    } cases[] = {
        {noEnd, true},
        {Cut(v.jpeg, v.jpeg.size() - 1), true},
        {Insert(noEnd, noEnd.size(), {0x00, 0x17, 0x00}), true},
        {Insert(v.jpeg, v.jpeg.size() - 2, {0x00, 0x17, 0x00}), false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.bytes.size() << " of " << v.jpeg.size() << " bytes");
      try {
        const Image image = DecodeImage(c.bytes);
        EXPECT_EQ(image.rgb, whole.rgb);
        if (c.warned) {
          EXPECT_EQ(image.warnings.size(), 1u);
        }
        EXPECT_LE(image.warnings.size(), 1u);
        for (const std::string& warning : image.warnings)
          EXPECT_EQ(warning.rfind("JPEG file damaged where no pixel is lost (", 0), 0u) << warning;
      } catch (const ImageError& error) {
        ADD_FAILURE() << error.what();
      }
    }
  }
}

// Cut anywhere from its first scan's data to just before its end marker, a
// file lacks pixels: inside a scan, between scans, in the segments between
// them.
TEST(JpegEnd, AFileCutBeforeItsEndIsTruncated) {
  for (const Variant& v : Variants()) {
    SCOPED_TRACE(v.name);
    const std::vector<size_t> scans = MarkerOffsets(v.jpeg, 0xda);
    ASSERT_FALSE(scans.empty());
    int refused = 0;
    for (size_t size = scans.front() + 2; size < v.jpeg.size() - 2; ++size) {
      const std::string message = MessageOf(Cut(v.jpeg, size));
      EXPECT_EQ(message, "truncated") << "cut at " << size << " of " << v.jpeg.size();
      refused += message == "truncated";
    }
    EXPECT_GT(refused, 100);
  }
}

// The arithmetic decoder reads on into the end marker of any file, so a
// file without one cannot be told from a cut one: it is refused.
TEST(JpegEnd, ArithmeticCodingReadsWholeAndNeedsItsEndMarker) {
  const Bytes samples = GreySamples(29, 19);
  const Bytes jpeg =
      MakeGreyJpeg({.width = 29, .height = 19, .samples = samples, .arithmetic = true});
  const Image image = DecodeImage(jpeg);
  ASSERT_EQ(image.width, 29);
  double error = 0;
  for (size_t i = 0; i < samples.size(); ++i) error += std::abs(image.rgb[3 * i] - samples[i]);
  EXPECT_LT(error / static_cast<double>(samples.size()), 6.0);
  EXPECT_EQ(MessageOf(Cut(jpeg, jpeg.size() - 2)), "truncated");
  EXPECT_EQ(MessageOf(Cut(jpeg, jpeg.size() / 2)), "truncated");
}

// ---- Claims the data cannot back -------------------------------------------

// A header claiming 10000 × 10000 pixels over a few hundred bytes of data
// is refused from the header: nothing near the claimed pixels' size is
// allocated. The limit is high enough that only the data can refuse it.
TEST(JpegClaims, DataTooShortForTheClaimedSizeIsRefusedBeforeItsMemory) {
  const Image tiny = Pattern(8, 8);
  const struct {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"baseline 4:4:4", EncodeImage(tiny, Format::Jpeg)},
      {"baseline 4:2:0", EncodeImage(tiny, Format::Jpeg, {.jpegSubsampling = Subsampling::S420})},
      {"progressive", EncodeImage(tiny, Format::Jpeg, {.jpegProgressive = true})},
      {"grey", MakeGreyJpeg({.width = 8, .height = 8, .samples = GreySamples(8, 8)})},
  };
  const ReadOptions roomy{.maxPixels = 200'000'000};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.jpeg.size(), 1000u);
    ResetLargestAllocation();
    EXPECT_EQ(MessageOf(WithJpegSize(c.jpeg, 10000, 10000), roomy), "truncated");
    EXPECT_LT(LargestAllocation(), 100'000u);
  }
}

// The bound leaves every real file alone, however well it compresses: one
// colour throughout, its Huffman tables optimised, takes two bits a block
// sequential and about one a block in a progressive file's first scan.
TEST(JpegClaims, FlatPicturesAtTheTightestStillRead) {
  const Image flat = Flat(2000, 1500, 200, 90, 30);
  const struct {
    const char* name;
    WriteOptions options;
    double blocks;  // of all components
  } cases[] = {
      {"optimised 4:4:4", {.jpegOptimize = true}, 250 * 188 * 3},
      {"optimised 4:2:0",
       {.jpegSubsampling = Subsampling::S420, .jpegOptimize = true},
       250 * 188 * 1.5},
      {"progressive 4:4:4", {.jpegProgressive = true}, 250 * 188 * 3},
      {"progressive 4:2:0",
       {.jpegSubsampling = Subsampling::S420, .jpegProgressive = true},
       250 * 188 * 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = EncodeImage(flat, Format::Jpeg, c.options);
    EXPECT_LT(static_cast<double>(jpeg.size()) * 8, c.blocks * 2.1) << "not the tight case";
    const Image back = DecodeImage(jpeg);
    ASSERT_EQ(back.rgb.size(), flat.rgb.size());
    EXPECT_LT(MeanError(back, flat), 1.0);
  }
}

// ---- Scans -------------------------------------------------------------------

// A progressive file may split its coefficients into as many scans as it
// likes, each going over every block again: a flood of them keeps a
// decoder busy for minutes. Scans that break the progression (a scan sent
// again) are damage; legal ones are refused past 100 for a component, far
// more than any encoder writes.
TEST(JpegScans, AFloodOfScansIsRefused) {
  const Bytes samples = GreySamples(64, 48);
  std::vector<jpeg_scan_info> eachCoefficient = {Scan(0, 0, 0, 0)};
  for (int k = 1; k < 64; ++k) eachCoefficient.push_back(Scan(k, k, 0, 0));
  const Bytes heavy =
      MakeGreyJpeg({.width = 64, .height = 48, .samples = samples, .scans = eachCoefficient});
  ASSERT_EQ(MarkerOffsets(heavy, 0xda).size(), 64u);
  EXPECT_EQ(DecodeImage(heavy).width, 64) << "64 scans: one for each coefficient";

  // Each coefficient first to its high bit, then refined: 128 scans.
  std::vector<jpeg_scan_info> refined = {Scan(0, 0, 0, 1)};
  for (int k = 1; k < 64; ++k) refined.push_back(Scan(k, k, 0, 1));
  for (int k = 1; k < 64; ++k) refined.push_back(Scan(k, k, 1, 0));
  refined.push_back(Scan(0, 0, 1, 0));
  const Bytes flood =
      MakeGreyJpeg({.width = 64, .height = 48, .samples = samples, .scans = refined});
  EXPECT_EQ(MessageOf(flood), "damaged JPEG file (colour component 1 in more than 100 scans)");

  // The last scan sent 5000 times.
  const size_t last = MarkerOffsets(heavy, 0xda).back();
  const Bytes lastScan(heavy.begin() + static_cast<std::ptrdiff_t>(last), heavy.end() - 2);
  Bytes repeated(heavy.begin(), heavy.end() - 2);
  for (int i = 0; i < 5000; ++i) repeated.insert(repeated.end(), lastScan.begin(), lastScan.end());
  repeated.insert(repeated.end(), {0xff, 0xd9});
  EXPECT_EQ(MessageOf(repeated).rfind("damaged JPEG file (", 0), 0u) << MessageOf(repeated);
}

// ---- Variants and damage -----------------------------------------------------

// The frame header alone decides: these need no more than their header.
TEST(JpegVariants, UnsupportedOnesSayWhatTheyAre) {
  auto frame = [](uint8_t code, uint8_t precision) {
    return Bytes{0xff, 0xd8, 0xff, code, 0, 11, precision, 0, 16, 0, 16, 1, 1, 0x11, 0};
  };
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"12-bit extended", frame(0xc1, 12), "JPEG with 12-bit samples is not supported"},
      {"12-bit progressive", frame(0xc2, 12), "JPEG with 12-bit samples is not supported"},
      {"12-bit in a baseline frame", frame(0xc0, 12), "JPEG with 12-bit samples is not supported"},
      {"lossless", frame(0xc3, 8), "lossless JPEG is not supported"},
      {"hierarchical", frame(0xc5, 8), "hierarchical JPEG is not supported"},
      {"precision 9", frame(0xc0, 9), "damaged JPEG file (9-bit samples)"},
      {"frame header of the wrong length",
       Bytes{0xff, 0xd8, 0xff, 0xc0, 0, 12, 8, 0, 16, 0, 16, 1, 1, 0x11, 0, 0},
       "damaged JPEG file (a frame header of the wrong length)"},
      {"image data before the frame", Bytes{0xff, 0xd8, 0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0},
       "damaged JPEG file (image data before the frame header)"},
      {"end before the frame", Bytes{0xff, 0xd8, 0xff, 0xd9}, "damaged JPEG file (no image)"},
      {"unknown marker", Bytes{0xff, 0xd8, 0xff, 0xf3, 0, 2}, "damaged JPEG file (unknown marker"},
      {"not a marker", Bytes{0xff, 0xd8, 0xff, 0xe1, 0, 2, 0x12, 0x34},
       "damaged JPEG file (no marker where one belongs)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf(c.bytes).rfind(c.message, 0), 0u) << MessageOf(c.bytes);
  }
}

// What libjpeg complains of, sorted: where it would make up pixels the file
// is refused as damaged in its words; where it skips what holds no pixel
// the file reads whole, with one warning line in its words.
TEST(JpegDamage, EachComplaintRefusesOrWarns) {
  const Bytes jpeg = EncodeImage(Pattern(40, 30), Format::Jpeg);
  const Image whole = DecodeImage(jpeg);
  const size_t frame = MarkerOffsets(jpeg, 0xc0).at(0);
  const size_t data = MarkerOffsets(jpeg, 0xda).at(0) + 14;  // SOS for 3 components is 14 bytes
  const size_t middle = (data + jpeg.size()) / 2;
  Bytes markerInData = jpeg;
  markerInData[middle] = 0xff;
  markerInData[middle + 1] = 0xd3;
  // Forty one-bits: no code of the standard tables is that long.
  Bytes badCode = jpeg;
  for (size_t i = 0; i < 10; i += 2) {
    badCode[middle + i] = 0xff;
    badCode[middle + i + 1] = 0x00;
  }

  // Strips joined by restart markers, one for each 16 rows.
  const Image tall = Pattern(40, 48);
  const Bytes strips = detail::jpeg::EncodeInStrips(tall, {}, 16);
  const Image tallWhole = DecodeImage(strips);
  const std::vector<size_t> restarts = MarkerOffsets(strips, 0xd1);
  ASSERT_EQ(restarts.size(), 1u);
  Bytes wrongRestart = strips;
  wrongRestart[restarts[0] + 1] = 0xd5;

  const Bytes progressive = EncodeImage(Pattern(40, 30), Format::Jpeg, {.jpegProgressive = true});
  const Image progressiveWhole = DecodeImage(progressive);
  const size_t lastScan = MarkerOffsets(progressive, 0xda).back();

  const std::string extraneous = "JPEG file damaged where no pixel is lost (Corrupt JPEG data: ";
  ExpectDamageOutcomes({
      {"a marker inside the data", markerInData,
       "damaged JPEG file (Corrupt JPEG data: premature end of data segment)"},
      {"a bad Huffman code", badCode, "damaged JPEG file (Corrupt JPEG data: bad Huffman code)"},
      {"a restart marker out of turn", wrongRestart,
       "damaged JPEG file (Corrupt JPEG data: found marker 0xd5 instead of RST1)"},
      {"cut inside the data", Cut(jpeg, middle), "truncated"},
      {"junk after the frame header", Insert(jpeg, frame + 2 + 17, {1, 2, 3}), "",
       extraneous + "3 extraneous bytes before marker 0xc4)", &whole},
      {"junk before the end marker", Insert(jpeg, jpeg.size() - 2, {0x00, 0x17}), "",
       "extraneous bytes before marker 0xd9)", &whole},
      {"junk before a restart marker", Insert(strips, restarts[0], {0x12, 0x34, 0x56}), "",
       extraneous + "3 extraneous bytes before marker 0xd1)", &tallWhole},
      {"junk before a progressive file's last scan", Insert(progressive, lastScan, {7, 7, 7, 7}),
       "", extraneous + "4 extraneous bytes before marker 0xda)", &progressiveWhole},
      {"no end marker", Cut(jpeg, jpeg.size() - 2), "",
       "JPEG file damaged where no pixel is lost (Premature end of JPEG file)", &whole},
      {"junk, and no end marker", Cut(Insert(jpeg, jpeg.size() - 2, {0x00, 0x17}), jpeg.size()), "",
       "extraneous bytes before marker 0xd9; Premature end of JPEG file)", &whole},
      // What is wrong after the last row costs no pixel.
      {"the scan sent again after the last row",
       Insert(jpeg, jpeg.size() - 2,
              Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(data - 14), jpeg.end() - 2)),
       "", "JPEG file damaged where no pixel is lost (Didn't expect more than one scan)", &whole},
      // Damage beside the junk still refuses.
      {"junk before a marker inside the data", Insert(markerInData, middle, {1, 2}),
       "damaged JPEG file (Corrupt JPEG data: "},
  });
}

// ---- Writing -----------------------------------------------------------------

TEST(JpegWriting, SamplingAndCodingFollowTheOptions) {
  const Image picture = Pattern(48, 32);
  const struct {
    const char* name;
    WriteOptions options;
    int lumaWidth, lumaHeight;
  } cases[] = {
      {"default", {}, 1, 1},
      {"4:4:4", {.jpegSubsampling = Subsampling::S444}, 1, 1},
      {"4:2:2", {.jpegSubsampling = Subsampling::S422}, 2, 1},
      {"4:2:0", {.jpegSubsampling = Subsampling::S420}, 2, 2},
      {"4:2:0, progressive", {.jpegSubsampling = Subsampling::S420, .jpegProgressive = true}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = SeenByLibjpeg(EncodeImage(picture, Format::Jpeg, c.options));
    ASSERT_EQ(seen.components, 3);
    EXPECT_EQ(seen.sampling[0][0], c.lumaWidth);
    EXPECT_EQ(seen.sampling[0][1], c.lumaHeight);
    for (int chroma : {1, 2}) {
      EXPECT_EQ(seen.sampling[chroma][0], 1);
      EXPECT_EQ(seen.sampling[chroma][1], 1);
    }
    EXPECT_EQ(seen.progressive, c.options.jpegProgressive);
    EXPECT_TRUE(seen.jfif);
  }
}

// A file's quality and chroma sampling, as libjpeg made it, are read back
// from its tables and factors (within one step of the quality asked for),
// so that the editor can save it again as it was; grey has no chroma, and
// factors the writer has no name for give no subsampling.
TEST(JpegReading, QualityAndSubsamplingAreReadFromTheFile) {
  const Image picture = Pattern(40, 24);
  const Bytes grey = GreySamples(40, 24);
  const std::optional<Subsampling> none;
  const struct {
    JpegSpace space;
    int quality, lumaWidth, lumaHeight;
    std::optional<Subsampling> subsampling;
  } cases[] = {
      {JpegSpace::Rgb, 92, 2, 2, Subsampling::S420},
      {JpegSpace::Rgb, 92, 1, 1, Subsampling::S444},
      {JpegSpace::Rgb, 75, 2, 1, Subsampling::S422},
      {JpegSpace::Rgb, 50, 2, 2, Subsampling::S420},
      {JpegSpace::Rgb, 100, 1, 1, Subsampling::S444},
      {JpegSpace::Rgb, 30, 2, 2, Subsampling::S420},
      {JpegSpace::Rgb, 8, 1, 1, Subsampling::S444},
      {JpegSpace::Rgb, 97, 1, 2, none},
      {JpegSpace::Grey, 85, 1, 1, none},
      {JpegSpace::Cmyk, 70, 1, 1, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.lumaWidth) + "x" +
                 std::to_string(c.lumaHeight) + " of " + std::to_string(static_cast<int>(c.space)));
    const Bytes samples = c.space == JpegSpace::Grey   ? grey
                          : c.space == JpegSpace::Cmyk ? Bytes(40 * 24 * 4, 0x40)
                                                       : picture.rgb;
    const Image read =
        DecodeImage(MakeJpeg(40, 24, c.space, samples, c.quality, c.lumaWidth, c.lumaHeight));
    ASSERT_TRUE(read.jpegCoding);
    EXPECT_NEAR(read.jpegCoding->quality, c.quality, 1);
    EXPECT_EQ(read.jpegCoding->subsampling, c.subsampling);
  }
  // Our own writer's files too, at each of its samplings.
  for (const Subsampling s : {Subsampling::S444, Subsampling::S422, Subsampling::S420}) {
    const Image read = DecodeImage(EncodeImage(
        picture, Format::Jpeg, {.jpegQuality = 83, .jpegSubsampling = s, .jpegProgressive = true}));
    ASSERT_TRUE(read.jpegCoding);
    EXPECT_EQ(read.jpegCoding->quality, 83);
    EXPECT_EQ(read.jpegCoding->subsampling, s);
  }
  // Other formats carry none.
  EXPECT_FALSE(DecodeImage(EncodeImage(picture, Format::Png)).jpegCoding);
}

// Optimised tables and a progressive order code the same coefficients
// differently: the same pixels come back; optimised, from fewer bytes.
TEST(JpegWriting, OptimisedAndProgressiveCodingKeepThePixels) {
  const Image picture = Gradient(160, 120);
  const Bytes plain = EncodeImage(picture, Format::Jpeg);
  const Bytes optimised = EncodeImage(picture, Format::Jpeg, {.jpegOptimize = true});
  const Bytes progressive = EncodeImage(picture, Format::Jpeg, {.jpegProgressive = true});
  const Image expected = DecodeImage(plain);
  EXPECT_EQ(DecodeImage(optimised).rgb, expected.rgb);
  EXPECT_EQ(DecodeImage(progressive).rgb, expected.rgb);
  EXPECT_LT(optimised.size(), plain.size());
  EXPECT_NE(optimised, plain);
}

// Sharp bands of saturated colour, as the effect draws them: halving the
// colour's resolution blurs every edge.
TEST(JpegWriting, FullColourResolutionKeepsBandsSharp) {
  static constexpr uint8_t kColours[][3] = {{230, 40, 40}, {40, 40, 230}, {240, 240, 240},
                                            {30, 160, 60}, {250, 200, 0}, {20, 20, 20}};
  Image bands;
  bands.width = 256;
  bands.height = 128;
  for (int y = 0; y < bands.height; ++y)
    for (int x = 0; x < bands.width; ++x) {
      const uint8_t* colour = kColours[static_cast<int>(std::hypot(x - 40.0, y - 100.0) / 3) % 6];
      bands.rgb.insert(bands.rgb.end(), colour, colour + 3);
    }
  auto psnr = [&](Subsampling subsampling) {
    return Psnr(bands,
                DecodeImage(EncodeImage(bands, Format::Jpeg,
                                        {.jpegQuality = 90, .jpegSubsampling = subsampling})));
  };
  const double full = psnr(Subsampling::S444);
  const double half = psnr(Subsampling::S422);
  const double quarter = psnr(Subsampling::S420);
  EXPECT_GT(full, 28.0);
  EXPECT_GT(full - quarter, 6.0);
  EXPECT_GT(full, half);
  EXPECT_GT(half, quarter);
}

// ---- Metadata ----------------------------------------------------------------

// A small but well-formed ICC profile (header, a tag table with a
// description, and a private tag of filler) of about `size` bytes: more than
// one APP2 segment holds.
Bytes IccProfile(size_t size) {
  Bytes icc(128, 0);
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  auto put4 = [&](size_t at, const char* text) { std::memcpy(icc.data() + at, text, 4); };
  const std::string description = "Quvo test profile";
  Bytes desc = {'d', 'e', 's', 'c', 0, 0, 0, 0};
  const uint32_t length = static_cast<uint32_t>(description.size() + 1);
  for (int i = 0; i < 4; ++i) desc.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)));
  desc.insert(desc.end(), description.begin(), description.end());
  desc.resize(desc.size() + 1 + 4 + 4 + 2 + 1 + 67, 0);  // the ASCII text's end, Unicode, Script
  desc.resize((desc.size() + 3) & ~size_t{3}, 0);
  const size_t table = 128 + 4 + 2 * 12;
  Bytes filler = {'q', 'u', 'v', 'o', 0, 0, 0, 0};
  for (size_t i = 0; filler.size() + desc.size() + table < size; ++i)
    filler.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  filler.resize((filler.size() + 3) & ~size_t{3}, 0);
  icc.resize(table, 0);
  put32(128, 2);
  put4(132, "desc");
  put32(136, static_cast<uint32_t>(table));
  put32(140, static_cast<uint32_t>(desc.size()));
  put4(144, "quvo");
  put32(148, static_cast<uint32_t>(table + desc.size()));
  put32(152, static_cast<uint32_t>(filler.size()));
  icc.insert(icc.end(), desc.begin(), desc.end());
  icc.insert(icc.end(), filler.begin(), filler.end());
  put32(0, static_cast<uint32_t>(icc.size()));
  put32(8, 0x02100000);  // version 2.1
  put4(12, "mntr");
  put4(16, "RGB ");
  put4(20, "XYZ ");
  put4(36, "acsp");
  put32(68, 0x0000f6d6);  // the D50 illuminant
  put32(72, 0x00010000);
  put32(76, 0x0000d32d);
  return icc;
}

// A little-endian EXIF block: IFD0 with an image description and an
// orientation of 1.
Bytes ExifBlock(const std::string& description) {
  Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0};
  AppendLe16(exif, 2);
  const uint32_t textAt = 8 + 2 + 2 * 12 + 4;
  AppendLe16(exif, 0x010e);  // ImageDescription, ASCII
  AppendLe16(exif, 2);
  AppendLe32(exif, static_cast<uint32_t>(description.size() + 1));
  AppendLe32(exif, textAt);
  AppendLe16(exif, 0x0112);  // Orientation, SHORT
  AppendLe16(exif, 3);
  AppendLe32(exif, 1);
  AppendLe32(exif, 1);
  AppendLe32(exif, 0);  // no next IFD
  exif.insert(exif.end(), description.begin(), description.end());
  exif.push_back(0);
  return exif;
}

// IPTC-NAA records: the record version and a caption.
Bytes IptcRecords(const std::string& caption) {
  Bytes iptc = {0x1c, 2, 0, 0, 2, 0, 4, 0x1c, 2, 120, 0, static_cast<uint8_t>(caption.size())};
  iptc.insert(iptc.end(), caption.begin(), caption.end());
  return iptc;
}

Metadata RichMetadata() {
  Metadata metadata;
  metadata.icc = IccProfile(100'000);
  metadata.exif = ExifBlock("quvo round trip");
  metadata.xmp =
      "<?xpacket begin='\xef\xbb\xbf' id='W5M0MpCehiHzreSzNTczkc9d'?>"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Quvo bands</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  metadata.iptc = IptcRecords("quvo caption");
  metadata.comments = {"first comment", "second comment"};
  metadata.resolution = Resolution{.x = 300, .y = 300, .unit = Resolution::Unit::Inch};
  return metadata;
}

void ExpectSameMetadata(const Metadata& back, const Metadata& sent) {
  EXPECT_EQ(back.icc, sent.icc);
  EXPECT_EQ(back.xmp, sent.xmp);
  EXPECT_EQ(back.iptc, sent.iptc);
  EXPECT_EQ(back.comments, sent.comments);
  EXPECT_EQ(back.resolution, sent.resolution);
  // EXIF may be rewritten on reading (made upright); its tags stay.
  ASSERT_GE(back.exif.size(), 8u);
  EXPECT_TRUE(std::equal(back.exif.begin(), back.exif.begin() + 4, sent.exif.begin()));
  const std::string exif(back.exif.begin(), back.exif.end());
  EXPECT_NE(exif.find("quvo round trip"), std::string::npos);
}

TEST(JpegMetadata, EverythingAJpegHoldsIsWrittenAndReadBack) {
  Image image = Pattern(40, 30);
  image.metadata = RichMetadata();
  const Bytes jpeg = EncodeImage(image, Format::Jpeg);

  // The segments as libjpeg and other readers see them.
  const Seen seen = SeenByLibjpeg(jpeg);
  EXPECT_EQ(seen.icc, image.metadata.icc);
  auto payloads = [&](int marker) {
    std::vector<Bytes> found;
    for (const auto& [code, data] : seen.segments)
      if (code == marker) found.push_back(data);
    return found;
  };
  const std::string exifHeader("Exif\0\0", 6);
  const std::string xmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
  Bytes exif = FromString(exifHeader);
  exif.insert(exif.end(), image.metadata.exif.begin(), image.metadata.exif.end());
  const Bytes xmp = FromString(xmpHeader + image.metadata.xmp);
  EXPECT_EQ(payloads(JPEG_APP0 + 1), (std::vector<Bytes>{exif, xmp}));
  EXPECT_EQ(payloads(JPEG_APP0 + 2).size(), 2u) << "a profile over two segments";
  Bytes photoshop =
      FromString(std::string("Photoshop 3.0\0"
                             "8BIM\x04\x04\0\0",
                             22));
  AppendLe32(photoshop, 0);
  const uint32_t iptcSize = static_cast<uint32_t>(image.metadata.iptc.size());
  for (int i = 0; i < 4; ++i) photoshop[22 + i] = static_cast<uint8_t>(iptcSize >> (24 - 8 * i));
  photoshop.insert(photoshop.end(), image.metadata.iptc.begin(), image.metadata.iptc.end());
  if (iptcSize & 1) photoshop.push_back(0);
  EXPECT_EQ(payloads(JPEG_APP0 + 13), std::vector<Bytes>{photoshop});
  EXPECT_EQ(payloads(JPEG_COM),
            (std::vector<Bytes>{FromString("first comment"), FromString("second comment")}));
  EXPECT_TRUE(seen.jfif);
  EXPECT_EQ(seen.densityUnit, 1);
  EXPECT_EQ(seen.xDensity, 300);
  EXPECT_EQ(seen.yDensity, 300);

  // And through our reader, twice.
  const Image back = DecodeImage(jpeg);
  ExpectSameMetadata(back.metadata, image.metadata);
  EXPECT_TRUE(back.warnings.empty());
  const Image again = DecodeImage(EncodeImage(back, Format::Jpeg));
  ExpectSameMetadata(again.metadata, image.metadata);
}

// What exiftool prints with these arguments, or nothing where it is not
// installed.
std::optional<std::string> Exiftool(const std::string& arguments) {
  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) return std::nullopt;
  FILE* pipe = popen(("exiftool " + arguments + " 2> /dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// Another reader of metadata, which knows each field by its name, finds all
// of them in a written file, and the profile byte for byte.
TEST(JpegMetadata, ExiftoolReadsWhatIsWritten) {
  Image image = Pattern(40, 30);
  image.metadata = RichMetadata();
  const Bytes jpeg = EncodeImage(image, Format::Jpeg);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quvo-exiftool-" + std::to_string(getpid()) + ".jpg");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  const std::optional<std::string> tags = Exiftool(
      "-args -G1 -a -Comment -JFIF:ResolutionUnit -JFIF:XResolution -JFIF:YResolution "
      "-IFD0:ImageDescription -XMP-dc:Title -IPTC:Caption-Abstract "
      "-ICC_Profile:ProfileDescription -File:YCbCrSubSampling " +
      path.string());
  const std::optional<std::string> icc = Exiftool("-b -ICC_Profile " + path.string());
  std::filesystem::remove(path);
  if (!tags || !icc) GTEST_SKIP() << "exiftool is not installed";
  EXPECT_EQ(*tags,
            "-File:Comment=first comment\n"
            "-File:Comment=second comment\n"
            "-JFIF:ResolutionUnit=inches\n"
            "-JFIF:XResolution=300\n"
            "-JFIF:YResolution=300\n"
            "-IFD0:ImageDescription=quvo round trip\n"
            "-XMP-dc:Title=Quvo bands\n"
            "-IPTC:Caption-Abstract=quvo caption\n"
            "-ICC_Profile:ProfileDescription=Quvo test profile\n"
            "-File:YCbCrSubSampling=YCbCr4:4:4 (1 1)\n");
  EXPECT_EQ(FromString(*icc), image.metadata.icc);
}

TEST(JpegMetadata, DensityInEachUnit) {
  using Unit = Resolution::Unit;
  const struct {
    const char* name;
    std::optional<Resolution> sent;
    std::optional<Resolution> back;
    int unit, x, y;  // in the JFIF header
  } cases[] = {
      {"none", std::nullopt, std::nullopt, 0, 1, 1},
      {"dots an inch", Resolution{300, 150, Unit::Inch}, Resolution{300, 150, Unit::Inch}, 1, 300,
       150},
      {"dots a centimetre", Resolution{118, 118, Unit::Centimetre},
       Resolution{118, 118, Unit::Centimetre}, 2, 118, 118},
      {"an aspect ratio", Resolution{2, 1, Unit::None}, Resolution{2, 1, Unit::None}, 0, 2, 1},
      // PNG's 2835 a metre: 72 an inch holds it more closely than 28 a
      // centimetre.
      {"a fraction a centimetre", Resolution{28.35, 28.35, Unit::Centimetre},
       Resolution{72, 72, Unit::Inch}, 1, 72, 72},
      {"an aspect ratio past 16 bits", Resolution{200000, 100000, Unit::None},
       Resolution{65535, 32768, Unit::None}, 0, 65535, 32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = Pattern(8, 8);
    image.metadata.resolution = c.sent;
    const Bytes jpeg = EncodeImage(image, Format::Jpeg);
    const Seen seen = SeenByLibjpeg(jpeg);
    EXPECT_EQ(seen.densityUnit, c.unit);
    EXPECT_EQ(seen.xDensity, c.x);
    EXPECT_EQ(seen.yDensity, c.y);
    EXPECT_EQ(DecodeImage(jpeg).metadata.resolution, c.back);
  }
}

// Damaged metadata costs only itself: the pixels read, with a warning.
TEST(JpegMetadata, DamagedPartsAreDroppedWithAWarning) {
  const Bytes jpeg = EncodeImage(Pattern(40, 30), Format::Jpeg);
  const Image clean = DecodeImage(jpeg);
  auto withHeader = [](const std::string& header, const Bytes& data) {
    Bytes bytes = FromString(header);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  };
  const std::string icc("ICC_PROFILE\0", 12);
  const std::string photoshop("Photoshop 3.0\0", 14);
  const struct {
    const char* name;
    std::vector<Bytes> segments;
    const char* warning;
  } cases[] = {
      {"profile segment 1 of 2 only",
       {Segment(0xe2, withHeader(icc, {1, 2, 'a', 'b', 'c'}))},
       "damaged ICC profile dropped"},
      {"profile segment 3 of 2",
       {Segment(0xe2, withHeader(icc, {1, 2, 'a'})), Segment(0xe2, withHeader(icc, {3, 2, 'b'}))},
       "damaged ICC profile dropped"},
      {"resource larger than its segment",
       {Segment(0xed, withHeader(photoshop, {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 1, 0, 0x1c}))},
       "damaged IPTC data dropped"},
      {"resource without a signature",
       {Segment(0xed,
                withHeader(photoshop, {'X', 'Y', 'Z', 'W', 4, 4, 0, 0, 0, 0, 0, 1, 0x1c, 0}))},
       "damaged IPTC data dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(WithSegments(jpeg, c.segments));
    EXPECT_EQ(image.rgb, clean.rgb);
    EXPECT_TRUE(image.metadata.icc.empty());
    EXPECT_TRUE(image.metadata.iptc.empty());
    EXPECT_EQ(image.warnings, std::vector<std::string>{c.warning});
  }
}

// Resources beside the IPTC records, zero padding and an IPTC block split
// over two APP13 segments, as Photoshop writes them.
TEST(JpegMetadata, IptcIsFoundAmongPhotoshopResources) {
  const Bytes jpeg = EncodeImage(Pattern(8, 8), Format::Jpeg);
  const Bytes iptc = IptcRecords("quvo caption");
  Bytes resources = {'8', 'B', 'I', 'M', 0x03, 0xed, 3, 'a', 'b', 'c', 0, 0, 0, 3, 9, 9, 9, 0};
  resources.insert(resources.end(),
                   {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, static_cast<uint8_t>(iptc.size())});
  resources.insert(resources.end(), iptc.begin(), iptc.end());
  resources.insert(resources.end(), {0, 0, 0, 0});
  const std::string header("Photoshop 3.0\0", 14);
  Bytes first = FromString(header), second = FromString(header);
  first.insert(first.end(), resources.begin(), resources.begin() + 25);
  second.insert(second.end(), resources.begin() + 25, resources.end());
  const Image image =
      DecodeImage(WithSegments(jpeg, {Segment(0xed, first), Segment(0xed, second)}));
  EXPECT_EQ(image.metadata.iptc, iptc);
  EXPECT_TRUE(image.warnings.empty());
}

}  // namespace
}  // namespace quvo::image::test
