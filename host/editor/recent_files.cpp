/*
 * Keeps a list of paths in memory in step with a text file. A change brings the path to one
 * absolute form, reads the file again, edits the list and writes it back whole. Without a file,
 * reading and writing do nothing and only memory changes.
 */
#include "editor/recent_files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>

#include "user_state.h"

namespace quvo::host {

namespace fs = std::filesystem;

namespace {

// Settles spelling by text alone, so that equal paths compare equal: "/a/b/../c.png" becomes
// "/a/c.png", with symbolic links left unresolved.
fs::path Absolute(const fs::path& picture) {
  std::error_code error;
  const fs::path absolute = fs::absolute(picture, error);
  return (error ? picture : absolute).lexically_normal();
}

}  // namespace

RecentFiles::RecentFiles(std::optional<fs::path> file) : file_(std::move(file)) { Load(); }

void RecentFiles::Load() {
  if (!file_) return;
  std::ifstream in(*file_);
  if (!in) return;  // none yet, or unreadable: the list in memory stands
  paths_.clear();
  std::string line;
  // Counts the paths kept, not the lines read: blank and repeated lines take none of the eight
  // places.
  while (paths_.size() < kRecentPictures && std::getline(in, line)) {
    const fs::path path(line);
    if (!line.empty() && std::find(paths_.begin(), paths_.end(), path) == paths_.end())
      paths_.push_back(path);
  }
}

std::optional<std::string> RecentFiles::Store() const {
  if (!file_) return std::nullopt;
  std::string text;
  for (const fs::path& path : paths_) text += path.native() + "\n";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  try {
    MakePrivateFolder(file_->parent_path());
    WriteStateFile(*file_, std::span(&bytes, 1));
  } catch (const StateError& e) {
    return e.what();
  }
  return std::nullopt;
}

std::optional<std::string> RecentFiles::Add(const fs::path& picture) {
  const fs::path path = Absolute(picture);
  // A name with a line end in it cannot be kept one a line.
  if (path.native().find('\n') != std::string::npos) return std::nullopt;
  Load();
  // Taken out before it goes in front, so a path already listed moves up; a new one makes a full
  // list nine, and the last drops off.
  std::erase(paths_, path);
  paths_.insert(paths_.begin(), path);
  if (paths_.size() > kRecentPictures) paths_.resize(kRecentPictures);
  return Store();
}

std::optional<std::string> RecentFiles::Remove(const fs::path& picture) {
  const fs::path path = Absolute(picture);
  Load();
  std::erase(paths_, path);
  return Store();
}

}  // namespace quvo::host
