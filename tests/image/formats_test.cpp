// Which format a name asks for and which format bytes are in, and the table
// of formats those come from.
#include "image/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "concat.h"
#include "files.h"
#include "fixtures.h"
#include "gif_fixtures.h"
#include "image/codecs.h"

namespace quvo::image::test {
namespace {

TEST(FormatFromExtension, NamesAndCases) {
  const struct {
    const char* path;
    std::optional<Format> format;
  } cases[] = {
      {"a.png", Format::Png},
      {"dir.d/A.PNG", Format::Png},
      {"b.jpg", Format::Jpeg},
      {"b.JPEG", Format::Jpeg},
      {"b.Jpeg", Format::Jpeg},
      {"c.bmp", Format::Bmp},
      {"d.ppm", Format::Ppm},
      {"d.PNM", Format::Pnm},
      {"d.pgm", Format::Pgm},
      {"d.PBM", Format::Pbm},
      {"d.Pam", Format::Pam},
      {"e.tif", Format::Tiff},
      {"e.TIFF", Format::Tiff},
      {"f.webp", Format::Webp},
      {"g.Gif", Format::Gif},
      {"archive.png.gz", {}},
      {"png", {}},
      {".png", {}},
      {"x.pn", {}},
      {"x.jpgx", {}},
      {"folder.png/file", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FormatFromExtension(c.path), c.format);
  }
}

// Most signatures stand beside near misses. A P with its digit counts only when white space, a #
// or the end of the data follows, so P6x is unknown. A TIFF's 42 or 43 must lie in the byte order
// that II or MM announces, and RIFF is WebP only with the whole of WEBP at byte 8.
TEST(SniffFormat, Signatures) {
  const struct {
    Bytes bytes;
    std::optional<Format> format;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, Format::Png},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a}, {}},        // cut short
      {{0x89, 'P', 'N', 'G', '\n', '\n', 0x1a, '\n'}, {}},  // line ends mangled
      {{0xff, 0xd8, 0xff, 0xe0}, Format::Jpeg},
      {{0xff, 0xd8, 0x00}, {}},
      {FromString("BM"), Format::Bmp},
      {FromString("BA"), {}},
      {FromString("P6\n1 1\n255\n"), Format::Ppm},
      {FromString("P6#c\n"), Format::Ppm},
      {FromString("P6"), Format::Ppm},   // a header cut short: truncated, not unknown
      {FromString("P3 "), Format::Ppm},  // refused by name when decoded
      {FromString("P5\t"), Format::Ppm},
      {FromString("P8 "), {}},
      {FromString("P6x"), {}},
      {FromString("Pinned text"), {}},
      {FromString("GIF89a"), Format::Gif},
      {FromString("GIF87a"), Format::Gif},
      {FromString("GIF88a"), {}},
      {FromString("GIF8"), {}},
      {{'I', 'I', 42, 0}, Format::Tiff},
      {{'M', 'M', 0, 42}, Format::Tiff},
      {{'I', 'I', 43, 0}, Format::Tiff},  // BigTIFF
      {{'M', 'M', 0, 43}, Format::Tiff},
      {{'I', 'I', 0, 42}, {}},  // byte order and number disagree
      {{'M', 'M', 42, 0}, {}},
      {{'I', 'I', 42}, {}},
      {{'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, Format::Webp},
      {{'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, {}},
      {{'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E', 'B'}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The bytes are their own label. Built from iterators, the string keeps the zero bytes of the
    // TIFF and RIFF cases, where a C string would end.
    SCOPED_TRACE(std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(SniffFormat(c.bytes), c.format);
  }
}

TEST(FormatName, EachFormat) {
  EXPECT_STREQ(FormatName(Format::Png), "PNG");
  EXPECT_STREQ(FormatName(Format::Jpeg), "JPEG");
  EXPECT_STREQ(FormatName(Format::Bmp), "BMP");
  EXPECT_STREQ(FormatName(Format::Ppm), "PPM");
  EXPECT_STREQ(FormatName(Format::Tiff), "TIFF");
  EXPECT_STREQ(FormatName(Format::Webp), "WebP");
  EXPECT_STREQ(FormatName(Format::Gif), "GIF");
  EXPECT_STREQ(FormatName(Format::Pgm), "PGM");
  EXPECT_STREQ(FormatName(Format::Pbm), "PBM");
  EXPECT_STREQ(FormatName(Format::Pam), "PAM");
  EXPECT_STREQ(FormatName(Format::Pnm), "PNM");
}

// ---- The table --------------------------------------------------------------

// A small file of each format: the library's own for a format it writes,
// giflib's for GIF. A format added to the table that is only read needs
// its sample here.
Bytes SampleOf(const FormatRecord& record) {
  if (record.encode) return EncodeImage(Pattern(5, 4, record.writes.alpha), record.format);
  if (record.format == Format::Gif)
    return MakeGif({.width = 5,
                    .height = 4,
                    .palette = {{0, 0, 0}, {255, 255, 255}},
                    .frames = {{.width = 5, .height = 4, .indices = Bytes(20, 1)}}});
  ADD_FAILURE() << record.name << " has no sample";
  return {};
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// What a format's files may take for each pixel bounds how much of an input
// is read: the library's own files of the pictures that cost the most (noise
// in every channel, alpha too, at JPEG's best quality; one pixel wide, where
// rows' padding and a JPEG's blocks weigh most) stay within it, headers
// aside, so none of them is refused.
TEST(FormatTable, TheMostBytesAPixelHoldsForTheLibrarysOwnCostliestFiles) {
  uint32_t x = 12345;
  for (const FormatRecord* record : Formats()) {
    if (!record->encode) continue;
    EXPECT_GT(record->mostBytesPerPixel, 0u) << record->name;
    for (const auto& [width, height] : {std::pair{1, 4096}, std::pair{96, 64}}) {
      SCOPED_TRACE(std::string(record->name) + " " + std::to_string(width) + " × " +
                   std::to_string(height));
      Image noise = Pattern(width, height, record->writes.alpha);
      for (uint8_t& sample : noise.rgb)
        sample = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
      for (uint8_t& sample : noise.alpha)
        sample = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
      const size_t pixels = static_cast<size_t>(width) * height;
      const size_t written = EncodeImage(noise, record->format, {.jpegQuality = 100}).size();
      EXPECT_LE(written, pixels * record->mostBytesPerPixel + 4096);
    }
  }
}

TEST(FormatTable, EveryFormatOnceWithANameAndANameOfItsOwn) {
  std::map<Format, int> seen;
  for (const FormatRecord* record : Formats()) {
    SCOPED_TRACE(record->name);
    EXPECT_EQ(++seen[record->format], 1) << "listed twice";
    EXPECT_EQ(FindFormat(record->format), record);
    EXPECT_STREQ(FormatName(record->format), record->name);
    EXPECT_EQ(CanWrite(record->format), record->encode != nullptr);
    EXPECT_FALSE(record->names.empty());
    // A format written has a name to write it under, and a largest side.
    const bool writtenName =
        std::ranges::any_of(record->names, [](const FileNames& names) { return names.written; });
    EXPECT_EQ(writtenName, record->encode != nullptr);
    if (record->encode) {
      EXPECT_GT(record->largestSide, 0u);
    }
    // What is written is read back.
    const Holds& r = record->reads;
    const Holds& w = record->writes;
    for (const auto& [read, written] : {std::pair{r.alpha, w.alpha},
                                        {r.icc, w.icc},
                                        {r.exif, w.exif},
                                        {r.xmp, w.xmp},
                                        {r.iptc, w.iptc},
                                        {r.comments, w.comments},
                                        {r.text, w.text},
                                        {r.resolution, w.resolution},
                                        {r.colourChunks, w.colourChunks}})
      EXPECT_TRUE(read || !written);
  }
  EXPECT_EQ(seen.size(), Formats().size());
}

TEST(FormatTable, EveryExtensionNamesItsFormat) {
  for (const FormatRecord* record : Formats()) {
    for (const FileNames& names : record->names) {
      EXPECT_FALSE(names.extensions.empty()) << names.label;
      for (const char* extension : names.extensions) {
        SCOPED_TRACE(extension);
        for (const std::string& name :
             {"x." + std::string(extension), "dir.d/X." + Upper(extension)}) {
          EXPECT_EQ(FormatKnownBy(name), record->format);
          // Written under its written names; a format only read is named,
          // to be refused, by all of its names.
          const bool writes = names.written || !record->encode;
          EXPECT_EQ(FormatFromExtension(name),
                    writes ? std::optional(record->format) : std::nullopt);
        }
      }
    }
  }
  // The written ones, in the table's order, are the list people are told.
  std::vector<std::string> written, told;
  for (const FormatRecord* record : Formats())
    for (const FileNames& names : record->names)
      if (names.written)
        for (const char* extension : names.extensions)
          written.push_back("." + std::string(extension));
  const std::string list = WritableExtensions();
  const std::regex extension(R"(\.[a-z0-9]+)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), extension);
       it != std::sregex_iterator(); ++it)
    told.push_back(it->str());
  EXPECT_EQ(told, written);
  EXPECT_EQ(FormatKnownBy("x.txt"), std::nullopt);
  EXPECT_EQ(FormatKnownBy("png"), std::nullopt);
}

// A kind read by another record (Netpbm's) is recognised by that one's.
TEST(FormatTable, EachSampleIsRecognisedByItsOwnSignatureAlone) {
  for (const FormatRecord* record : Formats()) {
    SCOPED_TRACE(record->name);
    const Bytes sample = SampleOf(*record);
    const FormatRecord* reader = FindFormat(record->readBy.value_or(record->format));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->readBy) << "read by a kind that is itself read by another";
    EXPECT_EQ(record->signature == nullptr, record->readBy.has_value());
    EXPECT_EQ(record->probe == nullptr, record->readBy.has_value());
    EXPECT_EQ(record->decode == nullptr, record->readBy.has_value());
    EXPECT_EQ(SniffFormat(sample), reader->format);
    for (const FormatRecord* other : Formats())
      if (other->signature) {
        EXPECT_EQ(other->signature(sample), other == reader) << other->name;
      }
    const std::optional<HeaderSize> size = reader->probe(sample);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 5u);
    EXPECT_EQ(size->height, 4u);
    const Image image = DecodeImage(sample);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 4);
  }
}

TEST(FormatTable, BytesOfNoFormatAreToldTheNameOfEach) {
  const std::string message = detail::UnknownFormatMessage();
  for (const FormatRecord* record : Formats())
    if (!record->readBy) {
      EXPECT_NE(message.find(std::string(" ") + record->name), std::string::npos) << record->name;
    }
  EXPECT_EQ(message, "not a PNG, JPEG, BMP, PPM, TIFF, WebP or GIF file");
}

// What a record says is read, beyond what its format's writer writes (which
// the metadata round trip holds it to), comes out of a file that has it.
TEST(FormatTable, WhatIsReadBeyondWhatIsWrittenIsRead) {
  Bytes alphaBmp = MakeBmp({.width = 1,
                            .height = 1,
                            .bitsPerPixel = 32,
                            .compression = 6,  // alpha bit fields, their masks after the header
                            .gap = 16,
                            .pixels = {1, 2, 3, 0x80}});
  Bytes masks;
  for (uint32_t mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u})
    AppendLe32(masks, mask);
  std::copy(masks.begin(), masks.end(), alphaBmp.begin() + 54);
  const Bytes alphaPam = quvo::test::Concat(
      FromString("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
      Bytes{1, 2, 3, 0x80});
  const Bytes gif =
      MakeGif({.width = 2,
               .height = 1,
               .palette = {{0, 0, 0}, {255, 255, 255}},
               .comments = {"read"},
               .frames = {{.width = 2, .height = 1, .indices = {0, 1}, .transparent = 0}}});
  using Has = bool (*)(const Image&);
  const Has alpha = [](const Image& image) { return !image.alpha.empty(); };
  const Has comments = [](const Image& image) { return !image.metadata.comments.empty(); };
  const struct {
    Format format;
    const char* what;
    const Bytes& file;
    Has has;
  } cases[] = {
      {Format::Bmp, "alpha", alphaBmp, alpha},
      {Format::Ppm, "alpha", alphaPam, alpha},
      {Format::Gif, "alpha", gif, alpha},
      {Format::Gif, "comments", gif, comments},
  };
  std::set<std::pair<Format, std::string>> claimed, shown;
  for (const FormatRecord* record : Formats()) {
    const Holds& r = record->reads;
    const Holds& w = record->writes;
    for (const auto& [name, read, written] : {std::tuple{"alpha", r.alpha, w.alpha},
                                              {"icc", r.icc, w.icc},
                                              {"exif", r.exif, w.exif},
                                              {"xmp", r.xmp, w.xmp},
                                              {"iptc", r.iptc, w.iptc},
                                              {"comments", r.comments, w.comments},
                                              {"text", r.text, w.text},
                                              {"resolution", r.resolution, w.resolution},
                                              {"colourChunks", r.colourChunks, w.colourChunks}})
      if (read && !written) claimed.insert({record->format, name});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format)) + " " + c.what);
    ASSERT_EQ(SniffFormat(c.file), c.format);
    EXPECT_TRUE(c.has(DecodeImage(c.file)));
    shown.insert({c.format, c.what});
  }
  EXPECT_EQ(shown, claimed) << "each such claim needs its case here";
}

