// How a run tells what goes wrong, for the session and the plug-in's
// process alike: an error that ends it, or a warning it carries on after.
#pragma once

#include <stdexcept>
#include <string>

namespace quvo::host {

// Why the session cannot go on, in words for the person: "FILE: what is
// wrong" where a file is the cause.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A warning on standard error, as the program's own line.
void Warn(const std::string& message);

}  // namespace quvo::host
