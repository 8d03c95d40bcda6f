// Which format a name asks for and which format bytes are in.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace quvo::image::test {
namespace {

// Only the extension of the last path component counts, in upper or lower case or a mix:
// archive.png.gz and folder.png/file give no format. Neither does a name that is nothing but an
// extension (.png), one without a dot (png), or an extension one letter short or long (x.pn,
// x.jpgx).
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
      {"d.PNM", Format::Ppm},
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

// EXPECT_STREQ compares the text; EXPECT_EQ on two C strings would compare their addresses.
TEST(FormatName, EachFormat) {
  EXPECT_STREQ(FormatName(Format::Png), "PNG");
  EXPECT_STREQ(FormatName(Format::Jpeg), "JPEG");
  EXPECT_STREQ(FormatName(Format::Bmp), "BMP");
  EXPECT_STREQ(FormatName(Format::Ppm), "PPM");
  EXPECT_STREQ(FormatName(Format::Tiff), "TIFF");
  EXPECT_STREQ(FormatName(Format::Webp), "WebP");
  EXPECT_STREQ(FormatName(Format::Gif), "GIF");
}

}  // namespace
}  // namespace quvo::image::test
