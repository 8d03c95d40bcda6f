// Netpbm pictures: PBM, PGM and PPM, plain (P1 to P3) and raw (P4 to P6),
// and PAM (P7), with any maxval from 1 to 65535, the headers read as Netpbm
// reads them, the rasters a row at a time. Grey and bit-map pictures come out
// grey (equal channels); PAM's alpha is kept. Written as the extension says,
// at maxval 255: raw PPM, raw PGM (grey as ImageMagick makes it), raw PBM
// (thresholded as ImageMagick's -threshold 50%), PAM (RGB, or RGB_ALPHA with
// alpha), or for .pnm the smallest that holds the picture.
#include <algorithm>
#include <cstring>
#include <string>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

bool IsSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The header stopped before it was whole: "truncated" to the decoder, "not
// yet" to the probe.
struct Incomplete {};

// The family member a magic number names, for messages.
const char* KindName(uint8_t magic) {
  switch (magic) {
    case '1':
    case '4':
      return "PBM";
    case '2':
    case '5':
      return "PGM";
    case '3':
    case '6':
      return "PPM";
    default:
      return "PAM";
  }
}

struct Header {
  uint8_t magic = 0;  // '1' to '7'
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t maxval = 1;
  int depth = 1;        // samples a pixel, as stored
  bool colour = false;  // red, green, blue; else one grey sample
  bool alpha = false;   // the sample after the colour is alpha
  size_t rasterAt = 0;
};

class HeaderReader {
 public:
  explicit HeaderReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  [[noreturn]] void Damaged(const std::string& what) const {
    throw ImageError(std::string("damaged ") + KindName(bytes_[1]) + " file (" + what + ")");
  }

  // The next number, after any whitespace and comments. It must end in
  // whitespace or a comment, which is left for the caller.
  uint64_t Number(const char* what) {
    SkipSpaceAndComments();
    if (at_ == bytes_.size()) throw Incomplete{};
    if (!IsDigit(bytes_[at_])) Damaged(std::string("no ") + what);
    uint64_t value = 0;
    while (at_ < bytes_.size() && IsDigit(bytes_[at_])) {
      value = value * 10 + (bytes_[at_++] - '0');
      if (value > UINT32_MAX) Damaged(std::string(what) + " out of range");
    }
    if (at_ == bytes_.size()) throw Incomplete{};
    if (!IsSpace(bytes_[at_]) && bytes_[at_] != '#')
      Damaged(std::string(what) + " is not a number");
    return value;
  }

  // The single whitespace byte between a raw header and its raster; a
  // comment there stands for one, as in Netpbm.
  void EndOfHeader() {
    if (bytes_[at_] == '#')
      SkipComment();
    else
      ++at_;
  }

  // One line of a PAM header, without its line end and surrounding
  // whitespace; comment lines are skipped.
  std::string Line() {
    for (;;) {
      const uint8_t* start = bytes_.data() + at_;
      const auto* end = static_cast<const uint8_t*>(std::memchr(start, '\n', bytes_.size() - at_));
      if (!end) throw Incomplete{};
      at_ = static_cast<size_t>(end - bytes_.data()) + 1;
      while (start < end && IsSpace(*start)) ++start;
      while (end > start && IsSpace(end[-1])) --end;
      if (start < end && *start == '#') continue;
      return std::string(start, end);
    }
  }

  void SkipSpaceAndComments() {
    while (at_ < bytes_.size()) {
      if (bytes_[at_] == '#')
        SkipComment();
      else if (IsSpace(bytes_[at_]))
        ++at_;
      else
        break;
    }
  }

  size_t Offset() const { return at_; }

