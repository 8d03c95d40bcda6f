// The command line of quvo-host: what was asked for, checked before
// anything is read, loaded or drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "image/image.h"
#include "session.h"

namespace quvo::host {

enum class Command { Apply, Shot, List, Gui, Help, Version };

// What the session starts from (the input, the plug-in, the transparent
// colour, the JPEG quality, the largest picture), and the rest.
struct Options : SessionOptions {
  Command command = Command::Help;
  std::filesystem::path output;
  image::Format outputFormat = image::Format::Png;
  // Positions 0 to 99, one slider each: --red, --green, --blue and
  // --spacing first, in that order, then the --slider ones as given.
  std::vector<SliderMove> sliders;
  int previews = 0;
  bool cancel = false;
  // gui: what Undo and Redo may hold with the picture, in bytes; none: the
  // editor's own budget.
  std::optional<uint64_t> historyMemory;
  std::optional<double> scale;  // the editor's screen's; none: the desktop's

  // apply: every input named, in order (`input` is the first).
  std::vector<std::filesystem::path> inputs;
  // apply --output-dir: many pictures, each written into this folder as
  // NAME.EXT, EXT the input's own extension or `outputExtension`.
  std::optional<std::filesystem::path> outputDir;
  std::optional<std::string> outputExtension;  // --format, without its dot (-o -'s too)
  std::optional<int> jobs;                     // pictures at a time; none: one a core
  bool quiet = false;                          // no progress bar
  bool inPlace = false;                        // an output may be its own input
  bool timeoutGiven = false;                   // else a batch gives kBatchEffectLimit
  // apply and shot: where the run's progress is told in lines (see
  // progress_lines.h); none: nowhere.
  std::optional<int> progressFd;
  // The options of one picture's apply, as its command line gives them
  // ("--red", "40", ...): everything but the inputs, the output and the
  // batch's own options.
  std::vector<std::string> pictureArgs;
};

// Wrong usage, in words for the person who typed it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program's name.
Options ParseCommandLine(std::span<const char* const> args);

// The commands, as they are typed ("apply", "shot", "list", "gui"), and
// whether each takes picture files.
struct CommandSpelling {
  std::string name;
  bool takesFiles = false;
};
std::vector<CommandSpelling> CommandSpellings();

// What follows an option that takes a value, as a shell completes it.
enum class OptionValue {
  None,    // the option takes no value
  Typed,   // a number, a colour, a label: nothing to offer
  Module,  // a plug-in's file
  Input,   // a picture file read
  Output,  // a picture file written
  Folder,
  Choice,  // one of `choices`
};

// Every option the command line takes, as it is written: the long form,
// and the short one where there is one ("-o"; empty: none); the commands
// that take it, whether it may come in place of a command (--help,
// --version) and more than once (--slider), and what its value is.
struct OptionSpelling {
  std::string longForm;
  std::string shortForm;
  std::vector<std::string> commands;
  bool insteadOfCommand = false;
  bool repeatable = false;
  OptionValue value = OptionValue::None;
  std::vector<std::string> choices;
};
std::vector<OptionSpelling> OptionSpellings();

// The largest --max-pixels: three bytes a pixel must stay below 2 GiB.
inline constexpr uint64_t kMaxPixelsLimit = 715'827'882;

// The largest --progress-fd: the system's largest number of descriptors.
inline constexpr int kProgressFdLimit = 1 << 20;

// The largest --timeout, in seconds: a day.
inline constexpr int kTimeoutLimit = 86400;

// What a batch gives each picture's dialog and effect without --timeout.
inline constexpr TimeLimit kBatchEffectLimit{600};

// The largest -j.
inline constexpr int kJobsLimit = 1024;

// The largest --history-memory, in MB: all that a 32-bit process addresses.
inline constexpr int kHistoryMemoryLimit = 4096;

}  // namespace quvo::host
