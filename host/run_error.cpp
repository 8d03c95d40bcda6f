/*
 * Escapes a message before it reaches standard error as one warning.
 */
#include "run_error.h"

#include <cstdio>

#include "escaped_text.h"

namespace quvo::host {

void Warn(const std::string& message) {
  std::fprintf(stderr, "quvo-host: warning: %s\n", EscapedText(message).c_str());
}

}  // namespace quvo::host
