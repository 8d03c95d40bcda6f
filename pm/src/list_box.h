// List boxes (list_box.cpp).
#pragma once

#include "metrics.h"
#include "state.h"

namespace pm::detail {

// The height of one item's row.
inline constexpr Scaled kListRowHeight{16};

const WindowClass* BuiltinListBoxClass();
bool IsListBox(const Window& w);

}  // namespace pm::detail
