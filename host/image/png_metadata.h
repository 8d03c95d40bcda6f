// What PNG's ancillary chunks hold, turned into the library's terms and
// back: plain conversions, no libpng. Internal to the PNG codec.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace quvo::image::detail::png {

// tEXt and zTXt hold Latin-1, as do all keywords; Metadata holds UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);
// None when the text is not UTF-8 or has characters beyond Latin-1.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

// A keyword as PNG allows it (1 to 79 printable Latin-1 characters, no
// leading, trailing or double spaces), made from Latin-1 text; empty when
// nothing printable is left.
std::string Keyword(std::string_view latin1);

// The name an iCCP chunk gives the profile: its own description, as a
// keyword, or "ICC profile" when it has none.
std::string ProfileName(std::span<const uint8_t> icc);

// The bytes of a text chunk in ImageMagick's "Raw profile type ..." layout
// (a line with the name, one with the length, then hexadecimal digits), or
// none when it is damaged.
std::optional<std::vector<uint8_t>> RawProfile(std::string_view text);

// Bytes as a "Raw profile type ..." text chunk holds them, as ImageMagick
// writes it: a line with the name, one with the length, then the bytes in
// hexadecimal, 72 digits a line.
std::string RawProfileText(std::string_view name, std::span<const uint8_t> bytes);

// pHYs: pixels per metre, or an aspect ratio alone.
struct Phys {
  uint32_t x = 0;
  uint32_t y = 0;
  bool metre = false;
  friend bool operator==(const Phys&, const Phys&) = default;
};
// Per metre becomes per inch when a whole number of dots per inch gives it
// (2835 is 72 dpi), else per centimetre when whole there, else per inch.
std::optional<Resolution> FromPhys(const Phys& phys);
std::optional<Phys> ToPhys(const Resolution& resolution);

}  // namespace quvo::image::detail::png