 private:
  // A comment runs from '#' through the next newline or carriage return.
  void SkipComment() {
    while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
    if (at_ == bytes_.size()) throw Incomplete{};
    ++at_;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 2;  // past the magic number
};

uint32_t CheckedMaxval(const HeaderReader& reader, uint64_t maxval) {
  if (maxval == 0 || maxval > 65535) reader.Damaged("maxval " + std::to_string(maxval));
  return static_cast<uint32_t>(maxval);
}

// PAM: lines of "KEYWORD value" up to ENDHDR.
void ReadPamHeader(HeaderReader& reader, Header& header) {
  std::optional<uint64_t> width, height, depth, maxval;
  std::string tupleType;
  for (;;) {
    const std::string line = reader.Line();
    if (line.empty()) continue;
    if (line == "ENDHDR") break;
    const size_t space = line.find_first_of(" \t\v\f\r");
    const std::string keyword = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    value.erase(0, value.find_first_not_of(" \t\v\f\r"));
    if (keyword == "TUPLTYPE") {
      // Repeated lines add words, as in Netpbm.
      if (!tupleType.empty() && !value.empty()) tupleType += ' ';
      tupleType += value;
      continue;
    }
    std::optional<uint64_t>* field = keyword == "WIDTH"    ? &width
                                     : keyword == "HEIGHT" ? &height
                                     : keyword == "DEPTH"  ? &depth
                                     : keyword == "MAXVAL" ? &maxval
                                                           : nullptr;
    if (!field) reader.Damaged("unknown header line \"" + line.substr(0, 40) + "\"");
    if (value.empty() || value.size() > 10 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return IsDigit(c); }))
      reader.Damaged(keyword + " is not a number");
    *field = std::stoull(value);
    if (**field > UINT32_MAX) reader.Damaged(keyword + " out of range");
  }
  for (const auto& [field, name] :
       {std::pair{&width, "WIDTH"}, {&height, "HEIGHT"}, {&depth, "DEPTH"}, {&maxval, "MAXVAL"}})
    if (!*field) reader.Damaged(std::string("no ") + name);
  header.width = *width;
  header.height = *height;
  header.maxval = CheckedMaxval(reader, *maxval);
  if (*depth == 0) reader.Damaged("DEPTH 0");

  // The tuple type says what the planes are; without one, the depth does.
  int needed = 0;
  if (tupleType == "BLACKANDWHITE" || tupleType == "GRAYSCALE") {
    needed = 1;
  } else if (tupleType == "BLACKANDWHITE_ALPHA" || tupleType == "GRAYSCALE_ALPHA") {
    needed = 2;
    header.alpha = true;
  } else if (tupleType == "RGB") {
    needed = 3;
    header.colour = true;
  } else if (tupleType == "RGB_ALPHA") {
    needed = 4;
    header.colour = true;
    header.alpha = true;
  } else if (tupleType.empty() && *depth <= 4) {
    needed = static_cast<int>(*depth);
    header.colour = needed >= 3;
    header.alpha = needed == 2 || needed == 4;
  } else if (tupleType.empty()) {
    throw ImageError("PAM with " + std::to_string(*depth) + " planes is not supported");
  } else {
    throw ImageError("PAM of tuple type " + tupleType.substr(0, 40) + " is not supported");
  }
  // Planes past those the tuple type names are read over.
  if (*depth < static_cast<uint64_t>(needed))
    reader.Damaged(tupleType + " with DEPTH " + std::to_string(*depth));
  if (*depth > 64)
    throw ImageError("PAM with " + std::to_string(*depth) + " planes is not supported");
  header.depth = static_cast<int>(*depth);
}

// Everything up to the raster. Throws Incomplete when the bytes end first.
Header ReadHeader(std::span<const uint8_t> bytes) {
  Header header;
  header.magic = bytes.size() >= 2 ? bytes[1] : '6';
  HeaderReader reader(bytes);
  if (bytes.size() <= 2) throw Incomplete{};
  if (header.magic == '7') {
    ReadPamHeader(reader, header);
  } else {
    header.width = reader.Number("width");
    header.height = reader.Number("height");
    const bool bitmap = header.magic == '1' || header.magic == '4';
    if (!bitmap) header.maxval = CheckedMaxval(reader, reader.Number("maxval"));
    header.colour = header.magic == '3' || header.magic == '6';
    header.depth = header.colour ? 3 : 1;
    // Plain rasters are read number by number, skipping whitespace and
    // comments as they come.
    if (header.magic >= '4') reader.EndOfHeader();
  }
  header.rasterAt = reader.Offset();
  return header;
}

// Every sample from 0 to maxval scaled to 8 bits, rounded.
std::vector<uint8_t> ScaleTable(uint32_t maxval) {
  std::vector<uint8_t> table(maxval + 1);
  for (uint32_t v = 0; v <= maxval; ++v)
    table[v] = static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
  return table;
}

