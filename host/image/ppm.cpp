// Netpbm pictures: PBM, PGM and PPM, plain (P1 to P3) and raw (P4 to P6),
// and PAM (P7), with any maxval from 1 to 65535, the headers read as Netpbm
// reads them. Grey and bit-map pictures come out grey (equal channels); PAM's
// alpha is kept. Written as raw PPM (P6), or raw PGM (P5) when every pixel is
// grey.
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

// Puts one pixel's samples, already 8-bit, into the image.
void PutPixel(Image& image, const Header& header, size_t pixel, const uint8_t* samples) {
  uint8_t* rgb = &image.rgb[pixel * 3];
  if (header.colour) {
    rgb[0] = samples[0];
    rgb[1] = samples[1];
    rgb[2] = samples[2];
  } else {
    rgb[0] = rgb[1] = rgb[2] = samples[0];
  }
  if (header.alpha) image.alpha[pixel] = samples[header.colour ? 3 : 1];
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

Image DecodePpm(std::span<const uint8_t> bytes, const ReadOptions& options) {
  Header header;
  try {
    header = ReadHeader(bytes);
  } catch (const Incomplete&) {
    throw ImageError(kTruncated);
  }
  CheckDimensions(header.width, header.height, options);
  const uint64_t pixels = header.width * header.height;
  const uint64_t left = bytes.size() - header.rasterAt;
  const int bytesPerSample = header.maxval > 255 ? 2 : 1;
  const bool plain = header.magic <= '3';
  const bool bitmap = header.magic == '1' || header.magic == '4';

  // The raster's least size, checked before its pixels are allocated: a
  // plain sample takes a digit and, but for the last, a separator.
  const uint64_t rowBytes = (header.width + 7) / 8;
  const uint64_t least = header.magic == '1'   ? pixels
                         : plain               ? pixels * header.depth * 2 - 1
                         : header.magic == '4' ? rowBytes * header.height
                                               : pixels * header.depth * bytesPerSample;
  if (left < least) throw ImageError(kTruncated);

  Image image = AllocateImage(header.width, header.height, header.alpha);
  Progress progress(options.progress);
  uint8_t samples[64] = {};
  if (bitmap) {
    // PBM's 1 is black.
    const std::span<const uint8_t> raster = bytes.subspan(header.rasterAt);
    PlainRaster numbers(bytes, header.rasterAt, header.magic);
    for (uint64_t y = 0, pixel = 0; y < header.height; ++y) {
      for (uint64_t x = 0; x < header.width; ++x, ++pixel) {
        const bool black = header.magic == '1'
                               ? numbers.Next(1) != 0
                               : (raster[y * rowBytes + x / 8] >> (7 - x % 8) & 1) != 0;
        samples[0] = black ? 0 : 255;
        PutPixel(image, header, pixel, samples);
      }
      progress.Done(y + 1, header.height);
    }
    return image;
  }

  const std::vector<uint8_t> scale = ScaleTable(header.maxval);
  PlainRaster numbers(bytes, header.rasterAt, header.magic);
  const uint8_t* raw = bytes.data() + header.rasterAt;
  for (uint64_t y = 0, pixel = 0; y < header.height; ++y) {
    for (uint64_t x = 0; x < header.width; ++x, ++pixel) {
      for (int s = 0; s < header.depth; ++s) {
        uint32_t value;
        if (plain) {
          value = numbers.Next(header.maxval);
        } else {
          value = bytesPerSample == 2 ? static_cast<uint32_t>(raw[0] << 8 | raw[1]) : raw[0];
          raw += bytesPerSample;
          if (value > header.maxval)
            throw ImageError(std::string("damaged ") + KindName(header.magic) +
                             " file (a sample over maxval)");
        }
        samples[s] = scale[value];
      }
      PutPixel(image, header, static_cast<size_t>(pixel), samples);
    }
    progress.Done(y + 1, header.height);
  }
  return image;
}

std::vector<uint8_t> EncodePpm(const ImageView& image, const WriteOptions& options) {
  const int height = image.height();
  const size_t rowBytes = static_cast<size_t>(image.width()) * 3;
  bool grey = true;  // in either channel order
  for (int y = 0; grey && y < height; ++y) {
    const uint8_t* row = image.Row(y);
    for (size_t i = 0; grey && i < rowBytes; i += 3)
      grey = row[i] == row[i + 1] && row[i] == row[i + 2];
  }
  const std::string header = (grey ? "P5\n" : "P6\n") + std::to_string(image.width()) + " " +
                             std::to_string(height) + "\n255\n";
  std::vector<uint8_t> file(header.size() +
                            rowBytes / (grey ? 3 : 1) * static_cast<size_t>(height));
  std::memcpy(file.data(), header.data(), header.size());
  uint8_t* to = file.data() + header.size();
  Progress progress(options.progress);
  for (int y = 0; y < height; ++y) {
    if (grey) {
      const uint8_t* row = image.Row(y);
      for (size_t i = 0; i < rowBytes; i += 3) *to++ = row[i];
    } else {
      const uint8_t* rgb = image.RgbRow(y, to);  // into the file where it is turned
      if (rgb != to) std::memcpy(to, rgb, rowBytes);
      to += rowBytes;
    }
    progress.Done(y + uint64_t{1}, static_cast<uint64_t>(height));
  }
  return file;
}

// ---- The record ----------------------------------------------------------

namespace {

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

constexpr const char* kWrittenExtensions[] = {"ppm", "pnm"};
constexpr const char* kReadExtensions[] = {"pbm", "pgm", "pam"};
constexpr FileNames kNetpbmNames[] = {{"PPM", kWrittenExtensions, true},
                                      {"Netpbm", kReadExtensions, false}};
// PAM has no type of its own there.
constexpr const char* kNetpbmMimeTypes[] = {"image/x-portable-pixmap", "image/x-portable-anymap",
                                            "image/x-portable-graymap", "image/x-portable-bitmap"};

}  // namespace

extern constinit const FormatRecord kNetpbmFormat{
    .format = Format::Ppm,
    .name = "PPM",
    .readAs = "PBM/PGM/PPM/PAM",
    .names = kNetpbmNames,
    .mimeTypes = kNetpbmMimeTypes,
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

}  // namespace quvo::image::detail
