// Static controls (static.cpp): texts, group boxes and outlines.
#pragma once

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinStaticClass();

}  // namespace pm::detail
