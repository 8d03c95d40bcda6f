// PNG's ancillary chunks, made by hand and read into Metadata, damaged and
// dropped with a warning; PNG written in the layout the picture needs and
// with its metadata, as libpng and Exiv2 read it back.
#include <gtest/gtest.h>
#include <png.h>

#include "image/codecs.h"
#include "metadata_fixtures.h"

namespace quvo::image::test {
namespace {

// PNG stores its integers with the high byte first, so the gamma 45455 (0xB18F) becomes 0, 0,
// 0xB1, 0x8F.
Bytes Be32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Calls below mix named byte strings with brace lists: {0} becomes a part of one zero byte, {0, 0}
// one of two. An empty part adds nothing.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Keyword and text, each as given, with the separators the chunk types use.
Bytes Text(const std::string& key, const std::string& text) {
  // tEXt has one zero byte between keyword and text and none after the text, whose end follows
  // from the chunk's length.
  return Join({FromString(key), {0}, FromString(text)});
}
Bytes CompressedText(const std::string& key, const std::string& text) {
  // The first zero ends the keyword; the second is the compression method, where 0 means zlib's
  // deflate.
  return Join({FromString(key), {0, 0}, Deflated(FromString(text))});
}
Bytes InternationalText(const std::string& key, const std::string& text, bool compressed) {
  // After the keyword's zero come the compression flag and the method, then the language tag and
  // an empty translated keyword, both ended by a zero. The flag covers the text alone, so the
  // fields before it stay plain.
  return Join({FromString(key),
               {0, static_cast<uint8_t>(compressed), 0},
               FromString("en"),
               {0},
               {0},
               compressed ? Deflated(FromString(text)) : FromString(text)});
}
Bytes Profile(const std::string& name, const Bytes& icc) {
  // iCCP has the layout of zTXt: the name, its zero, method 0, then the deflated profile.
  return Join({FromString(name), {0, 0}, Deflated(icc)});
}
// Nine bytes in all: two 32-bit densities and the unit, 1 for per metre and 0 for a bare ratio.
Bytes Phys(uint32_t x, uint32_t y, uint8_t unit) { return Join({Be32(x), Be32(y), {unit}}); }

// ImageMagick's layout: name, length, then hexadecimal lines.
std::string RawProfileText(const std::string& name, const Bytes& bytes) {
  std::string text = "\n" + name + "\n" + std::string(8, ' ') + std::to_string(bytes.size());
  static const char* kDigits = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // True for the first byte too, which ends the line with the length; after that a line holds 36
    // bytes, or 72 digits. The five IPTC bytes used below end as a line with 5 and a line with
    // 1c02000000.
    if (i % 36 == 0) text += '\n';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text + "\n";
}

// The base that many tests copy and add chunks to. With 20 × 15 = 300 colours it is past the 256 a
// palette holds, so an RGB profile or a six-byte colour fits it.
const Bytes kRgbPng = EncodeImage(Pattern(20, 15), Format::Png);  // 300 colours: RGB
const std::string kXmp =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>"
    "<?xpacket end='w'?>";
// In cHRM's order: x and y of the white point, then of red, green and blue, each times 100000.
// White is 0.3127, 0.3290.
const std::array<uint32_t, 8> kChromaticities = {31270, 32900, 64000, 33000,
                                                 30000, 60000, 15000, 6000};

// Puts one sound chunk of each kind into the same file, so that the chunks must also get along
// with each other, then checks where each ends up in Metadata.
TEST(PngReading, AncillaryChunksBecomeMetadata) {
  const Bytes icc = MakeIccProfile("Quvo test RGB");
  const Bytes exif = MakeExif({.orientation = 1});
  const std::string longText(3000, 'x');
  Bytes png = kRgbPng;
  png = WithChunk(png, "iCCP", Profile("Quvo test RGB", icc));
  // 45455 is 1 / 2.2 times 100000, as gAMA stores it.
  png = WithChunk(png, "gAMA", Be32(45455));
  png = WithChunk(png, "cHRM",
                  Join({Be32(31270), Be32(32900), Be32(64000), Be32(33000), Be32(30000),
                        Be32(60000), Be32(15000), Be32(6000)}));
  png = WithChunk(png, "eXIf", exif);
  // 300 dots per inch are 300 / 0.0254 = 11811.02 per metre, stored as 11811; the test expects the
  // round 300 back.
  png = WithChunk(png, "pHYs", Phys(11811, 11811, 1));
  png = WithChunk(png, "iTXt", InternationalText("XML:com.adobe.xmp", kXmp, false));
  png = WithChunk(png, "tEXt", Text("Title", "Caf\xe9"));  // Latin-1
  png = WithChunk(png, "zTXt", CompressedText("Description", longText));
  png = WithChunk(png, "iTXt", InternationalText("Author", "J\u00fcrgen \u5c71\u7530", true));
  png = WithChunk(png, "tEXt", Text("Comment", "before the pixels"));
  // The last argument puts the chunk behind the image data, so the reader must go on past the
  // pixels and join what it finds there to what came before.
  png = WithChunk(png, "tEXt", Text("Comment", "after the pixels"), true);
  png = WithChunk(png, "tEXt", Text("Software", "after, too"), true);

  const Image image = DecodeImage(png);
  EXPECT_EQ(image.rgb, Pattern(20, 15).rgb);
  // The streamed front() is evaluated only when the expectation fails, which means there is a
  // warning to show; on an empty list it is not reached.
  EXPECT_TRUE(image.warnings.empty()) << image.warnings.front();
  const Metadata& metadata = image.metadata;
  EXPECT_EQ(metadata.icc, icc);
  EXPECT_EQ(metadata.gamma, 45455u);
  EXPECT_EQ(metadata.chromaticities, kChromaticities);
  EXPECT_FALSE(metadata.srgbIntent);
  // Compared by tags and not byte by byte, so the block may be laid out anew as long as its
  // content is the same.
  EXPECT_EQ(ExifTags(metadata.exif), ExifTags(exif));
  EXPECT_EQ(metadata.resolution, (Resolution{300, 300, Resolution::Unit::Inch}));
  EXPECT_EQ(metadata.xmp, kXmp);
  EXPECT_EQ(metadata.comments, (std::vector<std::string>{"before the pixels", "after the pixels"}));
  // The entries keep the file's order across tEXt, zTXt and iTXt, and all are UTF-8 here: the
  // Latin-1 byte E9 of "Caf\xe9" has become two bytes. The XMP packet and the two comments went to
  // fields of their own and must not show up again.
  EXPECT_EQ(metadata.text, (std::vector<TextEntry>{{"Title", "Caf\u00e9"},
                                                   {"Description", longText},
                                                   {"Author", "J\u00fcrgen \u5c71\u7530"},
                                                   {"Software", "after, too"}}));
}

TEST(PngReading, SrgbAloneIsNotGammaOrChromaticities) {
  // libpng knows sRGB's gamma and primaries; the file stores neither.
  const Metadata metadata = DecodeImage(WithChunk(kRgbPng, "sRGB", {1})).metadata;
  EXPECT_EQ(metadata.srgbIntent, 1);
  EXPECT_FALSE(metadata.gamma);
  EXPECT_FALSE(metadata.chromaticities);
}

// Per metre is read as the unit a person most likely gave: whole dots per
// inch where they give it exactly, else whole dots per centimetre; written
// back it is the same number per metre.
TEST(PngResolution, EachUnitBothWays) {
  using Unit = Resolution::Unit;
  // 2835 × 0.0254 is 72.009, and 72 / 0.0254 = 2834.6 rounds back to 2835, so it reads as 72 per
  // inch. 4000 would be 101.6 per inch but is 40 per centimetre. 1234 is whole in neither unit
  // (31.34 and 12.34), so it stays an unrounded figure per inch. Unit 0 is passed through as a
  // ratio.
  const struct {
    uint32_t x, y;
    uint8_t unit;
    Resolution resolution;
  } cases[] = {
      {2835, 2835, 1, {72, 72, Unit::Inch}},
      {11811, 5906, 1, {300, 150, Unit::Inch}},
      {4000, 4000, 1, {40, 40, Unit::Centimetre}},
      {1234, 1234, 1, {1234 * 0.0254, 1234 * 0.0254, Unit::Inch}},
      {3, 2, 0, {3, 2, Unit::None}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
    const Image image = DecodeImage(WithChunk(kRgbPng, "pHYs", Phys(c.x, c.y, c.unit)));
    // An assertion that stops the test, since the lines after it dereference the optional.
    ASSERT_TRUE(image.metadata.resolution);
    EXPECT_EQ(image.metadata.resolution->unit, c.resolution.unit);
    EXPECT_DOUBLE_EQ(image.metadata.resolution->x, c.resolution.x);
    EXPECT_DOUBLE_EQ(image.metadata.resolution->y, c.resolution.y);
    // The decoded image is encoded again as it is, so rounding to a whole unit must undo itself:
    // 72 per inch has to come out as 2835 and not as 2834.
    const LibpngView written = ReadWithLibpng(EncodeImage(image, Format::Png));
    EXPECT_EQ(written.phys, (std::array<uint32_t, 3>{c.x, c.y, c.unit}));
  }
  // Only whole numbers per unit fit in pHYs: a bare ratio keeps three
  // decimals; a resolution of nothing is not written.
  Image image = Pattern(20, 15);
  // The fraction makes both sides scale by 1000, giving 1500 to 1000; the whole ratio 3 to 2 in
  // the table above is written unscaled.
  image.metadata.resolution = Resolution{1.5, 1, Unit::None};
  EXPECT_EQ(ReadWithLibpng(EncodeImage(image, Format::Png)).phys,
            (std::array<uint32_t, 3>{1500, 1000, 0}));
  image.metadata.resolution = Resolution{0, 0, Unit::Inch};
  EXPECT_FALSE(ReadWithLibpng(EncodeImage(image, Format::Png)).phys);
}

TEST(PngReading, RawProfilesOfOtherProgramsAreReadNotKeptAsText) {
  const Bytes exif = MakeExif({.orientation = 1, .pixelWidth = 20, .pixelHeight = 15});
  Bytes png = kRgbPng;
  // This profile carries the six bytes "Exif", 0, 0 that JPEG puts before the TIFF data. The
  // reader has to strip them for the tags to match `exif`, which has no such prefix.
  png = WithChunk(png, "zTXt",
                  CompressedText("Raw profile type exif",
                                 RawProfileText("exif", Join({FromString("Exif"), {0, 0}, exif}))));
  png = WithChunk(png, "zTXt",
                  CompressedText("Raw profile type xmp", RawProfileText("xmp", FromString(kXmp))));
  // The smallest IPTC dataset: marker 0x1c, record 2, dataset 0 and a length of zero in two bytes.
  png = WithChunk(
      png, "zTXt",
      CompressedText("Raw profile type iptc", RawProfileText("iptc", {0x1c, 2, 0, 0, 0})));
  png = WithChunk(png, "zTXt",
                  CompressedText("Raw profile type 8bim", RawProfileText("8bim", FromString("x"))));
  const Metadata metadata = DecodeImage(png).metadata;
  EXPECT_EQ(ExifTags(metadata.exif), ExifTags(exif));
  EXPECT_EQ(metadata.xmp, kXmp);
  EXPECT_EQ(metadata.iptc, (Bytes{0x1c, 2, 0, 0, 0}));
  ASSERT_EQ(metadata.text.size(), 1u);  // what the library does not take in stays as it was
  EXPECT_EQ(metadata.text[0].keyword, "Raw profile type 8bim");

  // eXIf and XMP's own iTXt come first; the raw copies are dropped.
  const Bytes own = MakeExif({.orientation = 1});
  // `own` has no pixel size while the raw copy has one, so the tags tell which of the two was
  // taken. The one text left is the 8bim entry; a dropped raw copy must not come back as text.
  const Metadata both = DecodeImage(WithChunk(png, "eXIf", own)).metadata;
  EXPECT_EQ(ExifTags(both.exif), ExifTags(own));
  EXPECT_EQ(both.text.size(), 1u);
}

// Damage outside the pixels must cost no more than the chunk it is in: the picture still decodes,
// one warning says what went, and no half-read metadata stays behind.
TEST(PngReading, DamagedChunksAreDroppedWithOneWarning) {
  // A grey picture is needed because an RGB profile that is sound in itself is wrong only on one.
  const Bytes greyPng = MakePng({.width = 4,
                                 .height = 2,
                                 .colourType = PNG_COLOR_TYPE_GRAY,
                                 .rows = {{0, 50, 100, 150}, {200, 250, 1, 2}}});
  auto withBadCrc = [](Bytes png, const std::string& type, const Bytes& data) {
    // Offsets count from the chunk's type, so 4 is the first byte of its data, which must not be
    // empty. Flipping the lowest bit turns the T of "Title" into U, and the final false leaves the
    // old CRC in place, which then no longer fits.
    return WithPngChunkChanged(WithChunk(std::move(png), type, data), type, 4, data[0] ^ 1, false);
  };
  Bytes misSized = MakeIccProfile("p");
  // A profile begins with its own size in four bytes, high byte first. Changing the lowest one
  // makes the stated size wrong while the data stays whole.
  misSized[3] = 1;
  const Bytes withText = WithChunk(kRgbPng, "tEXt", Text("Title", "kept"), true);
  // The last 12 bytes are IEND (length, type, CRC). Six more take the text chunk's CRC and the
  // last two letters of "kept", so the file ends inside a chunk.
  const Bytes cutInText =
      Bytes(withText.begin(), withText.begin() + static_cast<ptrdiff_t>(withText.size() - 12 - 6));
  // `warning` is the beginning of the expected message. Entries that stop early, such as "(zTXt:",
  // leave open the detail that follows.
  const struct {
    const char* name;
    Bytes png;
    std::string warning;
  } cases[] = {
      {"iCCP, the profile's length wrong", WithChunk(kRgbPng, "iCCP", Profile("p", misSized)),
       "damaged PNG iCCP chunk dropped (profile 'p': 'desc': ICC profile tag outside profile)"},
      {"iCCP, an RGB profile on grey",
       WithChunk(greyPng, "iCCP", Profile("p", MakeIccProfile("p"))),
       "damaged PNG iCCP chunk dropped (profile 'p': 'RGB ': RGB color space not permitted on "
       "grayscale PNG)"},
      {"iCCP, not compressed data",
       WithChunk(kRgbPng, "iCCP", Join({FromString("p"), {0, 0, 1, 2, 3}})),
       "damaged PNG iCCP chunk dropped"},
      {"eXIf without a byte order",
       WithChunk(kRgbPng, "eXIf", FromString(std::string("Exif\0\0MM", 8))),
       "damaged PNG eXIf chunk dropped (incorrect byte-order specifier)"},
      {"gAMA of zero", WithChunk(kRgbPng, "gAMA", Be32(0)), "damaged PNG gAMA chunk dropped"},
      {"pHYs too short", WithChunk(kRgbPng, "pHYs", {0, 0, 1}), "damaged PNG pHYs chunk dropped"},
      {"sRGB intent 9", WithChunk(kRgbPng, "sRGB", {9}), "damaged PNG sRGB chunk dropped"},
      {"tEXt, CRC wrong", withBadCrc(kRgbPng, "tEXt", Text("Title", "lost")),
       "damaged PNG text chunk dropped (tEXt: CRC error)"},
      {"zTXt, not compressed data",
       WithChunk(kRgbPng, "zTXt", Join({FromString("Title"), {0, 0, 7, 7}})),
       "damaged PNG text chunk dropped (zTXt:"},
      {"a raw profile of bad digits",
       WithChunk(kRgbPng, "tEXt", Text("Raw profile type exif", "\nexif\n 4\nzz00ff00\n")),
       "damaged PNG text chunk dropped"},
      {"cut in a chunk after the pixels", cutInText,
       "damaged PNG data after the pixels dropped (truncated)"},
      // Three rows of data under a header of two.
      {"more image data than rows",
       WithPngSize(MakePng({.width = 4,
                            .height = 3,
                            .colourType = PNG_COLOR_TYPE_GRAY,
                            .rows = {{0, 50, 100, 150}, {200, 250, 1, 2}, {9, 8, 7, 6}}}),
                   4, 2),
       "PNG file damaged where no pixel is lost ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = DecodeImage(c.png);
    // Byte 19 is the lowest of the width's four: 8 of signature, 4 of length and 4 of type come
    // before bytes 16 to 19. That is enough for the widths here, 20 and 4.
    EXPECT_EQ(image.width, c.png[19]);  // the pixels are all there
    ASSERT_EQ(image.warnings.size(), 1u);
    // substr stops at the end of a shorter warning, so one that is too short compares unequal and
    // does not read past its end.
    EXPECT_EQ(image.warnings[0].substr(0, c.warning.size()), c.warning);
    // This holds for the cut file too: its title was nearly complete, yet it is dropped whole.
    EXPECT_EQ(image.metadata, Metadata{});
  }
  // Cut in IEND, or before it, the file has lost nothing.
  for (size_t cut : {0, 4, 11}) {
    // `cut` is how many of IEND's 12 bytes are left: none, the length alone, or all but the last
    // byte of the CRC.
    SCOPED_TRACE(cut);
    const Image image =
        DecodeImage(Bytes(withText.begin(), withText.end() - 12 + static_cast<ptrdiff_t>(cut)));
    EXPECT_TRUE(image.warnings.empty()) << image.warnings.front();
    EXPECT_EQ(image.metadata.text.size(), 1u);
  }
}

TEST(PngProbe, TheHeaderIsJudgedFromItsFirst33Bytes) {
  // 33 bytes are the signature (8) and the whole IHDR chunk: length 4, type 4, data 13, CRC 4.
  const Bytes header(kRgbPng.begin(), kRgbPng.begin() + 33);
  // The probe has three outcomes: a size, an empty result while there are too few bytes to tell,
  // and an ImageError for a header that is damaged.
  const auto size = detail::ProbePng(header);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 20u);
  EXPECT_EQ(size->height, 15u);
  // One byte of the CRC is missing, so the header cannot be confirmed yet; that is an empty result
  // and not an error.
  EXPECT_FALSE(detail::ProbePng(Bytes(header.begin(), header.begin() + 32)));
  EXPECT_FALSE(detail::ProbePng(Bytes(header.begin(), header.begin() + 8)));

  // `at` counts from the chunk's type: 0 to 3 are its name, and 4 + n is byte n of the data, where
  // 8 is the bit depth, 9 the colour type, 10 the compression, 11 the filter and 12 the
  // interlacing. With `fixCrc` the checksum matches again, so the field itself has to be refused.
  auto changed = [&](size_t at, uint8_t value, bool fixCrc) {
    return WithPngChunkChanged(header, "IHDR", at, value, fixCrc);
  };
  // "IHDR" becomes "IHDX". Sixteen bytes hold just the signature, the length and this name, and
  // the wrong name is refused there without waiting for the other 17.
  const Bytes renamed = changed(3, 'X', true);
  // In the CRC case the interlace byte becomes 1, a value PNG allows, so the checksum is the one
  // thing wrong.
  const struct {
    const char* name;
    Bytes head;
    std::string message;
  } damaged[] = {
      {"no IHDR first, seen at 16 bytes", Bytes(renamed.begin(), renamed.begin() + 16),
       "damaged PNG file (no IHDR chunk first)"},
      {"IHDR's CRC wrong", changed(4 + 12, 1, false), "damaged PNG file (IHDR: CRC error)"},
      {"a width over 2^31", WithPngSize(header, 0x80000000u, 15),
       "damaged PNG file (invalid image width in IHDR)"},
      {"a height over 2^31", WithPngSize(header, 20, 0xffffffffu),
       "damaged PNG file (invalid image height in IHDR)"},
      {"bit depth 3", changed(4 + 8, 3, true), "damaged PNG file (invalid bit depth in IHDR)"},
      {"colour type 1", changed(4 + 9, 1, true), "damaged PNG file (invalid colour type in IHDR)"},
      {"compression 1", changed(4 + 10, 1, true), "damaged PNG file (unknown compression method"},
      {"filter 1", changed(4 + 11, 1, true), "damaged PNG file (unknown filter method"},
      {"interlace 2", changed(4 + 12, 2, true), "damaged PNG file (unknown interlace method"},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    try {
      detail::ProbePng(c.head);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "probed";
    } catch (const ImageError& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
    }
  }
  // Reading says the same, rather than that the size is too large.
  try {
    // Here the same bad width sits in a complete file, and decoding must give the header's message
    // in full, not just its beginning.
    DecodeImage(WithPngSize(kRgbPng, 0x80000000u, 15));
    ADD_FAILURE() << "decoded";
  } catch (const ImageError& error) {
    EXPECT_STREQ(error.what(), "damaged PNG file (invalid image width in IHDR)");
  }
}

// An image of `width` × `height` whose pixel i has colour colours[i % n].
Image Tiled(int width, int height, const std::vector<std::array<uint8_t, 4>>& colours,
            bool withAlpha) {
  Image image;
  image.width = width;
  image.height = height;
  // The count runs on across rows: with 3 colours and a width of 13 the second row starts at pixel
  // 13, colour 1. `colours` must not be empty because of the modulo, and a colour appears only if
  // the picture has enough pixels to reach it.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const auto& c = colours[i % colours.size()];
    image.rgb.insert(image.rgb.end(), {c[0], c[1], c[2]});
    // Without alpha the plane stays empty and the fourth value of the colours is ignored.
    if (withAlpha) image.alpha.push_back(c[3]);
  }
  return image;
}

// With `grey`, entry i is level i × step. Otherwise red is i and blue 255 - i, and green moves
// from 7 to 200 at 256, which keeps later colours distinct: entry 0 is (0, 7, 255) and entry 256
// is (0, 200, 255). `step` has no effect on these.
std::vector<std::array<uint8_t, 4>> Colours(int count, bool grey, int step = 1,
                                            int alphaEvery = 0) {
  std::vector<std::array<uint8_t, 4>> colours;
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<uint8_t>(i * step);
    // With `alphaEvery` 0 all entries are opaque. With 4 and 40 entries, those at 0, 4, up to 36
    // get their index as alpha, which makes the 10 transparent entries expected below.
    const auto a = static_cast<uint8_t>(alphaEvery && i % alphaEvery == 0 ? i % 200 : 255);
    colours.push_back(grey ? std::array<uint8_t, 4>{v, v, v, a}
                           : std::array<uint8_t, 4>{static_cast<uint8_t>(i),
                                                    static_cast<uint8_t>(i >> 8 ? 200 : 7),
                                                    static_cast<uint8_t>(255 - i), a});
  }
  return colours;
}

TEST(PngWriting, TheLayoutFollowsThePictureAndKeepsEveryPixel) {
  const int palette = PNG_COLOR_TYPE_PALETTE, grey = PNG_COLOR_TYPE_GRAY;
  Image late = Tiled(300, 200, Colours(256, false), false);
  // Pixel 59999 has colour 59999 % 256 = 95, (95, 7, 160); its blue becomes 161, which no other
  // pixel with that red has. Counting colours must therefore go on to the very end.
  late.rgb.back() ^= 1;  // a 257th colour, in the very last pixel
  Image opaqueAlpha = Pattern(20, 15);
  opaqueAlpha.alpha.assign(300, 255);
  // Fully transparent wherever a pixel has one of `colours`; opaque elsewhere.
  const auto clearing = [](Image image, std::vector<std::array<uint8_t, 3>> colours) {
    // Alpha the image had before is overwritten.
    image.alpha.assign(image.rgb.size() / 3, 255);
    for (size_t i = 0; i < image.alpha.size(); ++i)
      for (const auto& c : colours)
        if (std::equal(c.begin(), c.end(), image.rgb.begin() + static_cast<ptrdiff_t>(3 * i)))
          image.alpha[i] = 0;
    return image;
  };
  // 300 colours; Colours() makes colour 0 (0, 7, 255) and colour 1 (1, 7, 254).
  const Image many = Tiled(300, 200, Colours(300, false), false);
  // Pixel 0 has the cleared colour and is then made opaque. A tRNS colour clears each pixel that
  // has it, so it cannot express this picture and a full alpha channel is needed.
  Image alsoOpaque = clearing(many, {{0, 7, 255}});
  alsoOpaque.alpha[0] = 255;
  Image nearlyClear = clearing(many, {{0, 7, 255}});
  // Pixel 300 is colour 0 again (300 % 300), now with alpha 1. A tRNS colour is wholly transparent
  // or not at all, so this rules it out too.
  nearlyClear.alpha[300] = 1;
  Image greyClear = clearing(Tiled(300, 2, Colours(256, true), false), {{77, 77, 77}});
  greyClear.rgb[0] = greyClear.rgb[1] = greyClear.rgb[2] = 78;  // 77 is only ever transparent
  // A palette takes the smallest of 1, 2, 4 or 8 bits that can number its entries: 16 fit in 4
  // bits, 17 need 8. Grey below 8 bits needs levels on that depth's grid, in steps of 255, 85 or
  // 17, so ten greys in steps of 3 become a palette. A profile limits the choice further: an RGB
  // one rules out grey types, a grey one rules out palettes.
  const struct {
    const char* name;
    Image image;
    // `paletteSize` is 0 for layouts without a palette. `transparentEntries` counts alpha values
    // for a palette, but bytes of the tRNS colour otherwise.
    int colourType, bitDepth, paletteSize = 0, transparentEntries = 0;
    std::string profileSpace = "";
  } cases[] = {
      {"2 colours", Tiled(13, 7, Colours(2, false), false), palette, 1, 2},
      {"3 colours", Tiled(13, 7, Colours(3, false), false), palette, 2, 3},
      {"16 colours", Tiled(33, 7, Colours(16, false), false), palette, 4, 16},
      {"17 colours", Tiled(33, 7, Colours(17, false), false), palette, 8, 17},
      {"256 colours", Tiled(300, 200, Colours(256, false), false), palette, 8, 256},
      {"257 colours", Tiled(300, 200, Colours(257, false), false), PNG_COLOR_TYPE_RGB, 8},
      {"the 257th colour last", late, PNG_COLOR_TYPE_RGB, 8},
      {"black and white", Tiled(13, 7, Colours(2, true, 255), false), grey, 1},
      {"4 levels of grey a third apart", Tiled(13, 7, Colours(4, true, 85), false), grey, 2},
      {"16 levels a fifteenth apart", Tiled(13, 7, Colours(16, true, 17), false), grey, 4},
      {"every grey", Tiled(300, 2, Colours(256, true), false), grey, 8},
      {"10 greys of no step", Tiled(13, 7, Colours(10, true, 3), false), palette, 4, 10},
      {"opaque alpha", opaqueAlpha, PNG_COLOR_TYPE_RGB, 8},
      {"3 colours, one transparent", Tiled(13, 7, Colours(3, false, 1, 3), true), palette, 2, 3, 1},
      {"colour and alpha", Pattern(20, 15, true), PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"grey and alpha, few pairs", Tiled(13, 7, Colours(40, true, 5, 4), true), palette, 8, 40,
       10},
      {"grey and alpha, many pairs", Tiled(300, 2, Colours(300, true, 1, 1), true),
       PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      // One colour fully transparent and no other transparency: tRNS names
      // it (six bytes for RGB, two for grey) and no alpha is stored.
      {"colour, one colour transparent", clearing(many, {{0, 7, 255}}), PNG_COLOR_TYPE_RGB, 8, 0,
       6},
      {"colour, two colours transparent", clearing(many, {{0, 7, 255}, {1, 7, 254}}),
       PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"colour, the transparent colour opaque too", alsoOpaque, PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"colour, one colour transparent and a pixel nearly", nearlyClear, PNG_COLOR_TYPE_RGB_ALPHA,
       8},
      {"grey, one level transparent, a grey profile", greyClear, grey, 8, 0, 2, "GRAY"},
      {"grey, an RGB profile", Tiled(300, 2, Colours(256, true), false), palette, 8, 256, 0,
       "RGB "},
      {"10 greys, a grey profile", Tiled(13, 7, Colours(10, true, 3), false), grey, 8, 0, 0,
       "GRAY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = c.image;
    if (!c.profileSpace.empty()) image.metadata.icc = MakeIccProfile("p", c.profileSpace);
    const Bytes png = EncodeImage(image, Format::Png);
    const LibpngView view = ReadWithLibpng(png);
    EXPECT_EQ(view.colourType, c.colourType);
    EXPECT_EQ(view.bitDepth, c.bitDepth);
    EXPECT_EQ(view.paletteSize, c.paletteSize);
    EXPECT_EQ(view.transparentEntries, c.transparentEntries);
    // Without a profile both sides are empty, so this also checks that none is made up.
    EXPECT_EQ(view.icc, image.metadata.icc);
    // True for an empty plane as well, so a picture without alpha and one with nothing but 255 are
    // both expected back without any.
    const bool opaque =
        std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a == 255; });
    // Read by both the library's decoder and libpng, so that a mistake shared by its writer and
    // reader still shows.
    const Image back = DecodeImage(png);
    EXPECT_EQ(back.rgb, image.rgb);
    EXPECT_EQ(back.alpha, opaque ? Bytes{} : image.alpha);
    EXPECT_EQ(view.pixels.rgb, image.rgb);
    EXPECT_EQ(view.pixels.alpha, opaque ? Bytes{} : image.alpha);
  }
}

TEST(PngWriting, MetadataAsLibpngAndExiv2ReadIt) {
  Image image = Pattern(20, 15);
  Metadata& metadata = image.metadata;
  metadata.icc = MakeIccProfile("Quvo test RGB");
  metadata.exif = MakeExif({.orientation = 1, .pixelWidth = 20, .pixelHeight = 15});
  metadata.xmp = kXmp;
  metadata.comments = {"a comment"};
  // The entries cover the ways a text can be written: short or long, within Latin-1 or beyond it,
  // and last a keyword that PNG cannot hold.
  metadata.text = {{"Title", "Caf\u00e9"},
                   {"Author", "J\u00fcrgen \u5c71\u7530"},
                   {"Description", std::string(2000, 'y')},
                   {"Story", std::string(1500, 'z') + "\u5c71"},
                   {"K\u00e9y \u5c71", "beyond Latin-1: not written"}};
  metadata.resolution = Resolution{300, 300, Resolution::Unit::Inch};
  metadata.gamma = 45455;
  metadata.chromaticities = kChromaticities;

  const Bytes png = EncodeImage(image, Format::Png);
  const LibpngView view = ReadWithLibpng(png);
  EXPECT_EQ(view.icc, metadata.icc);
  EXPECT_EQ(view.iccName, "Quvo test RGB");
  EXPECT_EQ(view.gamma, 45455);
  EXPECT_EQ(ExifTags(view.exif), ExifTags(metadata.exif));
  EXPECT_EQ(view.phys, (std::array<uint32_t, 3>{11811, 11811, 1}));
  // In the order expected in the file. Text within Latin-1 goes to tEXt or, when long, zTXt, with
  // the é back to the single byte E9; other text goes to iTXt as UTF-8, compressed when long. XMP
  // stays uncompressed.
  const struct {
    std::string key, text;
    int compression;
  } texts[] = {
      {"XML:com.adobe.xmp", kXmp, PNG_ITXT_COMPRESSION_NONE},
      {"Comment", "a comment", PNG_TEXT_COMPRESSION_NONE},
      {"Title", "Caf\xe9", PNG_TEXT_COMPRESSION_NONE},
      {"Author", "J\u00fcrgen \u5c71\u7530", PNG_ITXT_COMPRESSION_NONE},
      {"Description", std::string(2000, 'y'), PNG_TEXT_COMPRESSION_zTXt},
      {"Story", std::string(1500, 'z') + "\u5c71", PNG_ITXT_COMPRESSION_zTXt},
  };
  // Six: XMP, the comment and four of the five entries. Stopping here on a mismatch keeps the loop
  // from indexing past the end.
  ASSERT_EQ(view.texts.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i].key);
    EXPECT_EQ(view.texts[i].key, texts[i].key);
    EXPECT_EQ(view.texts[i].text, texts[i].text);
    EXPECT_EQ(view.texts[i].compression, texts[i].compression);
  }
  // What readers that stop at the pixels need comes before them.
  const std::vector<std::string> chunks = ChunkTypes(png);
  // A chunk that is missing is found at end(), which is not before the pixels, so the loop below
  // fails for it as well.
  const auto pixels = std::find(chunks.begin(), chunks.end(), "IDAT");
  for (const char* type : {"iCCP", "gAMA", "cHRM", "eXIf", "pHYs", "iTXt"})
    EXPECT_LT(std::find(chunks.begin(), chunks.end(), type), pixels) << type;

  const Image back = DecodeImage(png);
  // Takes out the entry whose keyword could not be written. `metadata` refers to the image's own,
  // so this must come after the encoding; all that is left has to survive the round trip.
  metadata.text.pop_back();
  EXPECT_EQ(back.metadata, metadata);
}

