/*
 * Picks one of four drawing scales by trying sources in turn and snapping the first usable number.
 * Text from the environment and from the X resource database goes through one strict parser, so a
 * malformed value is passed over rather than half read. Nothing is cached: each call that gets as
 * far as a source reads it afresh.
 */
#include "screen_scale.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>

namespace pm::detail {

namespace {

constexpr double kScales[] = {1.0, 1.25, 1.5, 2.0};

std::optional<double> Number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // strtod needs a terminated string, which a view does not promise. Parsing must reach the copy's
  // end, so "96dpi" gives none, as does "inf".
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The X display's resource database as text, through the Xlib SDL loaded.
std::optional<std::string> DisplayResources() {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this never brings
  // Xlib in.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return std::nullopt;
  using Open = void* (*)(const char*);
  using Close = int (*)(void*);
  using Resources = char* (*)(void*);
  const auto open = reinterpret_cast<Open>(dlsym(xlib, "XOpenDisplay"));
  const auto close = reinterpret_cast<Close>(dlsym(xlib, "XCloseDisplay"));
  const auto resources = reinterpret_cast<Resources>(dlsym(xlib, "XResourceManagerString"));
  std::optional<std::string> text;
  if (open && close && resources) {
    if (void* display = open(nullptr)) {
      // Copied into `text` before the display closes, since Xlib owns the string and frees it with
      // the display.
      if (const char* r = resources(display)) text = r;
      close(display);
    }
  }
  dlclose(xlib);  // SDL keeps it loaded
  return text;
}

}  // namespace

std::optional<double> SnappedScale(double wanted) {
  if (!(wanted > 0) || !std::isfinite(wanted)) return std::nullopt;
  double best = kScales[0];
  // The strict comparison keeps the smaller scale on a tie: 1.75 gives 1.5. Anything above 2 gives
  // 2.
  for (double s : kScales)
    if (std::abs(s - wanted) < std::abs(best - wanted)) best = s;
  return best;
}

std::optional<double> ScaleFromResources(std::string_view resources) {
  constexpr std::string_view kName = "Xft.dpi:";
  std::optional<double> found;
  // The last line naming it wins, as in Xlib's own database.
  for (size_t start = 0; start < resources.size();) {
    size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    const std::string_view line = resources.substr(start, end - start);
    if (line.starts_with(kName)) {
      // 120 gives 1.25. A later line that does not parse leaves the earlier value standing.
      if (const auto dpi = Number(line.substr(kName.size())); dpi && *dpi > 0) found = *dpi / 96;
    }
    start = end + 1;
  }
  return found;
}

double ChosenScale(std::optional<double> asked, bool x11) {
  if (asked)
    if (const auto s = SnappedScale(*asked)) return *s;
  if (const char* gdk = std::getenv("GDK_SCALE"))
    if (const auto n = Number(gdk))
      if (const auto s = SnappedScale(*n)) return *s;
  if (x11)
    if (const auto text = DisplayResources())
      if (const auto dpi = ScaleFromResources(*text))
        if (const auto s = SnappedScale(*dpi)) return *s;
  return 1.0;
}

}  // namespace pm::detail
