// The file system as others have it, for the end-to-end tests of writing:
// quvo-host run with file_system_shim.cpp preloaded, without AT_EMPTY_PATH
// for a process without the privilege (the unnamed file is named through
// /proc), or without unnamed files at all (a named temporary is renamed over
// the target).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "program.h"
#include "sanitized.h"

namespace quvo::test {

struct FileSystemCase {
  const char* name;
  std::map<std::string, std::optional<std::string>> environment;
};
inline void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.name; }

inline const FileSystemCase kAsItIs{"AsItIs", {}};
inline const FileSystemCase kWithoutEmptyPathLinks{"WithoutEmptyPathLinks",
                                                   {{"QUVO_TEST_NO_EMPTY_PATH", "1"}}};
inline const FileSystemCase kWithoutUnnamedFiles{"WithoutUnnamedFiles",
                                                 {{"QUVO_TEST_NO_TMPFILE", "1"}}};

// The case's variables, with the shim preloaded.
inline RunSettings Preloaded(const FileSystemCase& c) {
  RunSettings settings;
  settings.environment = c.environment;
  settings.environment["LD_PRELOAD"] = QUVO_FILE_SYSTEM_SHIM_PATH;
  return settings;
}

// Whether a library can be preloaded into the built program.
inline constexpr bool kPreloadable = !kSanitized;
inline constexpr const char* kNotPreloadable =
    "a sanitizer's runtime must be the first library loaded, not the preloaded one";

}  // namespace quvo::test
