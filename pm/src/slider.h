// Sliders (slider.cpp).
#pragma once

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinSliderClass();

}  // namespace pm::detail