// The file dialogs' types, in the order they have always been offered: what
// Save As writes, then, for Open, what is only read.
TEST(FormatTable, TheFileDialogsTypes) {
  using Extensions = std::vector<std::string>;
  const struct {
    Format format;
    const char* label;
    Extensions extensions;
    bool written;
    bool takesQuality;
  } expected[] = {
      {Format::Png, "PNG", {"png"}, true, false},
      {Format::Jpeg, "JPEG", {"jpg", "jpeg"}, true, true},
      {Format::Tiff, "TIFF", {"tif", "tiff"}, true, false},
      {Format::Webp, "WebP", {"webp"}, true, false},
      {Format::Bmp, "BMP", {"bmp"}, true, false},
      {Format::Ppm, "PPM", {"ppm"}, true, false},
      {Format::Pgm, "PGM", {"pgm"}, true, false},
      {Format::Pbm, "PBM", {"pbm"}, true, false},
      {Format::Pam, "PAM", {"pam"}, true, false},
      {Format::Pnm, "PNM", {"pnm"}, true, false},
      {Format::Gif, "GIF", {"gif"}, false, false},
  };
  const std::vector<FileType> types = FileTypes();
  ASSERT_EQ(types.size(), std::size(expected));
  for (size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(types[i].format, expected[i].format);
    EXPECT_EQ(types[i].label, expected[i].label);
    EXPECT_EQ(types[i].extensions, expected[i].extensions);
    EXPECT_EQ(types[i].written, expected[i].written);
    EXPECT_EQ(types[i].takesQuality, expected[i].takesQuality);
  }
}

