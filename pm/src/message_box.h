// Message boxes (message_box.cpp), as the backends show them.
#pragma once

#include <pmhost.h>

#include "state.h"

namespace pm::detail {

// The button a box of this style (MB_*) has first, which Enter presses
// (MBID_*).
ULONG FirstButtonOf(ULONG style);

// Shows the box as windows of its own, centred on the desktop, and runs
// them modally until a button, Esc or the close box answers; the owner
// takes no input meanwhile. MBID_ERROR when the box cannot be made or the
// input ends first.
ULONG RunBoxWindows(const MessageBoxRecord& box);

}  // namespace pm::detail
