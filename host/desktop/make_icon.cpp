// Draws the program's icon for the build (desktop/icon.h):
//   quvo-icon square SIZE OUT.png          the rounded square to draw in
//   quvo-icon shrink IN.png SIZE OUT.png   the drawn picture at one size
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/icon.h"
#include "image/image.h"

namespace {

// Takes plain digits from 1 to 4096, with no sign or space. Empty text leaves the size at 0 and is
// refused by the last check.
std::optional<int> Size(std::string_view text) {
  int size = 0;
  for (char c : text) {
    // Testing the size before adding a digit keeps it far from overflow: it can reach 40969 at
    // most. "40960" gets through the loop and is refused after it, while "409600" is refused at
    // its last digit.
    if (c < '0' || c > '9' || size > 4096) return std::nullopt;
    size = size * 10 + (c - '0');
  }
  if (size < 1 || size > 4096) return std::nullopt;
  return size;
}

// Returns 2 for a wrong command line, apart from the 1 that main returns when the work itself
// fails.
int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s square SIZE OUT.png | shrink IN.png SIZE OUT.png\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    // The count is tested first, so args[0] is read only when it exists.
    if (args.size() == 3 && args[0] == "square") {
      const std::optional<int> size = Size(args[1]);
      if (!size) return Usage(argv[0]);
      quvo::image::WriteImage(std::string(args[2]), quvo::host::IconSquare(*size),
                              quvo::image::Format::Png);
      return 0;
    }
    if (args.size() == 4 && args[0] == "shrink") {
      const std::optional<int> size = Size(args[2]);
      if (!size) return Usage(argv[0]);
      const quvo::image::Image picture = quvo::image::ReadImage(std::string(args[1]));
      quvo::image::WriteImage(std::string(args[3]), quvo::host::ShrinkIcon(picture, *size),
                              quvo::image::Format::Png);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return Usage(argv[0]);
}
