// List boxes (list_box.cpp).
#pragma once

#include "state.h"

namespace pm::detail {

// The height of one item's row.
constexpr LONG kListRowHeight = 16;

const WindowClass* BuiltinListBoxClass();
bool IsListBox(const Window& w);

}  // namespace pm::detail