// The samples of a plain raster, number by number.
class PlainRaster {
 public:
  PlainRaster(std::span<const uint8_t> bytes, size_t at, uint8_t magic)
      : bytes_(bytes), at_(at), magic_(magic) {}

  uint32_t Next(uint32_t maxval) {
    Skip();
    if (at_ == bytes_.size()) throw ImageError(kTruncated);
    // Bit-map digits need no whitespace between them.
    if (magic_ == '1') {
      const uint8_t c = bytes_[at_++];
      if (c != '0' && c != '1') Damaged("a pixel is not 0 or 1");
      return c - '0';
    }
    if (!IsDigit(bytes_[at_])) Damaged("a sample is not a number");
    uint32_t value = 0;
    while (at_ < bytes_.size() && IsDigit(bytes_[at_])) {
      value = value * 10 + (bytes_[at_++] - '0');
      if (value > maxval) Damaged("a sample over maxval");
    }
    if (at_ < bytes_.size() && !IsSpace(bytes_[at_]) && bytes_[at_] != '#')
      Damaged("a sample is not a number");
    return value;
  }

 private:
  [[noreturn]] void Damaged(const char* what) const {
    throw ImageError(std::string("damaged ") + KindName(magic_) + " file (" + what + ")");
  }

  void Skip() {
    while (at_ < bytes_.size()) {
      if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
      } else if (IsSpace(bytes_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
  }

  std::span<const uint8_t> bytes_;
  size_t at_;
  uint8_t magic_;
};

// A picture of checked dimensions whose pixels are appended row by row:
// memory that is written once, never cleared first.
Image ReservedImage(uint64_t width, uint64_t height, bool withAlpha) {
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const size_t pixels = static_cast<size_t>(width * height);
  image.rgb.reserve(pixels * 3);
  if (withAlpha) image.alpha.reserve(pixels);
  return image;
}

// One row of 8-bit samples, `depth` a pixel, into the picture.
void AppendRow(Image& image, const Header& header, const uint8_t* samples, size_t width) {
  const int depth = header.depth;
  if (header.colour && depth == 3) {
    image.rgb.insert(image.rgb.end(), samples, samples + width * 3);
    return;
  }
  const size_t at = image.rgb.size();
  image.rgb.resize(at + width * 3);
  uint8_t* rgb = image.rgb.data() + at;
  if (header.colour) {
    for (size_t x = 0; x < width; ++x, samples += depth, rgb += 3) {
      rgb[0] = samples[0];
      rgb[1] = samples[1];
      rgb[2] = samples[2];
    }
  } else {
    for (size_t x = 0; x < width; ++x, samples += depth, rgb += 3)
      rgb[0] = rgb[1] = rgb[2] = samples[0];
  }
}

void AppendAlphaRow(Image& image, const Header& header, const uint8_t* samples, size_t width) {
  const int depth = header.depth;
  samples += header.colour ? 3 : 1;
  const size_t at = image.alpha.size();
  image.alpha.resize(at + width);
  uint8_t* alpha = image.alpha.data() + at;
  for (size_t x = 0; x < width; ++x, samples += depth) alpha[x] = *samples;
}

[[noreturn]] void OverMaxval(const Header& header) {
  throw ImageError(std::string("damaged ") + KindName(header.magic) +
                   " file (a sample over maxval)");
}

}  // namespace

std::optional<HeaderSize> ProbePpm(std::span<const uint8_t> head) {
  try {
    const Header header = ReadHeader(head);
    return HeaderSize{header.width, header.height};
  } catch (const Incomplete&) {
    return std::nullopt;
  }
}

namespace {

// A raw raster's rows, one after the other: from the bytes held (a file
// read whole), or, once those are used up, from what `more` reads of the
// file's rest, a chunk of rows at a time into memory reused.
class RasterRows {
 public:
  RasterRows(std::span<const uint8_t> held, const ReadMore* more, size_t rowBytes)
      : held_(held), more_(more), rowBytes_(rowBytes) {}

  // The next row's bytes; "truncated" where the file ends first.
  const uint8_t* Next() {
    if (ready_ == 0) Refill();
    --ready_;
    const uint8_t* row = chunk_ + used_;
    used_ += rowBytes_;
    return row;
  }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;

