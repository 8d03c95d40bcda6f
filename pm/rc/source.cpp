/*
 * Copies the raw bytes into text_ in one pass, recording in lineStarts_ the offset at which each
 * physical line begins. A second loop cuts text_ at its newlines into the logical lines that
 * line() returns, and physicalLine() searches lineStarts_ to turn an offset back into a line
 * number.
 */
#include "source.h"

#include <algorithm>

namespace pmrc::detail {

SourceText::SourceText(std::string_view raw) {
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  text_.reserve(raw.size());
  // With this entry physicalLine() can step back from its search result for any offset, even 0.
  lineStarts_.emplace_back(0, 1);
  int line = 1;
  const size_t n = raw.size();
  size_t i = 0;

  auto newlineAt = [&](size_t at) -> size_t {  // length of a newline at `at`, 0 if none
    if (at < n && raw[at] == '\n') return 1;
    if (at + 1 < n && raw[at] == '\r' && raw[at + 1] == '\n') return 2;
    return 0;
  };
  auto physicalNewline = [&] {
    ++line;
    // A real newline is appended before this call, so the offset is where the next line's text
    // starts; after a splice it can fall mid-line.
    lineStarts_.emplace_back(text_.size(), line);
  };
  // A backslash right before a newline joins the two lines, wherever it is.
  auto splice = [&]() -> bool {
    if (raw[i] != '\\') return false;
    const size_t nl = newlineAt(i + 1);
    if (nl == 0) return false;
    i += 1 + nl;
    physicalNewline();
    return true;
  };

  char quote = 0;  // inside "..." or '...' (which end at the end of a line)
  while (i < n) {
    if (splice()) continue;
    if (const size_t nl = newlineAt(i)) {
      i += nl;
      text_ += '\n';
      physicalNewline();
      quote = 0;
      continue;
    }
    const char c = raw[i];
    if (c == '\r') {  // a lone CR is just white space
      text_ += ' ';
      ++i;
      continue;
    }
    if (quote != 0) {
      text_ += c;
      ++i;
      // The escaped character is copied with its backslash, so \" does not end the literal.
      if (c == '\\' && i < n && newlineAt(i) == 0) {
        text_ += raw[i];
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      text_ += c;
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && raw[i + 1] == '/') {
      i += 2;
      while (i < n && newlineAt(i) == 0) {
        // A splice carries the comment on to the next physical line; a plain newline is left for
        // the main loop.
        if (!splice()) ++i;
      }
      text_ += ' ';
      continue;
    }
    if (c == '/' && i + 1 < n && raw[i + 1] == '*') {
      const int opened = line;
      i += 2;
      bool closed = false;
      while (i < n) {
        if (raw[i] == '*' && i + 1 < n && raw[i + 1] == '/') {
          i += 2;
          closed = true;
          break;
        }
        if (const size_t nl = newlineAt(i)) {
          i += nl;
          physicalNewline();
        } else {
          ++i;
        }
      }
      if (!closed) unterminatedComment_ = opened;
      text_ += ' ';
      continue;
    }
    text_ += c;
    ++i;
  }
  lastLine_ = line;

  size_t begin = 0;
  for (size_t at = 0; at < text_.size(); ++at) {
    if (text_[at] == '\n') {
      lines_.emplace_back(begin, at);
      begin = at + 1;
    }
  }
  // Text ending in a newline gets no empty line after it.
  if (begin < text_.size()) lines_.emplace_back(begin, text_.size());
}

std::string_view SourceText::line(size_t i) const {
  return std::string_view(text_).substr(lines_[i].first, lines_[i].second - lines_[i].first);
}

int SourceText::physicalLine(size_t offset) const {
  auto it = std::upper_bound(
      lineStarts_.begin(), lineStarts_.end(), offset,
      [](size_t value, const std::pair<size_t, int>& start) { return value < start.first; });
  return std::prev(it)->second;
}

}  // namespace pmrc::detail
