// Plug-ins run in processes of their own, for the command line: a module
// that ends the program, crashes or never returns from its registration is
// told of in one line naming its file and what happened, and the host
// carries on or fails as it would for any module that cannot be used. Each
// process is forked before a module is loaded, so the program itself loads
// none; the picture reaches the process with the fork, and the image the
// effect delivers (or the file the process makes of it) comes back in
// shared memory, which the program reads in place. Messages and the progress bar go straight from
// the process to the program's standard error.
#pragma once

#include <pmwin.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "effect_run.h"
#include "picture.h"

namespace quvo::host {

// How long a module may take to load and register, and its process to end
// once its work is done; zero: as long as it takes.
using TimeLimit = std::chrono::seconds;

// The names a module registered.
struct RegisteredNames {
  std::string pluginName;
  std::string menuText;
  std::string entryName;
};

// How a registration's process ends once it has told its names.
enum class ApartEnd {
  // As the program itself would: the module's own ends run, and a sanitized
  // build checks the process for leaks.
  AsTheProgram,
  // At once: forked from a process whose other threads hold what it has
  // (the editor's), its memory is not the process's own to check.
  AtOnce,
};

// Registers `file` in a process of its own. PluginError, without the file's
// name, when it cannot be used: refused, not a module, crashed, ended the
// program or took longer than `limit`.
RegisteredNames RegisterApart(const std::filesystem::path& file, HAB anchor, TimeLimit limit,
                              ApartEnd end = ApartEnd::AsTheProgram);

// The modules an effect run may use, tried in turn until one registers.
struct ApartModules {
  std::vector<std::filesystem::path> files;
  // The one module named: its failure to register ends the run. Otherwise
  // a module that fails is warned of and skipped.
  bool named = false;
  // Where the files were found, for "no plug-in could be registered from".
  std::string where;
};

// What a plug-in's process left in shared memory, mapped to be read.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(void* at, size_t size) : at_(at), size_(size) {}
  SharedBytes(SharedBytes&& other) noexcept;
  SharedBytes& operator=(SharedBytes&& other) noexcept;
  ~SharedBytes();

  const BYTE* data() const { return static_cast<const BYTE*>(at_); }
  size_t size() const { return size_; }

 private:
  void* at_ = nullptr;
  size_t size_ = 0;
};

// Makes the bytes the program is to have of a delivered image (a file's, say)
// in the plug-in's process, so that only they come back; it may release
// `delivered` once done with it. What it throws is told as SessionError.
// What an encoder makes of the delivered image: the file's bytes, and what
// the format could not hold of the picture, for the person to be told.
struct Encoded {
  std::vector<uint8_t> bytes;
  std::optional<std::string> lost;
};
using DeliveredEncoder = std::function<Encoded(HostImage& delivered)>;

struct ApartOutcome {
  RunOutcome outcome;  // Failed: a problem the effect's run had, the plug-in still in order
  std::filesystem::path module;  // the module that ran
  // Applied: the image delivered, in the plug-in's layout, or the bytes the
  // encoder made of it.
  SharedBytes delivered;
  // Applied through an encoder: what its format lost of the picture.
  std::optional<std::string> lost;
};

// The effect on `image`, its dialog used as `script` says, in a process of
// its own, with the first of `modules` that registers. Once one has,
// `image`'s pixels are released here: the process has its own copy. Where
// `encode` is given, it makes what comes back of an applied effect. Throws
// SessionError naming the module when it ends the program, crashes, takes
// longer than `limit` to register or than `runLimit` in its dialog and
// effect (it is ended then), or when none registers.
ApartOutcome RunEffectApart(const ApartModules& modules, HAB anchor, HostImage& image,
                            Rgb transparent, const DialogScript& script,
                            const ProgressShown& progress, TimeLimit limit, TimeLimit runLimit,
                            const DeliveredEncoder& encode = {});

}  // namespace quvo::host
