// pm-rc: compiles a resource script (.rc) into the resource table a module
// carries (see pmres.h). The library holds the whole compiler so that tests
// and a fuzzer can drive it without the command-line front end.
#ifndef PMRC_RC_H
#define PMRC_RC_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pmrc {

// One resource in the binary form pmres.h describes for its type.
struct Resource {
  uint32_t type = 0;
  uint32_t id = 0;
  std::vector<uint8_t> data;

  friend bool operator==(const Resource&, const Resource&) = default;
};

// Where and why a script was rejected. line is 0 when the fault is not
// tied to a line (e.g. the script cannot be read).
struct Diagnostic {
  std::string file;
  int line = 0;
  std::string reason;
};

struct Options {
  // Searched, in order, after the folder of the including file.
  std::vector<std::filesystem::path> includeDirs;
};

struct Result {
  std::vector<Resource> resources;  // sorted by (type, id)
  std::optional<Diagnostic> error;  // set when the script is malformed
  // Every file #include read, in the order first read: what the output
  // depends on besides the script.
  std::vector<std::filesystem::path> includedFiles;
};

// Neither function throws; every fault, including running out of memory,
// comes back as Result::error.
Result CompileFile(const std::filesystem::path& script, const Options& options);
// fileName names the script in diagnostics; relative #include paths are
// looked up next to it.
Result CompileText(std::string_view text, std::string_view fileName, const Options& options);

// "file:line: error: reason" ("file: error: reason" without a line).
std::string FormatDiagnostic(const Diagnostic& diagnostic);

// C++ source defining the module's resource table; sourceName is only
// quoted in the header comment. With a tableName (a C identifier) the table
// is named so and stays inside the library it is linked into, for code of
// that library to read (the window system's own dialogs): a module's
// exported table is looked up through the module and what it links, where
// a library's table must never stand in for the module's.
std::string EmitCpp(const std::vector<Resource>& resources, std::string_view sourceName,
                    std::string_view tableName = {});

// True for a name C and C++ take as an identifier.
bool IsIdentifier(std::string_view name);

}  // namespace pmrc

#endif  // PMRC_RC_H
