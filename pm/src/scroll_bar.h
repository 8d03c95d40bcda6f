// Scroll bars (scroll_bar.cpp).
#pragma once

#include "metrics.h"
#include "state.h"

namespace pm::detail {

// The width of a vertical bar (the height of a horizontal one) that other
// controls give the bars they hold.
inline constexpr Scaled kScrollBarThickness{16};

const WindowClass* BuiltinScrollBarClass();

}  // namespace pm::detail
