/*
 * Turns a window's place into one line of text and back. The reader checks each field before
 * handing a place out, so its caller gets a complete, bounded place or nothing; the writer checks
 * no ranges and reports a StateError as false.
 */
#include "editor/window_place.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "user_state.h"

namespace quvo::host {

namespace {

// One line: "x y width height" and "maximized" or "normal".
constexpr LONG kLargest = 1 << 16;

}  // namespace

std::optional<pm::ScreenPlace> ReadWindowPlace(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  std::istringstream fields(line);
  pm::ScreenPlace place;
  std::string state;
  if (!(fields >> place.x >> place.y >> place.width >> place.height >> state)) return std::nullopt;
  std::string more;
  // A sixth word fails the read: "10 20 640 480 normal x" gives no place.
  if (fields >> more || (state != "maximized" && state != "normal")) return std::nullopt;
  // Sides run from 1 to 65536 and x and y from -65536 to 65536, so a window partly off the
  // desktop's left or bottom edge keeps its place.
  if (place.width <= 0 || place.height <= 0 || place.width > kLargest || place.height > kLargest ||
      place.x < -kLargest || place.x > kLargest || place.y < -kLargest || place.y > kLargest)
    return std::nullopt;
  place.maximized = state == "maximized";
  return place;
}

bool KeepWindowPlace(const std::filesystem::path& file, const pm::ScreenPlace& place) {
  const std::string line = std::to_string(place.x) + " " + std::to_string(place.y) + " " +
                           std::to_string(place.width) + " " + std::to_string(place.height) +
                           (place.maximized ? " maximized\n" : " normal\n");
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  try {
    MakePrivateFolder(file.parent_path());
    WriteStateFile(file, std::span(&bytes, 1));
    return true;
  } catch (const StateError&) {
    return false;
  }
}

}  // namespace quvo::host
