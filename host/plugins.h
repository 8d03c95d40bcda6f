// Finding plug-in modules, loading them through the window system and
// registering them. A registered module stays loaded to the end of the
// program: its settings record lives as long as it does.
#pragma once

#include <pmwin.h>
#include <quvoplug.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvo::host {

struct Plugin {
  std::filesystem::path file;
  HMODULE module = NULLHANDLE;
  PluginRegistration registration{};
  PFN_PLUGINENTRY entry = nullptr;
  std::string entryName;
  std::string menuText;
  std::string pluginName;
};

// Why a module cannot be used, without its file name.
class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads and registers one module with the program's anchor block.
Plugin LoadPlugin(const std::filesystem::path& file, HAB anchor);

// Why `file` cannot be a module before anything is loaded from it: "no such
// file", "is a FIFO, not a plug-in module" (the loader would wait on it for
// ever), ...; none for a regular file.
std::optional<std::string> NotAModuleFile(const std::filesystem::path& file);

// Where plug-ins are looked for when none is named: the folders of
// QUVO_PLUGIN_PATH (separated by ':'), else the plug-in folder beside the
// program; none when the program's folder is not known, for a folder
// relative to wherever the program runs would load what lies there.
struct PluginFolders {
  std::vector<std::filesystem::path> folders;
  bool fromEnvironment = false;
  bool programFolderUnknown = false;  // and so no folder
};
PluginFolders FindPluginFolders();

// What to tell when the program's folder is not known and no folder named.
inline constexpr const char* kNoPluginFolder =
    "cannot tell which folder this program is in, so no plug-in is looked for beside it: "
    "name one with --plugin or folders in QUVO_PLUGIN_PATH";

// The folders as QUVO_PLUGIN_PATH lists them, separated by ':'.
std::string FolderList(const std::vector<std::filesystem::path>& folders);

// The folder beside the program where its plug-ins are installed (and
// built): <program's folder>/../lib/quvo/plugins. The program's folder comes
// from /proc/self/exe, or without /proc from the file the program was
// started from (AT_EXECFN, taken at start and made absolute), never from
// argv[0], which whoever starts the program chooses; none when neither is
// known.
std::optional<std::filesystem::path> PluginFolderBesideProgram();

// The program's own file, found the same way; none when neither tells it.
std::optional<std::filesystem::path> ProgramFile();

// The entries named *.so in the folders, each folder's in file-name order,
// whatever kind of file they are.
std::vector<std::filesystem::path> ModulesIn(const std::vector<std::filesystem::path>& folders);

}  // namespace quvo::host
