// Frames (frame.cpp): the window that carries a border, a title bar with its
// close box and a menu bar around a client, and lays them out.
#pragma once

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinFrameClass();
bool IsFrame(const Window& w);

// Layout of a frame's client and menu bar after its size or flags change.
void FormatFrame(HWND frame);
// The border width a frame of this style and these flags (FCF_*) gets.
LONG FrameBorderFor(ULONG style, ULONG flags);
// A frame's menu bar (FID_MENU), or none.
HWND FrameMenuOf(const Window& frame);

}  // namespace pm::detail
