// The pictures opened or saved last, most recent first, for the editor's
// File menu: kept in the user's state folder, one path a line, and shared by
// every editor the person runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quvo::host {

inline constexpr size_t kRecentPictures = 8;

class RecentFiles {
 public:
  // The list in `file`; none: a list in memory alone.
  explicit RecentFiles(std::optional<std::filesystem::path> file = std::nullopt);

  const std::vector<std::filesystem::path>& paths() const { return paths_; }

  // `picture` first (as an absolute path), once, and no more than eight;
  // the file read again before, so that what other editors put there stays.
  // Returns what went wrong writing the file, if anything; the list in
  // memory is changed all the same.
  std::optional<std::string> Add(const std::filesystem::path& picture);
  std::optional<std::string> Remove(const std::filesystem::path& picture);

 private:
  void Load();
  std::optional<std::string> Store() const;

  std::optional<std::filesystem::path> file_;
  std::vector<std::filesystem::path> paths_;
};

}  // namespace quvo::host
