// Window texts: UTF-8 to characters and back, the '~' marks that pick a
// control's mnemonic, and how wide a text shows.
#pragma once

#include <pmwin.h>

#include <string>
#include <string_view>

namespace pm::detail {

// Malformed sequences become U+FFFD, one per bad byte.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

// A control's text as it shows: the '~' marks gone ("~~" shows one '~'),
// and the position of the first marked character, which is underlined.
struct Label {
  std::u32string text;
  size_t underline = std::u32string::npos;
};
Label LabelOf(std::string_view text);

// True when the text's mnemonic, its first marked character, is `key`, a
// capital letter and its small one alike; never for key 0.
bool HasMnemonic(std::string_view text, char32_t key);

// A text that shows as it is: every '~' doubled, so that nothing is marked.
std::string Literal(std::string_view text);

// The text's width in the system font; without the font, 7 pixels a
// character, so that layouts still come out in proportion.
LONG TextWidth(std::u32string_view text);

// The label as wide as `width` at most: characters taken from its middle
// and one "…" put there, so that both its start and its end (an extension,
// a folder's name) still show. The mark stays on its character while that
// character shows.
Label ShortenedInMiddle(Label label, LONG width);

}  // namespace pm::detail
