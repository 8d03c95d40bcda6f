// Internal: tokens of one logical line.
#ifndef PMRC_LEXER_H
#define PMRC_LEXER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pmrc::detail {

enum class TokenKind { End, Identifier, Number, String, Punct, Error };

struct Token {
  TokenKind kind = TokenKind::End;
  // Identifier, Number, Punct: the spelling. String: the text with escapes
  // resolved (still UTF-8). Error: why the line could not be read further.
  std::string text;
  int64_t value = 0;         // Number
  int line = 0;              // physical line, for diagnostics
  size_t lineIndex = 0;      // logical line it was read from
  size_t offset = 0;         // where it starts in that line
  bool firstOnLine = false;  // no token before it on its logical line

  bool is(TokenKind k, std::string_view t) const { return kind == k && text == t; }
  bool isPunct(std::string_view t) const { return is(TokenKind::Punct, t); }
};

// Tokens of `line` from `from` on. Stops after an Error token: the rest of
// the line is left unread, so a caller that knows better (an unquoted path)
// can read it raw instead.
std::vector<Token> LexLine(std::string_view line, size_t from = 0);

// An integer literal: decimal, 0x hex or 0 octal, with optional U/L suffixes.
std::optional<int64_t> ParseInteger(std::string_view spelling);

// How a token reads in a message: identifiers as they are, strings quoted.
std::string Describe(const Token& token);

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
}
inline bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

}  // namespace pmrc::detail

#endif  // PMRC_LEXER_H
