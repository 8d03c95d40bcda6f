// What the tests share: the anchor block and the built module, loaded once.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <string>

namespace quvo::test {

HAB Anchor();
// The built QUVORBAR module, loaded through the window system.
HMODULE Module();
// The module's own text for a string id.
std::string ModuleString(ULONG id);

}  // namespace quvo::test
