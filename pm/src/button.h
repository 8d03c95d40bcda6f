// Push buttons (button.cpp).
#pragma once

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinButtonClass();
bool IsPushButton(const Window& w);

// Presses a push button as a click or Space would: it tells its owner.
void PressButton(HWND button, bool byMouse);

}  // namespace pm::detail
