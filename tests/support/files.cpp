/*
 * Makes scratch folders, reads and writes whole files for the tests, and builds BMP files byte by
 * byte. A TempFolder owns its directory from construction to destruction, and its Write makes the
 * parent folders before handing the contents to WriteBytes. ReadText is built on ReadBytes, while
 * MakeBmp lays out its headers with the AppendLe functions, so the bytes don't depend on the
 * machine's byte order.
 */
#include "files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quvo::test {

TempFolder::TempFolder(const std::string& prefix)
    : TempFolder(prefix, std::filesystem::temp_directory_path()) {}

TempFolder::TempFolder(const std::string& prefix, const std::filesystem::path& parent) {
  // mkdtemp overwrites the six X's in this buffer with the name it chose, so the string has to be
  // writable and path_ is taken from it only afterwards.
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Given an error code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& name, std::string_view contents) const {
  const std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  WriteBytes(file, Bytes(contents.begin(), contents.end()));
  return file;
}

std::vector<std::string> TempFolder::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // directory_iterator visits entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

Bytes ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A stream that did not open gives an iterator equal to the end one, hence the empty result.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::filesystem::path& file) {
  const Bytes bytes = ReadBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

unsigned ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

void AppendLe16(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLe32(Bytes& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

Bytes MakeBmp(const BmpFields& fields) {
  // With a 40-byte header and a gap of 10, the pixels start at 14 + 40 + 10 = 64.
  const uint32_t offset = 14 + fields.headerSize + fields.gap;
  Bytes bytes = {'B', 'M'};
  AppendLe32(bytes, static_cast<uint32_t>(offset + fields.pixels.size()));
  AppendLe32(bytes, 0);
  AppendLe32(bytes, offset);
  AppendLe32(bytes, fields.headerSize);
  AppendLe32(bytes, static_cast<uint32_t>(fields.width));
  AppendLe32(bytes, static_cast<uint32_t>(fields.height));
  AppendLe16(bytes, 1);
  AppendLe16(bytes, fields.bitsPerPixel);
  AppendLe32(bytes, fields.compression);
  AppendLe32(bytes, static_cast<uint32_t>(fields.pixels.size()));
  AppendLe32(bytes, 2835);
  AppendLe32(bytes, 2835);
  AppendLe32(bytes, 0);
  AppendLe32(bytes, 0);
  // The rest of a larger header, then the gap: junk that must not be read
  // as pixels.
  bytes.resize(14 + fields.headerSize, 0x5a);
  // Adds just the gap, as the buffer already holds 14 + headerSize bytes.
  bytes.resize(offset, 0xa5);
  bytes.insert(bytes.end(), fields.pixels.begin(), fields.pixels.end());
  return bytes;
}

}  // namespace quvo::test
