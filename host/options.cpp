/*
 * Turns the arguments of the command line into an Options, or throws UsageError with the text to
 * show. Two tables, one of commands and one of options, drive both the parsing and the lists of
 * spellings handed out at the end. The parser takes the command from the first word, since it
 * decides which options and files are allowed. Then it reads word by word, storing each value as
 * it is checked. Rules that span several options wait until every word is read, because options
 * and files may come in any order.
 */
#include "options.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string_view>
#include <vector>

#include "dialog_finders.h"
#include "image/formats.h"
#include "text/listed.h"

namespace quvo::host {

namespace {

using namespace std::string_literals;

// Each command has a bit of its own, so an option's row can name the set of commands that take it:
// kRun | kGui is 1 + 2 + 8 = 11, which leaves out list.
constexpr unsigned kApply = 1u << 0;
constexpr unsigned kShot = 1u << 1;
constexpr unsigned kList = 1u << 2;
constexpr unsigned kGui = 1u << 3;
constexpr unsigned kRun = kApply | kShot;

// Help and Version have no such row, so looking them up by Command finds nothing.
struct CommandForm {
  std::string_view name;
  Command command;
  unsigned bit;
  bool takesFiles;  // INPUT, one or more
};

// The order here is the order in which messages and CommandSpellings list the commands.
constexpr CommandForm kCommands[] = {
    {"apply", Command::Apply, kApply, true},
    {"shot", Command::Shot, kShot, true},
    {"list", Command::List, kList, false},
    {"gui", Command::Gui, kGui, true},
};

// The values matter: each is its option's bit in givenOptions_, and the first four are indexes
// into kNamedSliders. Add new ids after Spacing and keep every value under 64.
enum class OptionId {
  Red,
  Green,
  Blue,
  Spacing,
  Slider,
  Preview,
  Cancel,
  Transparent,
  Plugin,
  Quality,
  Subsampling,
  Optimize,
  Progressive,
  MaxPixels,
  RegistrationTimeout,
  Timeout,
  HistoryMemory,
  Scale,
  Output,
  OutputDir,
  Format,
  Jobs,
  Quiet,
  InPlace,
  Strip,
  // Where the effect acts and how it shows.
  Keep,
  Region,
  Mask,
  InvertMask,
  Feather,
  Opacity,
  Mode,
  ProgressFd
};

// The options that may be given more than once, each adding to the others.
constexpr bool Repeatable(OptionId id) {
  // Take skips its check for a second use for these, so their cases have to add to what is there:
  // --slider and --strip append or set further bits, and --keep appends. A case that assigned
  // would lose the earlier value.
  return id == OptionId::Slider || id == OptionId::Strip || id == OptionId::Keep;
}

// The options that only a batch (apply --output-dir) takes.
constexpr bool OfTheBatch(OptionId id) {
  // Take keeps these out of pictureArgs. Without --output-dir they are refused in Finish, save
  // --format, which -o - takes too.
  return id == OptionId::OutputDir || id == OptionId::Format || id == OptionId::Jobs ||
         id == OptionId::Quiet || id == OptionId::InPlace;
}

// A row is what Take needs to check an option before its value is looked at: who takes it, and
// whether a value follows.
struct OptionForm {
  std::string_view name;  // long form, without the dashes
  OptionId id;
  // Decides whether the next word is consumed as a value, so a wrong flag here shifts the reading
  // of all that follows.
  bool takesValue;
  unsigned commands;
  char shortName = 0;  // -o for --output; 0: none
};

// Rows are found by exact name, with no shortening to a prefix, and the first match wins.
// OptionSpellings lists them in this order.
constexpr OptionForm kOptionForms[] = {
    {"red", OptionId::Red, true, kRun},
    {"green", OptionId::Green, true, kRun},
    {"blue", OptionId::Blue, true, kRun},
    {"spacing", OptionId::Spacing, true, kRun},
    {"slider", OptionId::Slider, true, kRun},
    {"preview", OptionId::Preview, true, kRun},
    {"cancel", OptionId::Cancel, false, kApply},
    {"transparent", OptionId::Transparent, true, kRun | kGui},
    {"plugin", OptionId::Plugin, true, kRun | kList | kGui},
    {"quality", OptionId::Quality, true, kRun | kGui},
    {"subsampling", OptionId::Subsampling, true, kRun | kGui},
    {"optimize", OptionId::Optimize, false, kRun | kGui},
    {"progressive", OptionId::Progressive, false, kRun | kGui},
    {"strip", OptionId::Strip, true, kRun},
    {"max-pixels", OptionId::MaxPixels, true, kRun | kGui},
    {"registration-timeout", OptionId::RegistrationTimeout, true, kRun | kList | kGui},
    {"timeout", OptionId::Timeout, true, kRun},
    {"history-memory", OptionId::HistoryMemory, true, kGui},
    {"scale", OptionId::Scale, true, kGui},
    {"output", OptionId::Output, true, kRun, 'o'},
    {"output-dir", OptionId::OutputDir, true, kApply},
    {"format", OptionId::Format, true, kRun},
    {"jobs", OptionId::Jobs, true, kApply, 'j'},
    {"quiet", OptionId::Quiet, false, kApply},
    {"in-place", OptionId::InPlace, false, kApply},
    {"keep", OptionId::Keep, true, kRun},
    {"region", OptionId::Region, true, kRun},
    {"mask", OptionId::Mask, true, kRun},
    {"invert-mask", OptionId::InvertMask, false, kRun},
    {"feather", OptionId::Feather, true, kRun},
    {"opacity", OptionId::Opacity, true, kRun},
    {"mode", OptionId::Mode, true, kRun},
    {"progress-fd", OptionId::ProgressFd, true, kRun},
};
// Each one given is a bit of a 64-bit mask.
static_assert(std::size(kOptionForms) <= 64);

// What --subsampling takes, in the order --help and messages list them.
struct SubsamplingName {
  std::string_view name;
  image::WriteOptions::Subsampling value;
};
// Both the check in Take and the choices handed out read this table, so a row added here reaches
// both.
constexpr SubsamplingName kSubsamplings[] = {
    {"444", image::WriteOptions::Subsampling::S444},
    {"422", image::WriteOptions::Subsampling::S422},
    {"420", image::WriteOptions::Subsampling::S420},
};

// What --scale takes.
constexpr std::string_view kScales[] = {"1", "1.25", "1.5", "2"};

// What follows each option that takes a value. A new option gets its line
// here: the compiler warns of one without.
OptionValue ValueOf(OptionId id) {
  // There is no default case on purpose: with one, the compiler could no longer warn of an id left
  // out.
  switch (id) {
    case OptionId::Red:
    case OptionId::Green:
    case OptionId::Blue:
    case OptionId::Spacing:
    case OptionId::Slider:
    case OptionId::Preview:
    case OptionId::Transparent:
    case OptionId::Quality:
    case OptionId::MaxPixels:
    case OptionId::RegistrationTimeout:
    case OptionId::Timeout:
    case OptionId::ProgressFd:
    case OptionId::HistoryMemory:
    case OptionId::Jobs:
    case OptionId::Keep:
    case OptionId::Region:
    case OptionId::Feather:
    case OptionId::Opacity:
      return OptionValue::Typed;
    case OptionId::Mask:
      return OptionValue::Input;
    case OptionId::Plugin:
      return OptionValue::Module;
    case OptionId::Output:
      return OptionValue::Output;
    case OptionId::OutputDir:
      return OptionValue::Folder;
    case OptionId::Subsampling:
    case OptionId::Format:
    case OptionId::Scale:
    case OptionId::Strip:
    case OptionId::Mode:
      return OptionValue::Choice;
    case OptionId::Cancel:
    case OptionId::Optimize:
    case OptionId::Progressive:
    case OptionId::Quiet:
    case OptionId::InPlace:
    case OptionId::InvertMask:
      return OptionValue::None;
  }
  // Reached only by a value that is none of the ids above; it also gives every path a return.
  return OptionValue::Typed;
}

std::vector<std::string> ChoicesOf(OptionId id) {
  // Stays empty for an option that is not a choice from a list. The others draw on the same names
  // the parser checks against or reports, so a list offered and a value accepted do not drift
  // apart.
  std::vector<std::string> choices;
  if (id == OptionId::Subsampling) {
    for (const SubsamplingName& s : kSubsamplings) choices.emplace_back(s.name);
  } else if (id == OptionId::Mode) {
    for (const compose::BlendModeName& named : compose::BlendModes())
      choices.emplace_back(named.name);
  } else if (id == OptionId::Strip) {
    choices = image::StripGroupNames();
  } else if (id == OptionId::Scale) {
    choices.assign(std::begin(kScales), std::end(kScales));
  } else if (id == OptionId::Format) {
    choices = image::FileExtensions(/*writtenOnly=*/true);
  }
  return choices;
}

// The options that name a slider of the module's own dialog, by its label;
// their OptionIds come first, in this order.
constexpr std::string_view kNamedSliders[] = {"Red", "Green", "Blue", "Spacing"};
// Red has to be 0 and Spacing 3, since 3 + 1 is the number of labels. Take casts an id to an index
// and CheckSliderIsNew casts it back. The order of Green and Blue in between is not checked here.
static_assert(OptionId::Red == OptionId{} &&
              static_cast<size_t>(OptionId::Spacing) + 1 == std::size(kNamedSliders));

// The options that stand in place of a command.
constexpr std::string_view kHelp = "help", kVersion = "version";
constexpr char kShortHelp = 'h';

// A linear search; an id without a row would quietly get the first one, --red.
const OptionForm& FormOf(OptionId id) {
  for (const OptionForm& form : kOptionForms) {
    if (form.id == id) return form;
  }
  return kOptionForms[0];  // every OptionId has a form
}

// Null for Help and Version, which are not in the table. Positional uses the result without a
// check, which holds because Parse has by then set a command found in the table.
const CommandForm* FindCommand(Command c) {
  for (const CommandForm& form : kCommands)
    if (form.command == c) return &form;
  return nullptr;
}

std::string CommandName(Command c) {
  const CommandForm* form = FindCommand(c);
  return form ? std::string(form->name) : std::string();
}

unsigned CommandBit(Command c) {
  const CommandForm* form = FindCommand(c);
  // Take asks only after Parse has set a command from the table, so this fallback is not what
  // decides there.
  return form ? form->bit : kList;
}

// A whole number in [low, high], digits only: no sign, no blanks, nothing
// after it, no overflow.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t low, uint64_t high) {
  // The look at the first character also keeps front() from being called on an empty text.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so for "12px" it ends at 'p', short
  // of the end, and the text is refused. A number too large for 64 bits sets the error instead.
  // Leading zeros pass: "007" is 7.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// `option` as it was written, "-j", or by its long name without the dashes.
int NumberOption(std::string_view option, std::string_view text, int low, int high,
                 const char* what) {
  // The cast cannot lose anything, as the value is at most `high`, an int. `low` must not be
  // negative: turned into the unsigned type it would be huge, and every number would be refused.
  if (auto n = ParseNumber(text, low, high)) return static_cast<int>(*n);
  // The dashes are added only where the caller left them out: "red" is shown as --red, while "-j"
  // stays as it is.
  throw UsageError((option.starts_with('-') ? ""s : "--"s) + std::string(option) + " takes " +
                   what + " from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", not '" + std::string(text) + "'");
}

// `option`'s colour, R,G,B.
Rgb ParseColour(std::string_view text, std::string_view option = "--transparent") {
  // A part that does not parse is kept as an empty optional, so the splitting goes on and one
  // check at the end covers both bad parts and a wrong number of them.
  std::vector<std::optional<uint64_t>> parts;
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    // For the last part `comma` is npos, and substr cuts the large length down to what is left.
    // "255,0,16" has commas at 3 and 5 and gives 255, 0 and 16; "1,,2" has an empty middle part,
    // which is refused.
    parts.push_back(ParseNumber(text.substr(at, comma - at), 0, 255));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  // The size is tested first, so that parts[1] and parts[2] are not read when there are fewer. A
  // trailing comma makes a fourth, empty part and fails here.
  if (parts.size() != 3 || !parts[0] || !parts[1] || !parts[2])
    throw UsageError(std::string(option) + " takes a colour as R,G,B, each from 0 to 255, not '" +
                     std::string(text) + "'");
  return {static_cast<uint8_t>(*parts[0]), static_cast<uint8_t>(*parts[1]),
          static_cast<uint8_t>(*parts[2])};
}

compose::KeptColour ParseKept(std::string_view text) {
  // "10,20,30/5" splits at 8 into the colour 10,20,30 and the tolerance 5. Without a slash, substr
  // takes the whole text as the colour and the tolerance stays 0.
  const size_t slash = text.find('/');
  compose::KeptColour kept{ParseColour(text.substr(0, slash), "--keep"), 0};
  if (slash == std::string_view::npos) return kept;
  const auto tolerance = ParseNumber(text.substr(slash + 1), 0, compose::kMaxTolerance);
  // A slash with nothing after it ends here too, since an empty text is no number.
  if (!tolerance)
    throw UsageError("--keep takes a tolerance after its colour's '/' from 0 to " +
                     std::to_string(compose::kMaxTolerance) + ", not '" +
                     std::string(text.substr(slash + 1)) + "'");
  kept.tolerance = static_cast<int>(*tolerance);
  return kept;
}

compose::Box ParseRegion(std::string_view text) {
  // The largest 32-bit int, so the casts to int at the end keep each value.
  constexpr uint64_t kMost = 2'147'483'647;
  std::vector<std::optional<uint64_t>> parts;
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    // The size before this part is added tells which part it is: X and Y may be 0, while W and H
    // start from 1, so a region is never empty. "0,0,10,5" passes and "0,0,0,5" does not.
    parts.push_back(ParseNumber(text.substr(at, comma - at), parts.size() < 2 ? 0 : 1, kMost));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (parts.size() != 4 || !parts[0] || !parts[1] || !parts[2] || !parts[3])
    throw UsageError(
        "--region takes X,Y,W,H: its left and top edge from the picture's top left, its width "
        "and its height, in pixels, not '" +
        std::string(text) + "'");
  return {static_cast<int>(*parts[0]), static_cast<int>(*parts[1]), static_cast<int>(*parts[2]),
          static_cast<int>(*parts[3])};
}

compose::BlendMode ParseMode(std::string_view text) {
  if (const auto mode = compose::BlendModeNamed(text)) return *mode;
  std::string names;
  for (const compose::BlendModeName& named : compose::BlendModes())
    names += (names.empty() ? "" : ", ") + std::string(named.name);
  throw UsageError("--mode takes one of " + names + ", not '" + std::string(text) + "'");
}

// Serves for one parse: Parse moves options_ out at its end and next_ is not set back.
class Parser {
 public:
  // Keeps only a view, so the array and its strings have to outlive the parser. The first element
  // is the command, not the program's name.
  explicit Parser(std::span<const char* const> args) : args_(args) {}

  Options Parse() {
    if (args_.empty()) throw UsageError("no command given");
    const std::string_view first = args_[0];
    // Help and version stand where a command would, so they are looked for before the table is
    // searched.
    if (IsHelp(first)) return Only(Command::Help);
    if (first == "--" + std::string(kVersion)) return Only(Command::Version);
    const auto named = std::ranges::find(kCommands, first, &CommandForm::name);
    if (named != std::end(kCommands)) {
      options_.command = named->command;
    } else if (!first.empty() && first.front() == '-') {
      throw UsageError("the command comes first: " +
                       text::Listed(kCommands, [](const CommandForm& c) { return c.name; }) +
                       ", not '" + std::string(first) + "'");
    } else {
      throw UsageError("unknown command '" + std::string(first) + "'");
    }

    bool optionsEnd = false;
    // next_ moves on before the word is handled, because Take may read the following word as a
    // value and move it on once more.
    for (next_ = 1; next_ < args_.size();) {
      const std::string_view arg = args_[next_++];
      // A lone "-" counts as a file, the standard stream, and not as an option. Testing empty()
      // before front() matters, as an argument may be an empty string.
      if (optionsEnd || arg == "-" || arg.empty() || arg.front() != '-') {
        Positional(arg);
      } else if (arg == "--") {
        // From here on every word is a file, so one named "-x.png" can be given after "--".
        optionsEnd = true;
      } else if (IsHelp(arg)) {
        // Help wins over what was read before it, but an error in an earlier word has already been
        // thrown. A "--help" taken as an option's value, as in -o --help, never gets here.
        return Only(Command::Help);
      } else if (arg.starts_with("--")) {
        Long(arg.substr(2));
      } else if (const OptionForm* form = ShortForm(arg[1])) {
        // "-j4" gives the name "j" and the attached value "4"; a plain "-j" leaves the value to
        // the next word. arg[1] exists, since a lone "-" was dealt with above. Short options
        // cannot be run together: all that follows the letter is the value.
        const std::string_view attached = arg.substr(2);
        Take(*form, arg.substr(1, 1),
             attached.empty() ? std::optional<std::string_view>() : attached);
      } else {
        throw UsageError("unknown option '" + std::string(arg) + "'");
      }
    }
    // The named sliders move first, in their table's order, whatever order
    // they were given in; the others as given.
    for (std::optional<SliderMove>& move : namedSliders_) {
      if (move) options_.sliders.push_back(std::move(*move));
    }
    for (SliderMove& move : labelledSliders_) options_.sliders.push_back(std::move(move));
    // Comes last, when every word has been read, because its checks depend on which options and
    // how many files were given.
    Finish();
    return std::move(options_);
  }

 private:
  static bool IsHelp(std::string_view arg) {
    // The braces make a string of two characters, "-h". With parentheses the first would be a
    // count, and the result a run of 'h'.
    return arg == "--" + std::string(kHelp) || arg == std::string{'-', kShortHelp};
  }

  static const OptionForm* ShortForm(char name) {
    for (const OptionForm& form : kOptionForms) {
      // 0 marks a row without a short form, so it must not be matched as a letter.
      if (form.shortName != 0 && form.shortName == name) return &form;
    }
    return nullptr;
  }

  Options Only(Command c) {
    // A fresh Options, so nothing gathered before --help goes out with it.
    Options o;
    o.command = c;
    return o;
  }

  void Positional(std::string_view arg) {
    // list is the one command in the table that takes no files, which is why the message can name
    // it.
    if (!FindCommand(options_.command)->takesFiles)
      throw UsageError("list takes no file; name a plug-in with --plugin");
    // Only apply collects several files here. Whether it may is settled in Finish, as --output-dir
    // can still follow them.
    if (options_.input && options_.command != Command::Apply)
      throw UsageError(options_.command == Command::Gui
                           ? "gui opens one file"
                           : "one input file only, and the output goes after -o");
    std::filesystem::path input{std::string(arg)};
    // `input` stays the first file given, while `inputs` holds them all, the first included.
    if (!options_.input) options_.input = input;
    options_.inputs.push_back(std::move(input));
  }

  void Long(std::string_view body) {
    // Splits at the first '=', so "slider=Blur=5" has the name "slider" and the value "Blur=5".
    // "output=" gives an empty value, which is not the same as none: Take does not go on to the
    // next word for it.
    const size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) value = body.substr(equals + 1);
    for (const OptionForm& form : kOptionForms) {
      if (form.name == name) return Take(form, name, value);
    }
    throw UsageError("unknown option '--" + std::string(name) + "'");
  }

  // Every option, long or short, passes through here. The general checks come first, in the order
  // command, value, repetition, and then the option's own case reads the text. `shown` is the name
  // as typed, so that messages repeat it.
  void Take(const OptionForm& form, std::string_view shown, std::optional<std::string_view> value) {
    const std::string dashed = (shown.size() == 1 ? "-" : "--") + std::string(shown);
    if (!(form.commands & CommandBit(options_.command)))
      throw UsageError(dashed + " is not an option of " + CommandName(options_.command));
    if (!form.takesValue && value) throw UsageError(dashed + " takes no value");
    if (form.takesValue && !value) {
      if (next_ >= args_.size()) throw UsageError(dashed + " needs a value");
      // The next word is taken whatever it looks like, even with a leading dash. That is what lets
      // -o - name the standard stream.
      value = args_[next_++];
    }
    // --slider may be given for each slider (a slider's label is what
    // may not come twice), --strip for each group, --keep for each colour.
    const uint64_t bit = uint64_t{1} << static_cast<unsigned>(form.id);
    // The bit belongs to the id and not to the spelling, so -o and --output together count as
    // twice.
    if (!Repeatable(form.id) && (givenOptions_ & bit)) throw UsageError(dashed + " is given twice");
    givenOptions_ |= bit;

    const std::string_view text = value.value_or("");
    // The first of these is remembered for Finish to name, should --output-dir be missing.
    if (OfTheBatch(form.id)) {
      // --format goes with -o - as well.
      if (!batchOption_ && form.id != OptionId::Format) batchOption_ = dashed;
    } else if (form.id != OptionId::Output && form.id != OptionId::ProgressFd) {
      // As each picture's own apply is given it.
      options_.pictureArgs.push_back("--" + std::string(form.name));
      // Name and value go in as two words under the long name, so "--red=5" is kept as "--red" and
      // "5".
      if (value) options_.pictureArgs.emplace_back(text);
    }
    const char* position = "a slider position";
    switch (form.id) {
      case OptionId::Red:
      case OptionId::Green:
      case OptionId::Blue:
      case OptionId::Spacing: {
        // The id is the index, as the static_assert at kNamedSliders makes sure.
        const size_t named = static_cast<size_t>(form.id);
        const std::string_view label = kNamedSliders[named];
        CheckSliderIsNew(dashed, label);
        namedSliders_[named] =
            SliderMove{std::string(label), NumberOption(form.name, text, 0, 99, position), true};
        break;
      }
      case OptionId::Slider: {
        // Splits at the last '=', as a label may hold one itself: "a=b=5" is the label "a=b" at
        // position 5. An '=' in front would leave the label empty and is refused.
        const size_t equals = text.rfind('=');
        if (equals == std::string_view::npos || equals == 0)
          throw UsageError("--slider takes LABEL=P, a slider's label and its position, not '" +
                           std::string(text) + "'");
        const std::string label(text.substr(0, equals));
        const std::string given = "--slider " + label;
        CheckSliderIsNew(given, label);
        // substr(2) drops the dashes that NumberOption puts back, so the message reads "--slider
        // Blur takes a slider position from 0 to 99".
        labelledSliders_.push_back(
            {label, NumberOption(given.substr(2), text.substr(equals + 1), 0, 99, position)});
        // Added right after its move, so both vectors keep the same indexes, which
        // CheckSliderIsNew relies on.
        labelledSlidersGiven_.push_back(given);
        break;
      }
      case OptionId::Preview:
        options_.previews = NumberOption(form.name, text, 0, 1000, "a number of presses");
        break;
      case OptionId::Cancel:
        options_.cancel = true;
        break;
      case OptionId::Transparent:
        options_.transparent = ParseColour(text);
        break;
      case OptionId::Plugin:
        if (text.empty()) throw UsageError("--plugin needs a file");
        options_.plugin = std::filesystem::path(std::string(text));
        break;
      case OptionId::Quality:
        options_.writing.jpegQuality = NumberOption(form.name, text, 1, 100, "a quality");
        // Asked for, a quality makes WebP lossy too.
        options_.writing.webpQuality = options_.writing.jpegQuality;
        // Records that the option was given, which the number alone cannot tell from a default of
        // the same value.
        options_.jpegQualityGiven = true;
        break;
      case OptionId::Subsampling: {
        const auto named = std::ranges::find(kSubsamplings, text, &SubsamplingName::name);
        if (named == std::end(kSubsamplings))
          throw UsageError(
              "--subsampling takes " +
              text::Listed(kSubsamplings, [](const SubsamplingName& s) { return s.name; }) +
              ", not '" + std::string(text) + "'");
        options_.writing.jpegSubsampling = named->value;
        options_.jpegSubsamplingGiven = true;
        break;
      }
      case OptionId::Optimize:
        options_.writing.jpegOptimize = true;
        break;
      case OptionId::Progressive:
        options_.writing.jpegProgressive = true;
        break;
      case OptionId::MaxPixels:
        // Uses ParseNumber itself to keep a 64-bit count, where NumberOption would return an int.
        if (auto n = ParseNumber(text, 1, kMaxPixelsLimit)) {
          options_.maxPixels = *n;
        } else {
          throw UsageError("--max-pixels takes a number of pixels from 1 to " +
                           std::to_string(kMaxPixelsLimit) + ", not '" + std::string(text) + "'");
        }
        break;
      case OptionId::RegistrationTimeout:
        options_.registrationLimit =
            TimeLimit(NumberOption(form.name, text, 0, 3600, "a number of seconds"));
        break;
      case OptionId::Timeout:
        options_.effectLimit =
            TimeLimit(NumberOption(form.name, text, 0, kTimeoutLimit, "a number of seconds"));
        options_.timeoutGiven = true;
        break;
      case OptionId::HistoryMemory:
        // The value is widened before the shift from MB to bytes: 4096 << 20 is 4,294,967,296,
        // more than a 32-bit int holds.
        options_.historyMemory = static_cast<uint64_t>(NumberOption(
                                     form.name, text, 1, kHistoryMemoryLimit, "a size in MB"))
                                 << 20;
        break;
      case OptionId::Scale: {
        // Compared as text, so "1.0" is refused though it equals 1. What reaches stod below is one
        // of the listed spellings.
        if (std::find(std::begin(kScales), std::end(kScales), text) == std::end(kScales))
          throw UsageError(dashed + " takes " + text::Listed(kScales) + ", not '" +
                           std::string(text) + "'");
        options_.scale = std::stod(std::string(text));
        break;
      }
      case OptionId::Strip:
        if (const auto group = image::StripGroupNamed(text)) {
          // Groups are joined with |=, so each further --strip adds to those before it.
          options_.writing.strip |= *group;
        } else {
          throw UsageError(dashed + " takes " + text::Listed(image::StripGroupNames()) + ", not '" +
                           std::string(text) + "'");
        }
        break;
      case OptionId::Output:
        if (text.empty()) throw UsageError(dashed + " needs a file");
        options_.output = std::filesystem::path(std::string(text));
        break;
      case OptionId::OutputDir:
        if (text.empty()) throw UsageError(dashed + " needs a folder");
        options_.outputDir = std::filesystem::path(std::string(text));
        break;
      case OptionId::Format:
        options_.outputExtension = WritableExtension(text);
        break;
      case OptionId::Jobs:
        // Passes the dashed form, so the message says -j or --jobs as it was typed.
        options_.jobs = NumberOption(dashed, text, 1, kJobsLimit, "a number of pictures");
        break;
      case OptionId::Quiet:
        options_.quiet = true;
        break;
      case OptionId::InPlace:
        options_.inPlace = true;
        break;
      case OptionId::Keep:
        options_.composition.keep.push_back(ParseKept(text));
        break;
      case OptionId::Region:
        options_.composition.region = ParseRegion(text);
        break;
      case OptionId::Mask:
        if (text.empty()) throw UsageError("--mask needs a file");
        options_.composition.mask = std::filesystem::path(std::string(text));
        break;
      case OptionId::InvertMask:
        options_.composition.invertMask = true;
        break;
      case OptionId::Feather:
        // 0 is a valid value here, so FinishComposition looks at the option's bit, not at this
        // number, to learn whether it was given.
        options_.composition.feather =
            NumberOption(form.name, text, 0, 10000, "a number of pixels");
        break;
      case OptionId::Opacity:
        options_.composition.blending.opacity =
            NumberOption(form.name, text, 0, 100, "an opacity in percent");
        break;
      case OptionId::Mode:
        options_.composition.blending.mode = ParseMode(text);
        break;
      case OptionId::ProgressFd:
        options_.progressFd =
            NumberOption(form.name, text, 0, kProgressFdLimit, "a descriptor's number");
        break;
    }
  }

  // One position for each slider: its label (as the dialog compares them)
  // given once, by its named option or by --slider.
  void CheckSliderIsNew(const std::string& given, std::string_view label) const {
    // Holds how the earlier option was written, for the message. Called before the new move is
    // stored, as otherwise a slider would clash with itself.
    std::optional<std::string> before;
    for (size_t i = 0; i < namedSliders_.size(); ++i) {
      if (namedSliders_[i] && SameLabel(label, namedSliders_[i]->label))
        before = "--" + std::string(FormOf(static_cast<OptionId>(i)).name);
    }
    for (size_t i = 0; i < labelledSliders_.size(); ++i) {
      if (SameLabel(label, labelledSliders_[i].label)) before = labelledSlidersGiven_[i];
    }
    if (!before) return;
    // "--slider Blur" twice reads as given twice; "--red 5 --slider Red=7" reads "--red and
    // --slider Red name one slider".
    throw UsageError(*before == given ? given + " is given twice"
                                      : *before + " and " + given + " name one slider");
  }

  // --format's extension, with or without its dot, of a format that is
  // written.
  static std::string WritableExtension(std::string_view text) {
    if (text.starts_with('.')) text.remove_prefix(1);
    const std::string extension(text);
    // The lookup works on a file name, so one is made up around the extension: "png" is asked
    // about as "x.png".
    const auto format = image::FormatFromExtension("x." + extension);
    // A slash is refused because "x.a/b.png" would be read as a file b.png in a folder, and its
    // format found.
    if (extension.empty() || extension.find('/') != std::string::npos || !format)
      throw UsageError("--format takes the extension of a format to write, " +
                       image::WritableExtensions() + ", not '" + std::string(text) + "'");
    if (!image::CanWrite(*format))
      throw UsageError("--format " + extension + ": " + image::FormatName(*format) +
                       " files are read, not written: use " + image::WritableExtensions());
    return extension;
  }

  // With --output-dir, each input's output is named after it: its name has
  // to tell a format that is written, unless --format gives one.
  void FinishBatch() {
    // Nothing here changes the options; it refuses a batch as a whole before it starts, so one
    // unfit input stops all of them.
    if (options_.progressFd)
      throw UsageError("--progress-fd tells of one picture's apply, not of --output-dir's");
    if (!options_.output.empty())
      throw UsageError(
          "-o names the output of one picture and --output-dir the folder of many: "
          "give one of them");
    if (options_.inputs.empty())
      throw UsageError("--output-dir needs the pictures to apply the effect to");
    for (const std::filesystem::path& input : options_.inputs) {
      if (input == kStandardStream)
        throw UsageError("'-' (standard input) is one picture's input, not --output-dir's");
      const std::filesystem::path name = input.filename();
      // A path that ends in a slash, such as "photos/", has an empty filename, and "." and ".."
      // name folders.
      if (name.empty() || name == "." || name == "..")
        throw UsageError("'" + input.string() + "' names no file to name an output after");
      // With --format the input's own extension no longer matters, so the checks below are left
      // out.
      if (options_.outputExtension) continue;
      const auto format = image::FormatFromExtension(input);
      if (!format)
        throw UsageError("cannot tell the format to write '" + input.string() +
                         "' in from its name: give --format with " + image::WritableExtensions());
      if (!image::CanWrite(*format))
        throw UsageError(std::string(image::FormatName(*format)) +
                         " files are read, not written: give --format to write '" + input.string() +
                         "' as " + image::WritableExtensions());
    }
  }

  // --transparent R,G,B is --keep R,G,B/0. A composition that keeps one
  // colour exactly and asks for nothing else gives the effect that colour as
  // its transparent one; any other has a transparent colour searched for.
  void FinishComposition() {
    compose::Composition& c = options_.composition;
    if (c.region && c.mask) throw UsageError("--region and --mask: give one of them");
    // An area is needed for these two: without a region or a mask there is nothing to invert and
    // no edge to soften.
    if (!c.region && !c.mask) {
      if (c.invertMask) throw UsageError("--invert-mask goes with --region or --mask");
      if (givenOptions_ & (uint64_t{1} << static_cast<unsigned>(OptionId::Feather)))
        throw UsageError("--feather goes with --region or --mask");
    }
    // Put at the front with tolerance 0, so from here on there is one list of kept colours,
    // whichever option they came from.
    if (options_.transparent) c.keep.insert(c.keep.begin(), {*options_.transparent, 0});
    // Cleared so that it is set again only in the plain case below. Otherwise the colour would
    // stay both here and in the list.
    options_.transparent.reset();
    if (!c.Plain()) return;
    // --transparent 1,2,3 alone goes into the list, comes back out here and leaves the list empty,
    // ending in the same state as --keep 1,2,3.
    if (!c.keep.empty()) options_.transparent = c.keep.front().colour;
    c.keep.clear();
  }

  void Finish() {
    // The editor saves where its person chooses, in the format the name gives.
    if (options_.command == Command::List || options_.command == Command::Gui) return;
    // Done before the ways part, so that a batch, a file and standard output all get the same
    // composition.
    FinishComposition();
    // Ends the checks for a batch; outputFormat is not set then, as each input may have a format
    // of its own.
    if (options_.outputDir) return FinishBatch();
    // With --output-dir ruled out, an option of the batch has nothing to act on: "apply a.png -o
    // b.png -j 4" is refused for its -j.
    if (batchOption_) throw UsageError(*batchOption_ + " goes with --output-dir");
    // Only too many files are refused. With none at all, options_.input is still empty when Parse
    // returns.
    if (options_.inputs.size() > 1)
      throw UsageError(options_.output.empty()
                           ? "several pictures need --output-dir DIR for their outputs (one "
                             "picture's goes after -o)"
                           : "-o names the output of one picture: for several, give "
                             "--output-dir DIR");
    if (options_.output.empty()) throw UsageError("no output file: give one with -o FILE");
    if (options_.output == kStandardStream) return FinishStandardOutput();
    // A named file tells its format by its extension, so --format beside it could contradict the
    // name.
    if (options_.outputExtension)
      throw UsageError(options_.command == Command::Apply
                           ? "--format goes with -o - or --output-dir"
                           : "--format goes with -o -");
    const auto format = image::FormatFromExtension(options_.output);
    if (!format)
      throw UsageError("cannot tell the format of '" + options_.output.string() +
                       "' from its name: use " + image::WritableExtensions());
    if (!image::CanWrite(*format))
      throw UsageError(std::string(image::FormatName(*format)) + " files are read, not written: '" +
                       options_.output.string() + "' needs another name, with " +
                       image::WritableExtensions());
    options_.outputFormat = *format;
  }

  // -o -: the format is --format's, and the progress goes elsewhere.
  void FinishStandardOutput() {
    if (!options_.outputExtension)
      throw UsageError("-o - writes to standard output in the format --format names: give it, " +
                       image::WritableExtensions());
    // Can be dereferenced without a check, since WritableExtension has found a format for this
    // same made-up name.
    options_.outputFormat = *image::FormatFromExtension("x." + *options_.outputExtension);
    // An unset progressFd compares unequal, so this refuses only a descriptor given as 1, whose
    // progress text would land inside the picture's bytes.
    if (options_.progressFd == STDOUT_FILENO)
      throw UsageError("--progress-fd 1 is standard output, where -o - writes the picture");
  }

  std::span<const char* const> args_;
  // The next word to read, moved on by both Parse and Take.
  size_t next_ = 0;
  uint64_t givenOptions_ = 0;               // one bit for each OptionId given
  std::optional<std::string> batchOption_;  // the first given, as it was written
  // Indexed by OptionId from Red to Spacing; an empty element is a slider not named. Parse reads
  // it from the start, so the moves come out in this order.
  std::array<std::optional<SliderMove>, std::size(kNamedSliders)> namedSliders_;
  std::vector<SliderMove> labelledSliders_;        // --slider's, in order
  std::vector<std::string> labelledSlidersGiven_;  // each as "--slider LABEL"
  Options options_;
};

}  // namespace

// The result holds copies of the words it keeps, in strings and paths, so it does not depend on
// `args` afterwards. UsageError passes through to the caller.
Options ParseCommandLine(std::span<const char* const> args) { return Parser(args).Parse(); }

std::vector<CommandSpelling> CommandSpellings() {
  std::vector<CommandSpelling> commands;
  for (const CommandForm& form : kCommands)
    commands.push_back({std::string(form.name), form.takesFiles});
  return commands;
}

std::vector<OptionSpelling> OptionSpellings() {
  std::vector<OptionSpelling> spellings;
  for (const OptionForm& form : kOptionForms) {
    // The reference stays good for this pass, as nothing more is added to the vector until the
    // next one.
    OptionSpelling& spelling = spellings.emplace_back();
    spelling.longForm = "--" + std::string(form.name);
    if (form.shortName) spelling.shortForm = std::string{'-', form.shortName};
    // Turns the bits back into names: for --output, kRun gives "apply" and "shot".
    for (const CommandForm& command : kCommands)
      if (form.commands & command.bit) spelling.commands.emplace_back(command.name);
    spelling.repeatable = Repeatable(form.id);
    spelling.value = form.takesValue ? ValueOf(form.id) : OptionValue::None;
    spelling.choices = ChoicesOf(form.id);
  }
  // --help is taken after any command too; --version only in its place.
  std::vector<std::string> all;
  for (const CommandForm& command : kCommands) all.emplace_back(command.name);
  spellings.push_back({"--" + std::string(kHelp), std::string{'-', kShortHelp}, all, true});
  // Its list of commands is empty because Parse knows --version only as the first word; after a
  // command it is an unknown option.
  spellings.push_back({"--" + std::string(kVersion), "", {}, true});
  return spellings;
}

}  // namespace quvo::host
