// Internal: UTF-8 decoding and conversion to the single-byte code pages a
// string table can be written in.
#ifndef PMRC_CODEPAGE_H
#define PMRC_CODEPAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pmrc::detail {

struct DecodedChar {
  uint32_t codePoint = 0;
  size_t length = 0;  // 0: not a valid UTF-8 sequence
};

// The character at the start of a non-empty `text`.
DecodedChar DecodeUtf8(std::string_view text);

bool IsKnownCodePage(int64_t codePage);

struct Converted {
  std::string bytes;
  std::optional<std::string> error;  // set when the text cannot be converted
};

// UTF-8 text to the bytes of `codePage` (which must be known).
Converted ConvertToCodePage(std::string_view utf8, int64_t codePage);

}  // namespace pmrc::detail

#endif  // PMRC_CODEPAGE_H
