// Internal: how the compiler's stages report a malformed script. The public
// entry points catch CompileError and turn it into Result::error, so it never
// leaves the library.
#ifndef PMRC_ERROR_H
#define PMRC_ERROR_H

#include <exception>
#include <string>
#include <utility>

#include "rc.h"

namespace pmrc::detail {

class CompileError : public std::exception {
 public:
  explicit CompileError(Diagnostic diagnostic) : diagnostic_(std::move(diagnostic)) {}
  const char* what() const noexcept override { return diagnostic_.reason.c_str(); }
  const Diagnostic& diagnostic() const { return diagnostic_; }
  Diagnostic& diagnostic() { return diagnostic_; }

 private:
  Diagnostic diagnostic_;
};

[[noreturn]] inline void Fail(std::string file, int line, std::string reason) {
  throw CompileError(Diagnostic{std::move(file), line, std::move(reason)});
}

}  // namespace pmrc::detail

#endif  // PMRC_ERROR_H
