// The scale a screen is drawn at, from what the person and their desktop
// say of its density.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::detail {

// The scales drawn at: 1, 1.25, 1.5 or 2, the nearest to `wanted` (none for
// a value that is no number above zero).
std::optional<double> SnappedScale(double wanted);

// Xft.dpi over 96 from an X resource database's text (RESOURCE_MANAGER, as
// xrdb sets it); none without the resource.
std::optional<double> ScaleFromResources(std::string_view resources);

// The scale asked for, else GDK_SCALE's, else Xft.dpi's of the X display
// SDL opened (`x11`: SDL's driver is X11's), else 1.
double ChosenScale(std::optional<double> asked, bool x11);

}  // namespace pm::detail
