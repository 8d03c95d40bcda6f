// Binary PPM (P6) with 8-bit samples, the header read as Netpbm reads it.
#include <cstring>
#include <string>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

bool IsSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

class HeaderReader {
 public:
  explicit HeaderReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The next number, after any whitespace and comments. It must end in
  // whitespace or a comment, which is left for the caller.
  uint64_t Number(const char* what) {
    for (;;) {
      if (at_ == bytes_.size()) throw ImageError(kTruncated);
      if (bytes_[at_] == '#') {
        SkipComment();
      } else if (IsSpace(bytes_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
    if (!IsDigit(bytes_[at_])) throw ImageError(std::string("damaged PPM file (no ") + what + ")");
    uint64_t value = 0;
    while (at_ < bytes_.size() && IsDigit(bytes_[at_])) {
      value = value * 10 + (bytes_[at_++] - '0');
      if (value > UINT32_MAX)
        throw ImageError(std::string("damaged PPM file (") + what + " out of range)");
    }
    if (at_ == bytes_.size()) throw ImageError(kTruncated);
    if (!IsSpace(bytes_[at_]) && bytes_[at_] != '#')
      throw ImageError(std::string("damaged PPM file (") + what + " is not a number)");
    return value;
  }

  // The single whitespace byte between the header and the raster; a comment
  // there stands for one, as in Netpbm.
  void EndOfHeader() {
    if (bytes_[at_] == '#')
      SkipComment();
    else
      ++at_;
  }

  size_t Offset() const { return at_; }

 private:
  // A comment runs from '#' through the next newline or carriage return.
  void SkipComment() {
    while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
    if (at_ == bytes_.size()) throw ImageError(kTruncated);
    ++at_;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 2;  // past the magic number
};

}  // namespace

Image DecodePpm(std::span<const uint8_t> bytes, const ReadOptions& options) {
  switch (bytes[1]) {
    case '6':
      break;
    case '1':
      throw ImageError("plain PBM (P1) is not supported");
    case '2':
      throw ImageError("plain PGM (P2) is not supported");
    case '3':
      throw ImageError("plain PPM (P3) is not supported");
    case '4':
      throw ImageError("PBM (P4) is not supported");
    case '5':
      throw ImageError("PGM (P5) is not supported");
    default:
      throw ImageError("PAM (P7) is not supported");
  }
  HeaderReader header(bytes);
  const uint64_t width = header.Number("width");
  const uint64_t height = header.Number("height");
  CheckDimensions(width, height, options);
  const uint64_t maxval = header.Number("maxval");
  if (maxval == 0 || maxval > 65535)
    throw ImageError("damaged PPM file (maxval " + std::to_string(maxval) + ")");
  if (maxval != 255)
    throw ImageError("PPM with maxval " + std::to_string(maxval) + " is not supported");
  header.EndOfHeader();

  const uint64_t rasterBytes = width * height * 3;
  if (bytes.size() - header.Offset() < rasterBytes) throw ImageError(kTruncated);
  Image image = AllocateImage(width, height, false);
  std::memcpy(image.rgb.data(), bytes.data() + header.Offset(), image.rgb.size());
  return image;
}

std::vector<uint8_t> EncodePpm(const Image& image) {
  const std::string header =
      "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  std::vector<uint8_t> file;
  file.reserve(header.size() + image.rgb.size());
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), image.rgb.begin(), image.rgb.end());
  return file;
}

}  // namespace quvo::image::detail
