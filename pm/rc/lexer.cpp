/*
 * Splits one logical line into tokens and judges integer literals on the way. LexLine scans from
 * left to right and picks a branch by the first character of each token; digits go through
 * ParseInteger, and what cannot be read becomes an Error token that ends the scan. Describe goes
 * the other way and turns a token back into text for messages. No state is kept between calls, and
 * Token::line and lineIndex are left for the caller to fill in.
 */
#include "lexer.h"

#include <array>
#include <cstdio>

#include "codepage.h"

namespace pmrc::detail {

namespace {

// 99 lies above every base ParseInteger uses, so its one test, digit >= base, also stops at
// letters and punctuation that are no digits at all.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool IsIntegerSuffix(std::string_view s) {
  // u or U at either end, around nothing, l, L, ll or LL.
  if (!s.empty() && (s.front() == 'u' || s.front() == 'U')) {
    s.remove_prefix(1);
  } else if (!s.empty() && (s.back() == 'u' || s.back() == 'U')) {
    s.remove_suffix(1);
  }
  // At most one u has been removed, so "ul" and "LLU" pass while "ulu" and "lL" do not.
  return s.empty() || s == "l" || s == "L" || s == "ll" || s == "LL";
}

// Undoes what LexLine did to quotes, newlines and tabs, so a newline in the text cannot split the
// message: say "hi" comes out as "say ""hi""".
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Tried before the single characters, or "<<" would come out as two "<" tokens. A lone "=" is in
// neither table and is therefore an error.
constexpr std::array<std::string_view, 8> kTwoCharPuncts = {
    "<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
constexpr std::string_view kOneCharPuncts = "(){},|&^+-*/%~!<>?:#";

}  // namespace

// Digits are read up to the first one outside the base, and the remainder must be a suffix.
// "0x1FuL" stops at u and gives 31; "08" is octal, stops at 8, and fails because "8" is no suffix.
std::optional<int64_t> ParseInteger(std::string_view s) {
  if (s.empty() || !IsDigit(s[0])) return std::nullopt;
  unsigned base = 10;
  size_t i = 0;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
    // Without this check a bare "0x" would skip the loop and count as 0.
    if (i >= s.size() || DigitValue(s[i]) >= 16) return std::nullopt;
  } else if (s[0] == '0') {
    base = 8;
  }
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i]);
    if (d >= static_cast<int>(base)) break;
    // Checked before multiplying, since unsigned overflow wraps silently. In base 10,
    // 18446744073709551615 still passes: before its last digit 5 the value equals the limit,
    // 1844674407370955161. A last digit of 6 lowers the limit by one and fails.
    if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / base) return std::nullopt;
    value = value * base + static_cast<uint64_t>(d);
  }
  if (!IsIntegerSuffix(s.substr(i))) return std::nullopt;
  // Stored as the same 64 bits; arithmetic wraps like C's.
  return static_cast<int64_t>(value);
}

std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::End:
      return "end of file";
    case TokenKind::String:
      return Quote(token.text);
    default:
      return token.text;
  }
}

std::vector<Token> LexLine(std::string_view line, size_t from) {
  std::vector<Token> tokens;
  size_t i = from;
  const size_t n = line.size();
  while (true) {
    while (i < n && IsSpace(line[i])) ++i;
    if (i >= n) break;
    Token t;
    t.offset = i;
    // After a start in mid-line something already stands before `from`, so no token can be the
    // first.
    t.firstOnLine = tokens.empty() && from == 0;
    const char c = line[i];
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < n && IsIdentChar(line[j])) ++j;
      t.kind = TokenKind::Identifier;
      t.text = line.substr(i, j - i);
      i = j;
    } else if (IsDigit(c)) {
      // Letters are taken too, so "12ab" is one bad number and not a number followed by a name.
      size_t j = i;
      while (j < n && IsIdentChar(line[j])) ++j;
      t.text = line.substr(i, j - i);
      i = j;
      if (auto v = ParseInteger(t.text)) {
        t.kind = TokenKind::Number;
        t.value = *v;
      } else {
        t.kind = TokenKind::Error;
        t.text = "bad number '" + t.text + "'";
      }
    } else if (c == '"') {
      ++i;
      bool closed = false;
      std::string text;
      while (i < n) {
        const char d = line[i];
        if (d == '"') {
          if (i + 1 < n && line[i + 1] == '"') {  // "" inside a string is one "
            text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        // A backslash that ends the line has nothing to escape; it is added as it stands and the
        // string ends unterminated.
        if (d == '\\' && i + 1 < n) {
          const char e = line[i + 1];
          i += 2;
          switch (e) {
            case '\\':
              text += '\\';
              break;
            case '"':
              text += '"';
              break;
            case 'n':
              text += '\n';
              break;
            case 't':
              text += '\t';
              break;
            default:  // kept as written, so paths like "..\dlg.h" survive
              text += '\\';
              text += e;
          }
          continue;
        }
        text += d;
        ++i;
      }
      if (closed) {
        t.kind = TokenKind::String;
        t.text = std::move(text);
      } else {
        t.kind = TokenKind::Error;
        t.text = "unterminated string";
      }
    } else {
      std::string_view two = line.substr(i, 2);
      bool matched = false;
      for (std::string_view p : kTwoCharPuncts) {
        if (two == p) {
          t.kind = TokenKind::Punct;
          t.text = p;
          i += 2;
          matched = true;
          break;
        }
      }
      if (!matched && kOneCharPuncts.find(c) != std::string_view::npos) {
        t.kind = TokenKind::Punct;
        t.text = std::string(1, c);
        ++i;
        matched = true;
      }
      if (!matched) {
        t.kind = TokenKind::Error;
        const auto decoded = pm::codepage::DecodeUtf8(line.substr(i));
        // The casts matter where char is signed: a byte such as 0xE9 would be negative in the
        // comparison and in the hex output.
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) {
          t.text = std::string("unexpected character '") + c + "'";
        } else if (decoded.length > 0) {
          t.text = "unexpected character " + pm::codepage::CodePointName(decoded.codePoint);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(c));
          t.text = std::string("invalid UTF-8 byte ") + buf;
        }
      }
    }
    const bool stop = t.kind == TokenKind::Error;
    tokens.push_back(std::move(t));
    if (stop) break;
  }
  return tokens;
}

}  // namespace pmrc::detail
