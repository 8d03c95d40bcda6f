// The strips' JPEGs taken apart and joined: no libjpeg here, only the
// layout of the files it writes. The picture's file is the first strip's
// headers (its metadata and tables, the frame's height made the whole
// picture's), then every strip's entropy-coded data with a restart marker
// between each two, then the end marker. Each strip's data ends on a byte
// boundary padded with one bits, as the coder pads before a restart marker.
#include "image/jpeg_strips.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quvo::image::detail::jpeg {

namespace {

constexpr uint8_t kSoi = 0xd8, kEoi = 0xd9, kSos = 0xda, kFirstRestart = 0xd0;

[[noreturn]] void NotAStrip(const char* what) {
  throw std::logic_error(std::string("a JPEG strip not as libjpeg writes it: ") + what);
}

}  // namespace

StripLayout FindStripParts(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != kSoi) NotAStrip("no start of image");
  if (jpeg[jpeg.size() - 2] != 0xff || jpeg[jpeg.size() - 1] != kEoi) NotAStrip("no end of image");
  StripLayout layout;
  size_t at = 2;
  for (;;) {
    // libjpeg writes every marker as FF and its code, without fill bytes,
    // and each segment here with a length.
    if (jpeg.size() - at < 4 || jpeg[at] != 0xff) NotAStrip("no marker where one belongs");
    const uint8_t code = jpeg[at + 1];
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || jpeg.size() - at - 2 < length) NotAStrip("a segment past the end");
    // Baseline or extended sequential (tables of 16-bit values).
    if (code == 0xc0 || code == 0xc1) {
      if (length < 7) NotAStrip("a short frame header");
      layout.frameHeight = at + 5;
    }
    at += 2 + length;
    if (code == kSos) break;
  }
  if (layout.frameHeight == 0) NotAStrip("no frame header");
  layout.dataStart = at;
  layout.dataEnd = jpeg.size() - 2;
  return layout;
}

void ShiftRestarts(std::span<uint8_t> data, unsigned shift) {
  shift %= 8;
  if (shift == 0) return;
  // In entropy-coded data an FF is followed by a stuffed 00 or a marker.
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] != 0xff) continue;
    const uint8_t next = data[i + 1];
    if (next >= kFirstRestart && next < kFirstRestart + 8)
      data[i + 1] = static_cast<uint8_t>(kFirstRestart + (next - kFirstRestart + shift) % 8);
    ++i;
  }
}

StripJoiner::StripJoiner(uint32_t height, uint32_t mcuRows, uint32_t strips)
    : height_(height), mcuRows_(mcuRows), strips_(strips) {}

void StripJoiner::Add(std::span<const uint8_t> jpeg, const StripLayout& layout) {
  if (added_ == 0) {
    // The strips are about equally large.
    out_.reserve(jpeg.size() * strips_ + jpeg.size() / 8 + 16);
    out_.insert(out_.end(), jpeg.begin(),
                jpeg.begin() + static_cast<std::ptrdiff_t>(layout.dataStart));
    out_[layout.frameHeight] = static_cast<uint8_t>(height_ >> 8);
    out_[layout.frameHeight + 1] = static_cast<uint8_t>(height_);
  } else {
    // The marker ending the interval before: the strips before this one
    // hold added_ × mcuRows intervals, one marker fewer.
    const uint32_t before = added_ * mcuRows_ - 1;
    out_.push_back(0xff);
    out_.push_back(static_cast<uint8_t>(kFirstRestart + before % 8));
  }
  out_.insert(out_.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(layout.dataStart),
              jpeg.begin() + static_cast<std::ptrdiff_t>(layout.dataEnd));
  ++added_;
}

std::vector<uint8_t> StripJoiner::Finish() {
  if (added_ != strips_) throw std::logic_error("JPEG strips missing");
  out_.push_back(0xff);
  out_.push_back(kEoi);
  return std::move(out_);
}

}  // namespace quvo::image::detail::jpeg
