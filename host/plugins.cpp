#include "plugins.h"

#include <pmhost.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "message_boxes.h"
#include "posix/posix_file.h"

namespace quvo::host {

namespace {

namespace fs = std::filesystem;

// A text field of the registration record, which need not be terminated.
std::string FieldText(const char (&field)[QUVO_NAME_LENGTH]) {
  return std::string(field, strnlen(field, QUVO_NAME_LENGTH));
}

// dlopen's reason usually starts with the file's name, which the caller
// gives already.
std::string WithoutFileName(std::string why, const fs::path& file) {
  const std::string prefix = file.string() + ": ";
  if (why.starts_with(prefix)) why.erase(0, prefix.size());
  return why;
}

// The settings records of the modules registered, kept where they stay
// reachable to the very end (static storage with nothing to destroy): a
// module's record lives as long as the module, which stays loaded. Nothing
// reads the array, so without volatile the optimiser drops it, stores and
// all, and the records look lost.
void* volatile keptSettings[64] = {};
size_t settingsKept = 0;

void KeepSettings(void* settings) {
  if (settingsKept < std::size(keptSettings)) keptSettings[settingsKept++] = settings;
}

// The file the program was started from as execve was given it, made
// absolute against the folder the program started in. Taken before main,
// while that is still the current folder.
std::optional<fs::path> StartedFrom() {
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (!name || !*name) return std::nullopt;
  std::error_code ec;
  fs::path file = fs::absolute(name, ec);
  if (ec) return std::nullopt;
  return file;
}
const std::optional<fs::path> startedFrom = StartedFrom();

}  // namespace

std::optional<fs::path> ProgramFile() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && self.is_absolute()) return self;
  if (!startedFrom) return std::nullopt;
  // Through the links it may have been started by, to the program itself.
  fs::path file = fs::canonical(*startedFrom, ec);
  if (ec) return std::nullopt;
  return file;
}

std::optional<std::string> NotAModuleFile(const fs::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) {
    if (errno == ENOENT) return "no such file";
    return posix::SystemText(errno);
  }
  const mode_t kind = status.st_mode & S_IFMT;
  if (kind == S_IFREG) return std::nullopt;
  if (kind == S_IFDIR) return "is a folder, not a plug-in module";
  if (kind == S_IFIFO) return "is a FIFO, not a plug-in module";
  if (kind == S_IFSOCK) return "is a socket, not a plug-in module";
  if (kind == S_IFCHR || kind == S_IFBLK) return "is a device, not a plug-in module";
  return "is not a regular file, so not a plug-in module";
}

Plugin LoadPlugin(const fs::path& file, HAB anchor) {
  if (const std::optional<std::string> why = NotAModuleFile(file)) throw PluginError(*why);

  Plugin plugin;
  plugin.file = file;
  // A name without a folder would send the loader searching the library
  // path.
  std::error_code ec;
  const fs::path where = fs::absolute(file, ec);
  std::string why;
  plugin.module = pm::LoadModule(where.string(), &why);
  if (!plugin.module)
    throw PluginError("cannot be loaded as a module: " + WithoutFileName(why, where));
  auto initilize =
      reinterpret_cast<PFN_INITIALIZEPLUGIN>(pm::QueryProcAddr(plugin.module, "InitilizePlugin"));
  if (!initilize) throw PluginError("not a plug-in module: it exports no InitilizePlugin");

  PluginRegistration& reg = plugin.registration;
  reg.anchor = anchor;
  reg.module = plugin.module;
  const size_t boxesBefore = pm::MessageBoxesShown().size();
  if (initilize(&reg) != 0) {
    std::string message = "the plug-in refused to register";
    const std::vector<std::string> boxTexts = BoxTextsSince(boxesBefore);
    if (!boxTexts.empty()) message += ": " + boxTexts.back();
    throw PluginError(message);
  }
  KeepSettings(reg.pluginData);
  if (strnlen(reg.entryName, QUVO_NAME_LENGTH) == QUVO_NAME_LENGTH)
    throw PluginError("its registration gives an entry name without an end");
  plugin.entryName = FieldText(reg.entryName);
  plugin.menuText = FieldText(reg.menuText);
  plugin.pluginName = FieldText(reg.pluginName);
  plugin.entry =
      reinterpret_cast<PFN_PLUGINENTRY>(pm::QueryProcAddr(plugin.module, plugin.entryName.c_str()));
  if (!plugin.entry)
    throw PluginError("it registers the entry '" + plugin.entryName +
                      "' but exports none of that name");
  return plugin;
}

std::optional<fs::path> PluginFolderBesideProgram() {
  const std::optional<fs::path> self = ProgramFile();
  if (!self) return std::nullopt;
  return (self->parent_path() / ".." / "lib" / "quvo" / "plugins").lexically_normal();
}

PluginFolders FindPluginFolders() {
  PluginFolders found;
  if (const char* env = std::getenv("QUVO_PLUGIN_PATH"); env && *env) {
    const std::string_view list = env;
    for (size_t at = 0;;) {
      const size_t colon = list.find(':', at);
      const std::string_view folder = list.substr(at, colon - at);
      if (!folder.empty()) found.folders.emplace_back(std::string(folder));
      if (colon == std::string_view::npos) break;
      at = colon + 1;
    }
    found.fromEnvironment = !found.folders.empty();
  }
  if (found.folders.empty()) {
    if (std::optional<fs::path> beside = PluginFolderBesideProgram()) {
      found.folders.push_back(std::move(*beside));
    } else {
      found.programFolderUnknown = true;
    }
  }
  return found;
}

std::string FolderList(const std::vector<fs::path>& folders) {
  std::string list;
  for (const fs::path& folder : folders) list += (list.empty() ? "" : ":") + folder.string();
  return list;
}

std::vector<fs::path> ModulesIn(const std::vector<fs::path>& folders) {
  std::vector<fs::path> modules;
  for (const fs::path& folder : folders) {
    std::vector<fs::path> here;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.extension() == ".so") here.push_back(p);
    }
    std::sort(here.begin(), here.end());
    modules.insert(modules.end(), here.begin(), here.end());
  }
  return modules;
}

}  // namespace quvo::host