  void Refill() {
    used_ = 0;
    if (held_.size() >= rowBytes_) {  // whole rows held: read in place
      ready_ = held_.size() / rowBytes_;
      chunk_ = held_.data();
      held_ = held_.subspan(ready_ * rowBytes_);
      return;
    }
    if (!more_) throw ImageError(kTruncated);
    if (scratch_.empty()) scratch_.resize(std::max<size_t>(1, kChunk / rowBytes_) * rowBytes_);
    // The part of a row held first (perhaps from the end of this chunk),
    // then rows to the end of the chunk or of the file.
    std::memmove(scratch_.data(), held_.data(), held_.size());
    size_t got = held_.size();
    while (got < scratch_.size()) {
      const size_t n = (*more_)(scratch_.data() + got, scratch_.size() - got);
      if (n == 0) break;
      got += n;
    }
    if (got < rowBytes_) throw ImageError(kTruncated);
    ready_ = got / rowBytes_;
    chunk_ = scratch_.data();
    held_ = std::span<const uint8_t>(scratch_).subspan(ready_ * rowBytes_, got % rowBytes_);
  }

  std::span<const uint8_t> held_;
  const ReadMore* more_;
  size_t rowBytes_;
  const uint8_t* chunk_ = nullptr;
  size_t ready_ = 0;  // rows left in the chunk
  size_t used_ = 0;   // bytes of the chunk used
  std::vector<uint8_t> scratch_;
};

struct Checked {
  Header header;
  uint64_t rowBytes;  // a raw row's bytes
};

Checked CheckedHeader(std::span<const uint8_t> bytes, const ReadOptions& options) {
  Checked checked;
  try {
    checked.header = ReadHeader(bytes);
  } catch (const Incomplete&) {
    throw ImageError(kTruncated);
  }
  const Header& header = checked.header;
  CheckDimensions(header.width, header.height, options);
  const uint64_t bytesPerSample = header.maxval > 255 ? 2 : 1;
  const bool bitmap = header.magic == '1' || header.magic == '4';
  checked.rowBytes = bitmap ? (header.width + 7) / 8 : header.width * header.depth * bytesPerSample;
  return checked;
}

// Rows of a raw raster, P4 to P7, into the picture.
Image DecodeRaw(const Header& header, RasterRows& rows, const ReadOptions& options) {
  Image image = ReservedImage(header.width, header.height, header.alpha);
  Progress progress(options.progress);
  const size_t width = static_cast<size_t>(header.width);
  const size_t rowSamples = width * static_cast<size_t>(header.depth);
  std::vector<uint8_t> row(rowSamples);  // one row's samples, 8-bit
  const std::vector<uint8_t> scale = ScaleTable(header.maxval);
  for (uint64_t y = 0; y < header.height; ++y) {
    const uint8_t* raw = rows.Next();
    const uint8_t* samples = row.data();
    if (header.magic == '4') {
      // PBM's 1 is black.
      for (size_t x = 0; x < width; ++x) row[x] = (raw[x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : 255;
    } else if (header.maxval > 255) {
      for (size_t s = 0; s < rowSamples; ++s, raw += 2) {
        const uint32_t value = static_cast<uint32_t>(raw[0] << 8 | raw[1]);
        if (value > header.maxval) OverMaxval(header);
        row[s] = scale[value];
      }
    } else if (header.maxval != 255) {
      uint8_t largest = 0;
      for (size_t s = 0; s < rowSamples; ++s) {
        largest = std::max(largest, raw[s]);
        row[s] = scale[std::min<uint32_t>(raw[s], header.maxval)];
      }
      if (largest > header.maxval) OverMaxval(header);
    } else {
      samples = raw;  // the file's own samples, as they are
    }
    AppendRow(image, header, samples, width);
    if (header.alpha) AppendAlphaRow(image, header, samples, width);
    progress.Done(y + 1, header.height);
  }
  return image;
}

}  // namespace

Image DecodePpm(std::span<const uint8_t> bytes, const ReadOptions& options) {
  const Checked checked = CheckedHeader(bytes, options);
  const Header& header = checked.header;
  const uint64_t pixels = header.width * header.height;
  const uint64_t left = bytes.size() - header.rasterAt;

  // The raster's least size, checked before its pixels are allocated: a
  // plain sample takes a digit and, but for the last, a separator.
  const uint64_t least = header.magic == '1'   ? pixels
                         : header.magic <= '3' ? pixels * header.depth * 2 - 1
                                               : checked.rowBytes * header.height;
  if (left < least) throw ImageError(kTruncated);
  if (header.magic >= '4') {
    RasterRows rows(bytes.subspan(header.rasterAt, checked.rowBytes * header.height), nullptr,
                    checked.rowBytes);
    return DecodeRaw(header, rows, options);
  }

  // Plain rasters, number by number.
  Image image = ReservedImage(header.width, header.height, header.alpha);
  Progress progress(options.progress);
  const size_t width = static_cast<size_t>(header.width);
  const size_t rowSamples = width * static_cast<size_t>(header.depth);
  std::vector<uint8_t> row(rowSamples);  // one row's samples, 8-bit
  const std::vector<uint8_t> scale = ScaleTable(header.maxval);
  PlainRaster numbers(bytes, header.rasterAt, header.magic);
  for (uint64_t y = 0; y < header.height; ++y) {
    if (header.magic == '1') {
      for (size_t x = 0; x < width; ++x) row[x] = numbers.Next(1) != 0 ? 0 : 255;
    } else {
      for (size_t s = 0; s < rowSamples; ++s) row[s] = scale[numbers.Next(header.maxval)];
    }
    AppendRow(image, header, row.data(), width);
    if (header.alpha) AppendAlphaRow(image, header, row.data(), width);
    progress.Done(y + 1, header.height);
  }
  return image;
}

std::optional<Image> StreamPpm(std::span<const uint8_t> head, const ReadMore& more,
                               std::optional<uint64_t> fileSize, const ReadOptions& options) {
  if (head.size() < 2 || head[1] < '4') return std::nullopt;  // plain: read whole
  const Checked checked = CheckedHeader(head, options);
  const Header& header = checked.header;
  // A file known to be too short is refused before its pixels are allocated.
  if (fileSize && (*fileSize < header.rasterAt ||
                   *fileSize - header.rasterAt < checked.rowBytes * header.height))
    throw ImageError(kTruncated);
  RasterRows rows(head.subspan(header.rasterAt), &more, checked.rowBytes);
  return DecodeRaw(header, rows, options);
}

// ---- Writing --------------------------------------------------------------

namespace {

// What a picture's pixels need, in either channel order.
struct Shades {
  bool grey = true;        // every pixel grey
  bool blackWhite = true;  // every pixel black or white
};

Shades ShadesOf(const ImageView& image) {
  Shades shades;
  const size_t rowBytes = static_cast<size_t>(image.width()) * 3;
  for (int y = 0; shades.grey && y < image.height(); ++y) {
    const uint8_t* row = image.Row(y);
    bool grey = true, blackWhite = true;
    for (size_t i = 0; i < rowBytes; i += 3) {
      grey &= row[i] == row[i + 1] && row[i] == row[i + 2];
      blackWhite &= row[i] == 0 || row[i] == 255;
    }
    shades.grey = grey;
    shades.blackWhite = shades.blackWhite && grey && blackWhite;
  }
  return shades;
}

// A file of `header` and height rows, each put by `row` into the bytes it is
// given, appended as it goes: nothing is cleared first.
template <typename PutRow>
std::vector<uint8_t> Written(const std::string& header, int height, size_t rowBytes,
                             const WriteOptions& options, PutRow row) {
  std::vector<uint8_t> file;
  file.reserve(header.size() + rowBytes * static_cast<size_t>(height));
  file.insert(file.end(), header.begin(), header.end());
  std::vector<uint8_t> scratch(rowBytes);
  Progress progress(options.progress);
  for (int y = 0; y < height; ++y) {
    const uint8_t* bytes = row(y, scratch.data());
    file.insert(file.end(), bytes, bytes + rowBytes);
    progress.Done(y + uint64_t{1}, static_cast<uint64_t>(height));
  }
  return file;
}

std::string SizeLine(const ImageView& image) {
  return std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n";
}

// Grey from red, green and blue as ImageMagick makes it: Rec. 709 luma of
// the stored values with its weights (0.212656, 0.715158, 0.072186), rounded;
// the same grey as ImageMagick's for all but 3 of the 16.7 million colours.
uint8_t Luma(const uint8_t* rgb) {
  return static_cast<uint8_t>((212656u * rgb[0] + 715158u * rgb[1] + 72186u * rgb[2] + 500000u) /
                              1000000u);
}

std::vector<uint8_t> WriteP6(const ImageView& image, const WriteOptions& options) {
  const size_t rowBytes = static_cast<size_t>(image.width()) * 3;
  return Written("P6\n" + SizeLine(image) + "255\n", image.height(), rowBytes, options,
                 [&](int y, uint8_t* scratch) { return image.RgbRow(y, scratch); });
}

std::vector<uint8_t> WriteP5(const ImageView& image, const WriteOptions& options) {
  const size_t width = static_cast<size_t>(image.width());
  std::vector<uint8_t> rgb(width * 3);
  return Written("P5\n" + SizeLine(image) + "255\n", image.height(), width, options,
                 [&](int y, uint8_t* grey) {
                   const uint8_t* row = image.RgbRow(y, rgb.data());
                   for (size_t x = 0; x < width; ++x) grey[x] = Luma(row + 3 * x);
                   return grey;
                 });
}

// Black below the middle grey, white from it on, as ImageMagick's -threshold
// 50% (ImageMagick's own PBM writer dithers instead, which would break the
// bands into dots); PBM's 1 is black, eight pixels a byte, each row padded to whole bytes.
std::vector<uint8_t> WriteP4(const ImageView& image, const WriteOptions& options) {
  const size_t width = static_cast<size_t>(image.width());
  const size_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> rgb(width * 3);
  return Written("P4\n" + SizeLine(image), image.height(), rowBytes, options,
                 [&](int y, uint8_t* bits) {
                   const uint8_t* row = image.RgbRow(y, rgb.data());
                   std::memset(bits, 0, rowBytes);
                   for (size_t x = 0; x < width; ++x)
                     if (Luma(row + 3 * x) < 128)
                       bits[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
                   return bits;
                 });
}

// RGB, or RGB_ALPHA where the picture has alpha.
std::vector<uint8_t> WriteP7(const ImageView& image, const WriteOptions& options) {
  const size_t width = static_cast<size_t>(image.width());
  const bool alpha = image.hasAlpha();
  const std::string header = "P7\nWIDTH " + std::to_string(image.width()) + "\nHEIGHT " +
                             std::to_string(image.height()) + "\nDEPTH " + (alpha ? "4" : "3") +
                             "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") +
                             "\nENDHDR\n";
  if (!alpha)
    return Written(header, image.height(), width * 3, options,
                   [&](int y, uint8_t* scratch) { return image.RgbRow(y, scratch); });
  std::vector<uint8_t> rgb(width * 3);
  return Written(header, image.height(), width * 4, options, [&](int y, uint8_t* tuples) {
    const uint8_t* row = image.RgbRow(y, rgb.data());
    const uint8_t* a = image.AlphaRow(y);
    for (size_t x = 0; x < width; ++x, row += 3, tuples += 4) {
      tuples[0] = row[0];
      tuples[1] = row[1];
      tuples[2] = row[2];
      tuples[3] = a[x];
    }
    return tuples - width * 4;
  });
}

}  // namespace

std::vector<uint8_t> EncodePpm(const ImageView& image, const WriteOptions& options) {
  return WriteP6(image, options);
}

// ---- The records ---------------------------------------------------------

namespace {

// The smallest that holds the picture: PAM where some pixel is not opaque,
// else PBM, PGM or PPM as its colours need.
std::vector<uint8_t> WriteSmallest(const ImageView& image, const WriteOptions& options) {
  if (image.Translucent()) return WriteP7(image, options);
  const Shades shades = ShadesOf(image);
  return shades.blackWhite ? WriteP4(image, options)
         : shades.grey     ? WriteP5(image, options)
                           : WriteP6(image, options);
}

std::optional<Loss> PgmLoses(const ImageView& image) {
  if (ShadesOf(image).grey) return std::nullopt;
  return Loss{"no colours", "the picture is saved in greys (Rec. 709 luma)"};
}

std::optional<Loss> PbmLoses(const ImageView& image) {
  if (ShadesOf(image).blackWhite) return std::nullopt;
  return Loss{"only black and white",
              "the picture is saved in black and white (black where its luma is below 128)"};
}

// The whole family, P1 to P7, so that the others can be refused by name
// rather than as unknown. The magic number ends in whitespace or a comment;
// a file that stops right after it is a truncated header.
bool IsNetpbm(std::span<const uint8_t> head) {
  if (head.size() < 2 || head[0] != 'P' || head[1] < '1' || head[1] > '7') return false;
  if (head.size() == 2) return true;
  const uint8_t next = head[2];
  return next == ' ' || next == '\t' || next == '\n' || next == '\v' || next == '\f' ||
         next == '\r' || next == '#';
}

constexpr const char* kPpmExtensions[] = {"ppm"};
constexpr const char* kPgmExtensions[] = {"pgm"};
constexpr const char* kPbmExtensions[] = {"pbm"};
constexpr const char* kPamExtensions[] = {"pam"};
constexpr const char* kPnmExtensions[] = {"pnm"};
constexpr FileNames kPpmNames[] = {{"PPM", kPpmExtensions, true}};
constexpr FileNames kPgmNames[] = {{"PGM", kPgmExtensions, true}};
constexpr FileNames kPbmNames[] = {{"PBM", kPbmExtensions, true}};
constexpr FileNames kPamNames[] = {{"PAM", kPamExtensions, true}};
constexpr FileNames kPnmNames[] = {{"PNM", kPnmExtensions, true}};
constexpr const char* kPpmMimeTypes[] = {"image/x-portable-pixmap"};
constexpr const char* kPgmMimeTypes[] = {"image/x-portable-graymap"};
constexpr const char* kPbmMimeTypes[] = {"image/x-portable-bitmap"};
constexpr const char* kPnmMimeTypes[] = {"image/x-portable-anymap"};

}  // namespace

// PPM's record reads the whole family; the others write their kind, and
// their files are read by content as PPM's.
extern constinit const FormatRecord kNetpbmFormat{
    .format = Format::Ppm,
    .name = "PPM",
    .readAs = "PBM/PGM/PPM/PAM",
    .names = kPpmNames,
    .mimeTypes = kPpmMimeTypes,
    .signature = IsNetpbm,
    .probe = ProbePpm,
    .decode = DecodePpm,
    .encode = EncodePpm,
    .checkOptions = nullptr,
    .quality = Quality::None,
    .reads = {.alpha = true},  // PAM's
    .writes = {},
    .largestSide = INT32_MAX,
    .mostBytesPerPixel = 24,
};

extern constinit const FormatRecord kPgmFormat{
    .format = Format::Pgm,
    .name = "PGM",
    .names = kPgmNames,
    .mimeTypes = kPgmMimeTypes,
    .encode = WriteP5,
    .quality = Quality::None,
    .largestSide = INT32_MAX,
    .mostBytesPerPixel = 24,  // read as PPM's
    .readBy = Format::Ppm,
    .loses = PgmLoses,
};

extern constinit const FormatRecord kPbmFormat{
    .format = Format::Pbm,
    .name = "PBM",
    .names = kPbmNames,
    .mimeTypes = kPbmMimeTypes,
    .encode = WriteP4,
    .quality = Quality::None,
    .largestSide = INT32_MAX,
    .mostBytesPerPixel = 24,  // read as PPM's
    .readBy = Format::Ppm,
    .loses = PbmLoses,
};

// PAM has no MIME type of its own in the desktop's database.
extern constinit const FormatRecord kPamFormat{
    .format = Format::Pam,
    .name = "PAM",
    .names = kPamNames,
    .encode = WriteP7,
    .quality = Quality::None,
    .reads = {.alpha = true},
    .writes = {.alpha = true},
    .largestSide = INT32_MAX,
    .mostBytesPerPixel = 24,  // read as PPM's
    .readBy = Format::Ppm,
};

extern constinit const FormatRecord kPnmFormat{
    .format = Format::Pnm,
    .name = "PNM",
    .names = kPnmNames,
    .mimeTypes = kPnmMimeTypes,
    .encode = WriteSmallest,
    .quality = Quality::None,
    .reads = {.alpha = true},
    .writes = {.alpha = true},  // as PAM, where some pixel is not opaque
    .largestSide = INT32_MAX,
    .mostBytesPerPixel = 24,  // read as PPM's
    .readBy = Format::Ppm,
};

}  // namespace quvo::image::detail
