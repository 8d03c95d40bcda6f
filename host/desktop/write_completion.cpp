// Writes quvo-host's bash completion to the file named, for the build.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
#include <string>

#include "desktop/bash_completion.h"
#include "posix/posix_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  try {
    // Kept in a named variable because the span below points into its characters while they are
    // written.
    const std::string script = quvo::host::BashCompletion();
    quvo::posix::WriteWhole(
        argv[1], std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()));
  } catch (const std::exception& e) {
    // The message starts with the output's path, not the program's name.
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
