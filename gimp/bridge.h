// What the procedure and its dialog share: the effect run on a part of a
// drawable, in the drawable's own 8-bit layout.
#pragma once

#include <libgimp/gimp.h>

#include <functional>
#include <vector>

#include "quvo_host.h"

namespace quvo::gimp {

constexpr const char* kProcedure = "plug-in-quvo-render-bars";
constexpr const char* kBinary = "quvo-render-bars";

// R'G'B' u8, or R'G'B'A u8 where the drawable has alpha, in the image's
// own colour space, so that reading and writing convert nothing.
const Babl* PixelFormat(gint32 drawable);

// The quvo-host this plug-in runs; throws BridgeError when there is none.
std::string QuvoHost();

// The effect over `part` of `drawable` (in its own coordinates), the
// pattern's corner at the part's lower left: alpha as it was, and the
// colour of fully transparent pixels too. Throws BridgeError.
std::vector<guchar> EffectOn(gint32 drawable, const Settings& settings, const Rect& part,
                             const std::function<void(double)>& tick);

// The dialog: true when its person pressed OK, `settings` then changed.
bool ShowDialog(gint32 drawable, Settings& settings);

}  // namespace quvo::gimp
