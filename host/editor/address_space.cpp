/*
 * Measures the address space this process has left: the memory map is walked line by line, and the
 * whole blocks that fit between one mapping and the next are added up.
 */
#include "editor/address_space.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace quvo::host {

namespace {

// "08048000-08056000 r-xp ...": the range's two addresses; false for a line
// that does not start so.
bool ParseRange(std::string_view line, uint64_t& begin, uint64_t& end) {
  const char* p = line.data();
  const char* last = p + line.size();
  auto [dash, e1] = std::from_chars(p, last, begin, 16);
  if (e1 != std::errc() || dash == last || *dash != '-') return false;
  auto [rest, e2] = std::from_chars(dash + 1, last, end, 16);
  return e2 == std::errc() && end >= begin;
}

}  // namespace

uint64_t UnmappedBytes(std::string_view maps, uint64_t block, uint64_t lowest) {
  // The floor also keeps a picture with no bytes from dividing by zero below.
  block = std::max(block, kUsableGap);
  uint64_t free = 0;
  uint64_t previous = lowest;
  while (!maps.empty()) {
    const size_t newline = maps.find('\n');
    const std::string_view line = maps.substr(0, newline);
    maps.remove_prefix(newline == std::string_view::npos ? maps.size() : newline + 1);
    uint64_t begin = 0, end = 0;
    if (!ParseRange(line, begin, end)) continue;
    // With 2 MiB blocks, a 5 MiB gap adds 4 MiB.
    if (begin > previous) free += (begin - previous) / block * block;
    // Only moves up, so a mapping below `lowest` or inside an earlier one neither counts a gap
    // twice nor makes the subtraction wrap.
    if (end > previous) previous = end;
  }
  return free;
}

std::optional<uint64_t> UnmappedBytes(uint64_t block) {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  if (text.empty()) return std::nullopt;
  return UnmappedBytes(text, block);
}

}  // namespace quvo::host
