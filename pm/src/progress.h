// Progress bars (progress.cpp).
#pragma once

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinProgressBarClass();

}  // namespace pm::detail
