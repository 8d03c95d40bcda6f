// The module's message boxes on the command line. Headless, nobody is there
// to read a box, so boxes are answered at once and kept; the host says what
// they said in its own messages, in place of the window system printing
// them as they come.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quvo::host {

// Installs the quiet presentation: boxes are answered with their first
// button and only kept.
void KeepMessageBoxesQuiet();

// Texts of the boxes shown after the first `since` boxes.
std::vector<std::string> BoxTextsSince(size_t since);

}  // namespace quvo::host
