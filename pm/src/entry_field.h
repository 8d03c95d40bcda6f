// Entry fields (entry_field.cpp).
#pragma once

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinEntryFieldClass();
// Its text is what was typed into it, not a label: its '~' mark nothing.
bool IsEntryField(const Window& w);

}  // namespace pm::detail
