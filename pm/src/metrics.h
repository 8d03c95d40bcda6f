// Fixed sizes of the window system's own parts, in pixels.
#pragma once

#include <pmwin.h>

namespace pm::detail {

constexpr LONG kThinBorder = 1;    // FS_BORDER / FCF_BORDER
constexpr LONG kDialogBorder = 3;  // FS_DLGBORDER / FCF_DLGBORDER
constexpr LONG kSizeBorder = 4;    // FCF_SIZEBORDER
constexpr LONG kTitleBarHeight = 20;

}  // namespace pm::detail
