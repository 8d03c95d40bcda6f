/*
 * Converts between the raw contents of PNG chunks and the library's strings, byte vectors and
 * resolutions, in both directions. Input is untrusted in length: offsets and counts read from a
 * profile are checked against its span before bytes are fetched, and text that fails to parse
 * comes back as an empty optional. A profile's name is found through its tag table, decoded to
 * Latin-1, then tidied into a keyword. The functions share no state, so they may be called in any
 * order.
 */
#include "image/png_metadata.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "image/resolution.h"

namespace quvo::image::detail::png {

namespace {

// Big-endian read without a bounds check: the caller must already know that four bytes exist at
// `at`.
uint32_t Be32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Subtracts instead of adding `at + length`, so a huge length cannot wrap round and appear to fit.
// The first test keeps the subtraction from going below zero.
bool Fits(std::span<const uint8_t> bytes, uint64_t at, uint64_t length) {
  return at <= bytes.size() && length <= bytes.size() - at;
}

// Handles codes up to U+FFFF, in one to three bytes. For example 0xe9 gives 0xc3 (0xc0 | 3) and
// 0xa9 (0x80 | 0x29).
void AppendUtf8(std::string& to, uint32_t code) {
  if (code < 0x80) {
    to += static_cast<char>(code);
  } else if (code < 0x800) {
    to += static_cast<char>(0xc0 | code >> 6);
    to += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    to += static_cast<char>(0xe0 | code >> 12);
    to += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    to += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// The description of a 'desc' tag: ICC v2's textDescriptionType (ASCII)
// or v4's multiLocalizedUnicodeType (its first record, UTF-16), as Latin-1.
std::string Description(std::span<const uint8_t> icc, uint32_t at, uint32_t length) {
  std::string text;
  if (length < 12 || !Fits(icc, at, length)) return text;
  const std::span<const uint8_t> tag = icc.subspan(at, length);
  const uint32_t type = Be32(tag, 0);
  if (type == 0x64657363) {  // 'desc'
    const uint32_t count = Be32(tag, 8);
    // Ends at the count, the tag's end or a zero byte, whichever comes first, so an overstated
    // count does no harm.
    for (uint64_t i = 0; i < count && 12 + i < tag.size() && tag[12 + i] != 0; ++i)
      text += static_cast<char>(tag[12 + i]);
  } else if (type == 0x6d6c7563 && tag.size() >= 28) {  // 'mluc'
    const uint32_t records = Be32(tag, 8);
    const uint32_t bytes = Be32(tag, 20);
    const uint32_t offset = Be32(tag, 24);
    // The offset counts from the start of the tag, not of the profile, hence the check against
    // `tag`.
    if (records == 0 || !Fits(tag, offset, bytes)) return text;
    // Steps by whole UTF-16 units; an odd last byte is dropped.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      const uint32_t code = static_cast<uint32_t>(tag[offset + i]) << 8 | tag[offset + i + 1];
      if (code == 0) break;
      text += code < 0x100 ? static_cast<char>(code) : '?';
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (char c : latin1) AppendUtf8(utf8, static_cast<unsigned char>(c));
  return utf8;
}

std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
  std::string latin1;
  latin1.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin1 += static_cast<char>(c);
      continue;
    }
    // Two bytes, 110xxxxx 10xxxxxx, reach U+07FF; Latin-1 ends at U+00FF.
    if ((c & 0xe0) != 0xc0 || i + 1 == utf8.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    const uint32_t code = (c & 0x1fu) << 6 | (next & 0x3fu);
    // The lower bound refuses overlong forms: 0xc1 0x81 would decode to 0x41, which must be a
    // single byte.
    if (code < 0x80 || code > 0xff) return std::nullopt;
    latin1 += static_cast<char>(code);
  }
  return latin1;
}

std::string Keyword(std::string_view latin1) {
  std::string keyword;
  for (char c : latin1) {
    const auto u = static_cast<unsigned char>(c);
    // Codes 127 to 160, the no-break space among them, count as spaces here. A run of unprintable
    // characters shrinks to one space, and a leading run vanishes.
    const bool printable = (u >= 33 && u <= 126) || u >= 161;
    if (printable)
      keyword += c;
    else if (!keyword.empty() && keyword.back() != ' ')
      keyword += ' ';
    // Cutting comes before trimming, so a space in 79th place is still removed and the result is
    // then shorter.
    if (keyword.size() == 79) break;
  }
  while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
  return keyword;
}

std::string ProfileName(std::span<const uint8_t> icc) {
  if (icc.size() >= 132) {
    const uint32_t tags = Be32(icc, 128);
    // Entries of 12 bytes (signature, offset, size) start at 132, after the count. Fits ends the
    // walk when the count claims more entries than there are bytes.
    for (uint64_t i = 0; i < tags && Fits(icc, 132 + 12 * i, 12); ++i) {
      const size_t entry = static_cast<size_t>(132 + 12 * i);
      if (Be32(icc, entry) != 0x64657363) continue;  // 'desc'
      const std::string name =
          Keyword(Description(icc, Be32(icc, entry + 4), Be32(icc, entry + 8)));
      if (!name.empty()) return name;
      break;
    }
  }
  return "ICC profile";
}

std::optional<std::vector<uint8_t>> RawProfile(std::string_view text) {
  size_t at = 0;
  auto skipSpace = [&] {
    while (at < text.size() && IsSpace(text[at])) ++at;
  };
  skipSpace();
  while (at < text.size() && !IsSpace(text[at])) ++at;  // the profile's name
  skipSpace();
  uint64_t length = 0;
  const size_t digits = at;
  // Stopping once the length exceeds the text's size keeps it from overflowing; such a value is
  // refused just below anyway.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && length <= text.size())
    length = length * 10 + static_cast<uint64_t>(text[at++] - '0');
  // Two digits a byte: a length the text cannot hold is damage.
  if (at == digits || length == 0 || length > text.size() / 2) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(length));
  int high = -1;
  // Stops at the stated length, so whatever follows is ignored. An unpaired last digit adds no
  // byte and leaves the result short, which the final size check refuses.
  for (; at < text.size() && bytes.size() < length; ++at) {
    if (IsSpace(text[at])) continue;
    const int digit = HexDigit(text[at]);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (bytes.size() != length) return std::nullopt;
  return bytes;
}

std::string RawProfileText(std::string_view name, std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char length[24];
  std::snprintf(length, sizeof length, "%8zu", bytes.size());
  std::string text = "\n" + std::string(name) + "\n" + length;
  // Two digits a byte, a newline before each group of 36 bytes, and one at the end.
  text.reserve(text.size() + bytes.size() * 2 + bytes.size() / 36 + 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 36 == 0) text += '\n';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  text += '\n';
  return text;
}

std::optional<Resolution> FromPhys(const Phys& phys) {
  if (phys.x == 0 || phys.y == 0) return std::nullopt;
  if (phys.metre) return ResolutionFromPixelsPerMetre(phys.x, phys.y);
  return Resolution{.x = static_cast<double>(phys.x),
                    .y = static_cast<double>(phys.y),
                    .unit = Resolution::Unit::None};
}

std::optional<Phys> ToPhys(const Resolution& resolution) {
  if (resolution.unit != Resolution::Unit::None) {
    const auto perMetre = PixelsPerMetreOf(resolution);
    if (!perMetre) return std::nullopt;
    return Phys{.x = (*perMetre)[0], .y = (*perMetre)[1], .metre = true};
  }
  // pHYs holds whole numbers: a ratio such as 1.5 : 1 is kept as 1500 : 1000.
  double x = resolution.x, y = resolution.y;
  // Both sides are scaled even if only one is fractional, or the ratio would change.
  if (x != std::floor(x) || y != std::floor(y)) {
    x *= 1000;
    y *= 1000;
  }
  constexpr double kLargest = 2147483647;  // PNG's four-byte numbers stop at 2^31 - 1
  // Written as a negated conjunction so that NaN is refused too. From 0.5 up, rounding gives at
  // least 1, so no zero is stored. The test follows the scaling: 3000000.5 becomes 3000000500 and
  // is refused.
  if (!(x >= 0.5 && y >= 0.5 && x <= kLargest && y <= kLargest)) return std::nullopt;
  return Phys{.x = static_cast<uint32_t>(std::llround(x)),
              .y = static_cast<uint32_t>(std::llround(y)),
              .metre = false};
}

}  // namespace quvo::image::detail::png
