// Internal: the first pass over a script or header. Comments become a single
// space, backslash-newline joins lines and CR LF becomes LF, so that later
// stages see logical lines; every offset of the cleaned text still maps back
// to the physical line it came from.
#ifndef PMRC_SOURCE_H
#define PMRC_SOURCE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pmrc::detail {

class SourceText {
 public:
  explicit SourceText(std::string_view raw);

  std::string_view text() const { return text_; }
  size_t lineCount() const { return lines_.size(); }
  // Logical line i, without its newline.
  std::string_view line(size_t i) const;
  size_t lineBegin(size_t i) const { return lines_[i].first; }
  // Physical (1-based) line of an offset into text().
  int physicalLine(size_t offset) const;
  int lastLine() const { return lastLine_; }
  // Line where a block comment opens that never closes.
  std::optional<int> unterminatedComment() const { return unterminatedComment_; }

 private:
  std::string text_;
  std::vector<std::pair<size_t, size_t>> lines_;    // [begin, end) in text_
  std::vector<std::pair<size_t, int>> lineStarts_;  // offset -> physical line
  int lastLine_ = 1;
  std::optional<int> unterminatedComment_;
};

}  // namespace pmrc::detail

#endif  // PMRC_SOURCE_H