// Each format's MIME types are the desktop's names for its files: in the
// shared MIME database (where it is installed), each type's file names are
// names of that format, so no type is given to the wrong format.
TEST(FormatTable, MimeTypesNameTheFormatsFiles) {
  const std::filesystem::path database = "/usr/share/mime";
  std::set<std::string> seen;
  for (const FormatRecord* record : Formats()) {
    SCOPED_TRACE(record->name);
    // PAM has no type of its own in the database.
    EXPECT_EQ(record->mimeTypes.empty(), record->format == Format::Pam);
    for (const char* type : record->mimeTypes) {
      EXPECT_TRUE(seen.insert(type).second) << type << " is given twice";
      EXPECT_TRUE(std::regex_match(type, std::regex("image/[a-z0-9.+-]+"))) << type;
      const std::string xml = quvo::test::ReadText(database / (std::string(type) + ".xml"));
      if (xml.empty()) continue;
      const std::regex glob(R"re(<glob pattern="\*\.([a-z0-9]+)")re");
      int ours = 0;
      for (auto it = std::sregex_iterator(xml.begin(), xml.end(), glob);
           it != std::sregex_iterator(); ++it) {
        const auto format = FormatKnownBy("x." + (*it)[1].str());
        if (format == record->format) ++ours;
      }
      EXPECT_GT(ours, 0) << type << ": none of its file names is " << record->name << "'s";
    }
  }
  if (!std::filesystem::exists(database)) GTEST_SKIP() << "no shared MIME database";
}

}  // namespace
}  // namespace quvo::image::test
