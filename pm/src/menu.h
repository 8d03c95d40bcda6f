// Menus (menu.cpp): a frame's menu bar and its pull-downs, as input routing
// and the frame's layout meet them.
#pragma once

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinMenuClass();
// A menu bar or a pull-down.
bool IsMenu(const Window& w);

// The menu bar whose pull-down is open, or none.
HWND OpenMenuBar();
// Closes the open pull-down, if any, choosing nothing.
void CloseMenus();
// Alt alone (its release, KC_LONEKEY) and F10 without modifiers: the keys
// that open a menu bar's first pull-down, or close the one open.
bool IsMenuBarKey(USHORT flags, USHORT vk);
// True when one of the bar's items marks the letter with '~'.
bool MenuBarHasMnemonic(const Window& bar, char letter);

}  // namespace pm::detail
