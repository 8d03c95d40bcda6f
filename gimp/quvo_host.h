// The bridge's talk to quvo-host, kept apart from GIMP's API: where the
// program is, which part of the layer it must see, and one run of it over
// pixels passed through uncompressed files in a private folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvo::gimp {

// What the procedure takes beside the image: the dialog's slider positions
// (0 to 99), the variation (how many times ~Preview is pressed before
// ~Apply, which picks the pattern's angle) and the colour the effect leaves
// alone, when asked to keep one.
struct Settings {
  int32_t red = 99;
  int32_t green = 60;
  int32_t blue = 10;
  int32_t spacing = 30;
  int32_t variation = 0;
  int32_t keepColour = 0;
  uint8_t colour[3] = {255, 255, 255};
  bool operator==(const Settings&) const = default;
};

constexpr int kMaxPosition = 99;
constexpr int kMaxVariation = 1000;  // quvo-host's limit on --preview

// Why the settings cannot be run, or nothing when they can.
std::optional<std::string> CheckSettings(const Settings& settings);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect&) const = default;
};

Rect Intersect(const Rect& a, const Rect& b);

// The effect's pattern at a pixel depends only on where it lies from the
// picture's lower-left corner, so the pixels of `view` (clipped to `box`)
// need only the part of the box left of and below the view's far corner:
// from the box's left edge to the view's right, from the view's top to the
// box's bottom. Empty when the view misses the box.
Rect PartNeeded(const Rect& box, const Rect& view);

// The pixels of `inner` out of `pixels`, which hold `outer` (bytesPerPixel
// each, rows top first), when `outer` holds all of `inner`; nothing else.
std::optional<std::vector<uint8_t>> PixelsOf(const std::vector<uint8_t>& pixels, const Rect& outer,
                                             const Rect& inner, size_t bytesPerPixel);

// 8-bit RGB pixels, the top row first, three bytes a pixel.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// A failure told in one line, fit for GIMP's message area.
class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The quvo-host to run: QUVO_HOST when set (and then only it), else the one
// beside the plug-in's own file (the link both installs leave there, to the
// quvo-host of the same prefix or build), else the build tree's beside the
// plug-in's folder, else the first in `path` (PATH's form). Throws
// BridgeError naming what was tried.
std::string FindQuvoHost(const char* quvoHostVariable, const std::string& pluginFile,
                         const char* path);

// The arguments of `quvo-host apply` for these settings, INPUT and OUTPUT
// last.
std::vector<std::string> ApplyArguments(const Settings& settings, const std::string& input,
                                        const std::string& output);

// Uncompressed Netpbm files: PAM (RGB) written, PPM and PGM (and PAM) read.
void WritePam(const std::string& path, const RgbPicture& picture);
RgbPicture ReadNetpbm(const std::string& path);

// The line quvo-host's standard error ends its failure with (its first line
// that is not a warning), or a line of the bridge's own when it said nothing.
std::string FailureLine(const std::string& standardError, int status);

// Runs the effect on `picture` and returns its result. `tick` is called
// every tenth of a second while quvo-host works, with the fraction done
// when quvo-host tells it, else a negative number; what it throws ends the
// run (quvo-host killed, its files removed) and goes on to the caller.
RgbPicture RunEffect(const std::string& quvoHost, const Settings& settings,
                     const RgbPicture& picture, const std::function<void(double)>& tick);

}  // namespace quvo::gimp
