// Sliders (slider.cpp): where their parts lie, for the automation that
// drags them as a person would.
#pragma once

#include <optional>

#include "state.h"

namespace pm::detail {

const WindowClass* BuiltinSliderClass();

// In the slider's own coordinates.
struct SliderView {
  LONG increments = 0;
  LONG arm = 0;     // increment index the arm stands on
  RECTL shaft{};    // the groove
  RECTL armRect{};  // the arm
};
std::optional<SliderView> SliderViewOf(const Window& slider);
// The x of the arm's centre on an increment.
LONG SliderIncrementX(const Window& slider, LONG increment);

}  // namespace pm::detail