TEST(PngWriting, ColourChunksPngCannotHoldAreLeftOutNotThePicture) {
  const Image colour = Pattern(20, 15);
  const struct {
    const char* name;
    Bytes icc;
    std::optional<int> srgb;
    bool iccKept;
  } cases[] = {
      {"a grey profile on colour", MakeIccProfile("g", "GRAY"), {}, false},
      {"not a profile", FromString(std::string(200, 'p')), {}, false},
      {"a CMYK profile", MakeIccProfile("c", "CMYK"), {}, false},
      {"an RGB profile", MakeIccProfile("r"), {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = colour;
    image.metadata.icc = c.icc;
    // A companion to the profile: it has to reach the file whether the profile is kept or refused.
    image.metadata.gamma = 45455;
    const Bytes png = EncodeImage(image, Format::Png);
    const LibpngView view = ReadWithLibpng(png);
    EXPECT_EQ(view.pixels.rgb, colour.rgb);
    // A refused profile leaves no iCCP chunk behind, and the encoder does not throw for it.
    EXPECT_EQ(view.icc.empty(), !c.iccKept);
    EXPECT_EQ(view.gamma, 45455);  // the rest stays
  }
}

TEST(PngWriting, TheProfileIsNamedByItsOwnDescription) {
  // PNG allows a name of 1 to 79 bytes without leading, trailing or doubled spaces. So outer
  // spaces go, a run of spaces or a tab becomes one space, 100 letters are cut to 79, and an empty
  // description gets a fixed name.
  const struct {
    std::string description, name;
  } cases[] = {
      {"Quvo test RGB", "Quvo test RGB"},
      {"  two  spaces\tand a tab ", "two spaces and a tab"},
      {std::string(100, 'n'), std::string(79, 'n')},
      {"", "ICC profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Image image = Pattern(20, 15);
    image.metadata.icc = MakeIccProfile(c.description);
    EXPECT_EQ(ReadWithLibpng(EncodeImage(image, Format::Png)).iccName, c.name);
  }
}

}  // namespace
}  // namespace quvo::image::test
