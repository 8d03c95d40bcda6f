// Files for the tests: a folder of their own, removed with everything in it
// afterwards, and bytes written and read whole; hand-made BMP files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quvo::test {

using Bytes = std::vector<uint8_t>;

// A new folder under the system's temporary folder, made when constructed
// (its name starts with `prefix`) and removed with its contents when
// destroyed.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "quvo-test");
  // The same in `parent`: one on a disk of its own kind (the build tree's,
  // where the system's temporary folder may be a tmpfs).
  TempFolder(const std::string& prefix, const std::filesystem::path& parent);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes a file of these contents, making the folders on its way.
  std::filesystem::path Write(const std::string& name, std::string_view contents) const;
  // The names in the folder, sorted.
  std::vector<std::string> Listing() const;

 private:
  std::filesystem::path path_;
};

// Throws std::runtime_error when the file cannot be written.
void WriteBytes(const std::filesystem::path& file, const Bytes& bytes);
// The file's bytes; none when it cannot be read.
Bytes ReadBytes(const std::filesystem::path& file);
// The same bytes as text.
std::string ReadText(const std::filesystem::path& file);
// The permission bits of the file or folder itself (a link is not followed);
// a failure to look is a failure of the test.
unsigned ModeOf(const std::filesystem::path& path);

void AppendLe16(Bytes& bytes, uint16_t value);
void AppendLe32(Bytes& bytes, uint32_t value);

// A BMP laid out by hand: file header, an info header of headerSize bytes
// (40, 108, 124, ...; only the first 40 are filled), `gap` junk bytes, then
// `pixels` as given. The pixel offset points past the gap.
struct BmpFields {
  uint32_t headerSize = 40;
  int32_t width = 0;
  int32_t height = 0;  // negative: the rows top-down
  uint16_t bitsPerPixel = 24;
  uint32_t compression = 0;
  uint32_t gap = 0;
  Bytes pixels = {};
};
Bytes MakeBmp(const BmpFields& fields);

}  // namespace quvo::test
