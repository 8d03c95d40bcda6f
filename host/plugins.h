// Finding plug-in modules, loading them through the window system and
// registering them. A registered module stays loaded to the end of the
// program: its settings record lives as long as it does.
#pragma once

#include <pmwin.h>
#include <quvoplug.h>

#include <filesystem>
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

// Where plug-ins are looked for when none is named: the folders of
// QUVO_PLUGIN_PATH (separated by ':'), else the plug-in folder beside the
// program.
struct PluginFolders {
  std::vector<std::filesystem::path> folders;
  bool fromEnvironment = false;
};
PluginFolders FindPluginFolders();

// The folders as QUVO_PLUGIN_PATH lists them, separated by ':'.
std::string FolderList(const std::vector<std::filesystem::path>& folders);

// The folder beside the program where its plug-ins are installed (and
// built): <program's folder>/../lib/quvo/plugins.
std::filesystem::path PluginFolderBesideProgram();

// The modules (*.so) in the folders, each folder's in file-name order.
std::vector<std::filesystem::path> ModulesIn(const std::vector<std::filesystem::path>& folders);

}  // namespace quvo::host
