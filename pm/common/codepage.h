// The single-byte code pages resource texts are kept in (437 and 850), and
// UTF-8, the encoding of scripts and of the text the window system hands to
// its backend. Bytes 0x00..0x7F are ASCII in every code page.
#ifndef PM_COMMON_CODEPAGE_H
#define PM_COMMON_CODEPAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pm::codepage {

struct DecodedChar {
  uint32_t codePoint = 0;
  size_t length = 0;  // 0: not a valid UTF-8 sequence
};

// The character at the start of a non-empty `text`. Overlong forms,
// surrogates and values past U+10FFFF are not valid.
DecodedChar DecodeUtf8(std::string_view text);

// Appends the character's UTF-8 bytes: one to four of them, as its value
// needs (a caller keeps to values up to U+10FFFF).
void AppendUtf8(std::string& out, uint32_t codePoint);

// "U+00E9" style, for messages.
std::string CodePointName(uint32_t codePoint);

bool IsKnown(int64_t codePage);

// UTF-8 text to the bytes of `codePage`. nullopt when the text is not valid
// UTF-8, holds a character the code page lacks or the code page is unknown;
// `why` (when given) then says which, e.g. "character U+20AC is not in code
// page 437". U+0000 converts to byte 0.
std::optional<std::string> ToCodePage(std::string_view utf8, int codePage,
                                      std::string* why = nullptr);

// Bytes of `codePage` to UTF-8. Every byte of a known code page has a
// character; in an unknown one, bytes from 0x80 on become U+FFFD.
std::string ToUtf8(std::string_view bytes, int codePage);

}  // namespace pm::codepage

#endif  // PM_COMMON_CODEPAGE_H
