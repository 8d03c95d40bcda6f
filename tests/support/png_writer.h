// Saving drawn pictures as PNG files, to look at what a test or tool drew.
#pragma once

#include <pmhost.h>

#include <string>

namespace quvo::test {

// Writes an 8-bit RGB PNG; false with the reason in `error` (when given) if
// the picture is malformed or the file cannot be written.
bool WritePng(const std::string& path, const pm::Picture& picture, std::string* error = nullptr);

}  // namespace quvo::test
