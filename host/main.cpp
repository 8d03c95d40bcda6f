// quvo-host: runs an effect plug-in on a picture from the command line, its
// dialog driven headless as a person would drive it, or opens the picture in
// an editor window on the screen.
#include <fcntl.h>
#include <pmhost.h>
#include <pmwin.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch.h"
#include "child_process.h"
#include "compose/composed_effect.h"
#include "editor/editor.h"
#include "escaped_text.h"
#include "image/formats.h"
#include "image/image.h"
#include "image/versions.h"
#include "message_boxes.h"
#include "options.h"
#include "picture.h"
#include "plugin_process.h"
#include "plugins.h"
#include "posix/posix_file.h"
#include "progress_lines.h"
#include "session.h"
#include "terminal_progress.h"
#include "text/listed.h"

namespace quvo::host {

namespace {

using text::Listed;

namespace fs = std::filesystem;

// Both the help and the usage error print this through a "%s", so a percent sign here would come
// out as it stands. Its last line ends with '\n', which lets the text after it start on a line of
// its own.
constexpr const char* kUsage =
    "usage: quvo-host apply|shot [options] [INPUT] -o OUTPUT\n"
    "       quvo-host apply [options] INPUT... --output-dir DIR\n"
    "       quvo-host list [--plugin FILE] [--registration-timeout SECONDS]\n"
    "       quvo-host gui [options] [INPUT]\n";

// Standard output's first error, for the line the command ends with.
int outputError = 0;

// printf to standard output, its first error kept.
__attribute__((format(printf, 1, 2))) void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // vprintf returns a negative number on failure, and errno has to be read before another call can
  // change it. Later failures leave the first error alone.
  if (std::vprintf(format, arguments) < 0 && outputError == 0) outputError = errno;
  va_end(arguments);
}

// Output this short may sit in stdio's buffer until here, so a full disk can show up at the flush
// though every Print succeeded. Once outputError is set it stays, even if a second flush finds
// nothing left to write and succeeds.
void FlushOutput() {
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno;
}

// printf into a string.
__attribute__((format(printf, 1, 2))) std::string Formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // A va_list is used up by the vsnprintf that reads it, and the arguments are read twice: once to
  // measure, once to write. The copy has to be taken before the first reading.
  va_list again;
  va_copy(again, arguments);
  // With no buffer and size 0 vsnprintf writes nothing and returns the length the text would have,
  // without its terminator: "%d x %d" with 640 and 480 gives 9.
  const int size = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  // A negative size means the format could not be carried out; it becomes an empty string here
  // instead of a huge size_t.
  std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
  // The one byte more is for the terminating zero, which falls on the string's own terminator.
  // Without it vsnprintf would cut the last character off.
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Text as the help's paragraphs are written: lines of at most 78 columns,
// broken between words, the first starting with `lead` and the others
// indented to its width; a '\n' in the text ends a line where it stands.
std::string Wrapped(std::string_view lead, std::string_view text) {
  // Width is counted in bytes, which equals columns for ASCII text only.
  constexpr size_t kColumns = 78;
  const std::string indent(lead.size(), ' ');
  std::string wrapped;
  std::string line(lead);
  bool empty = true;  // nothing of the text on the line yet
  size_t at = 0;
  while (at < text.size()) {
    // With no separator left, find_first_of gives npos, and min turns that into the end of the
    // text, so the last word is cut like the others.
    const size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the space before the word: on a line of 70 columns a word of 7 makes 78 and stays,
    // one of 8 makes 79 and goes to the next line. A word too long for any line is still placed,
    // since an empty line is never broken before it.
    if (!empty && line.size() + 1 + word.size() > kColumns) {
      wrapped += line + '\n';
      line = indent;
      empty = true;
    }
    // The first word follows the lead or the indent directly, as these bring their own spacing.
    // Two spaces in a row give an empty word between them, which adds just its space, so double
    // spaces within a line are kept.
    line += (empty ? "" : " ") + std::string(word);
    empty = false;
    // The end of the text and a '\n' both close the line. A text that ends in '\n' gets no blank
    // line after it, because the loop stops once that character is passed.
    if (end == text.size() || text[end] == '\n') {
      wrapped += line + '\n';
      line = indent;
      empty = true;
    }
    // Steps over the separator itself; after the last word this goes past the end, which ends the
    // loop.
    at = end + 1;
  }
  return wrapped;
}

// What --help tells of the formats, from their table.

std::string FormatOptionHelp() {
  std::vector<std::string> usual;  // each written format's first extension
  for (const image::FormatRecord* record : image::Formats())
    for (const image::FileNames& names : record->names)
      if (names.written) {
        // Only the first written name of a format counts, and the break leaves just the loop over
        // names, so a format adds at most one extension; one without a written name adds none.
        usual.emplace_back(names.extensions.front());
        break;
      }
  // The lead is 22 columns wide, the column where PrintHelp's own option texts start, so the
  // wrapped lines stand in line with them.
  return Wrapped("  --format EXT        ", "every result written as EXT (" +
                                               Listed(usual, ", ", ", ") +
                                               ", ...) instead of its input's extension; with "
                                               "-o -, the format standard output gets");
}

std::string FilesHelp() {
  std::vector<std::string> read, written, onlyRead;
  for (const image::FormatRecord* record : image::Formats()) {
    // A record with readBy set is left out of the list of what can be read. One with readAs goes
    // by that text instead of its name; WebP's has none and is listed as "WebP".
    if (!record->readBy) read.emplace_back(record->readAs ? record->readAs : record->name);
    // A format without an encoder is one that is only read: it is named in the last sentence and
    // must not reach the code below, which describes written files.
    if (!record->encode) {
      onlyRead.emplace_back(record->name);
      continue;
    }
    std::vector<std::string> extensions;
    for (const image::FileNames& names : record->names)
      if (names.written)
        for (const char* extension : names.extensions)
          extensions.push_back(std::string(".") + extension);
    // Just the names marked as written supply extensions, each with its dot, as in ".webp". WebP's
    // quality is Optional, so it also gets the note about --quality.
    std::string named = Listed(extensions, " or ");
    if (record->quality == image::Quality::Optional) named += " (lossless, or lossy at --quality)";
    written.push_back(std::move(named));
  }
  // The read-only formats are joined to this sentence after a semicolon, with the verb agreeing
  // with their number; if there are none, the clause is left out whole.
  std::string output = "OUTPUT's format comes from its extension: " + Listed(written, ", ", ", ");
  if (!onlyRead.empty())
    output += "; " + Listed(onlyRead, ", ", " and ") + (onlyRead.size() == 1 ? " is" : " are") +
              " read, not written";
  // Wrapped as written, before the sample's numbers are filled in.
  const std::string text = Wrapped(
      "", "Files. INPUT may be " + Listed(read) +
              ", recognised by its content whatever its name; - is standard input. Without INPUT "
              "a built-in sample is "
              "used: a landscape of %d x %d pixels whose sun is painted in the sample's "
              "transparent colour %d,%d,%d, so the sun keeps its colour.\n" +
              output + ". OUTPUT is written whole or not at all, and may be INPUT itself.");
  // The wrapped text serves as the format here, so nothing put into it, format names and
  // extensions included, may hold a percent sign of its own. The five numbers follow the order of
  // its %d: width, height, red, green, blue. Wrapped breaks at spaces only, so no %d is split, but
  // a line's final width can differ a little from the one it was wrapped to.
  return Formatted(text.c_str(), kSampleWidth, kSampleHeight, kSampleTransparent.red,
                   kSampleTransparent.green, kSampleTransparent.blue);
}

std::string TransparencyHelp() {
  std::vector<std::string> opaque;  // written without alpha
  // Read-only formats are passed over even if they lack alpha, because the paragraph is about what
  // OUTPUT loses. WebP writes alpha and so is not named.
  for (const image::FormatRecord* record : image::Formats())
    if (record->encode && !record->writes.alpha) opaque.emplace_back(record->name);
  return Wrapped(
      "",
      "Transparency. Fully transparent pixels (alpha 0) take the transparent colour "
      "while the effect runs, so it leaves them alone, and are written back with their "
      "own colour and alpha 0; every other pixel keeps its alpha. Formats without alpha (" +
          Listed(opaque, ", ", ", ") +
          ") get the fully transparent pixels' own colour, and no alpha, with a warning.");
}

void PrintHelp() {
  // Help must work even where the program's folder cannot be found out, so the missing path is
  // replaced by words and nothing is thrown.
  const std::string besideProgram =
      PluginFolderBesideProgram()
          .value_or("(none: this program cannot tell which folder it is in)")
          .string();
  // One format string holds the whole help, so a literal percent sign is written %% and a
  // backslash is doubled. The arguments at the end must keep the order of the conversions: usage,
  // history memory, format option, jobs, files, transparency, plug-in folder. The three paragraphs
  // made by Wrapped end their own last line, so no '\n' follows their %s. The shift by 20 turns
  // bytes into MB: 268435456 would show as 256.
  Print(
      "%s"
      "       quvo-host --help | --version\n"
      "\n"
      "Puts the Quvo Render Bars effect (or another plug-in's) on a picture. The\n"
      "effect's own dialog is opened on a window system without a screen and used\n"
      "as a person would: the sliders are moved, the buttons pressed.\n"
      "\n"
      "commands:\n"
      "  apply   moves the sliders named, presses ~Preview as often as --preview\n"
      "          says, then ~Apply (or ~Cancel with --cancel), and writes the\n"
      "          image the effect delivered to OUTPUT\n"
      "  shot    the same up to the last press; then writes a picture of the\n"
      "          dialog with its preview to OUTPUT and presses ~Cancel\n"
      "  list    registers every plug-in found (or the one --plugin names) and\n"
      "          prints one line for each: plug-in name, menu text, entry name\n"
      "          and file, separated by tabs; tabs, line ends, other control\n"
      "          characters, bytes that are not UTF-8 and backslashes in them\n"
      "          are written \\t, \\n, \\xHH and \\\\\n"
      "  gui     opens INPUT (or the sample) in a window on the screen: the File\n"
      "          menu opens and saves pictures, Edit undoes and redoes, and the\n"
      "          Effects menu has one entry for each plug-in found (every one, or\n"
      "          the one --plugin names), which opens its dialog for you to use.\n"
      "          Takes --transparent, the options of writing, --max-pixels,\n"
      "          --plugin, --registration-timeout and --history-memory MB: what\n"
      "          Undo and Redo may hold in memory with the picture (default\n"
      "          %u; never more than the program can address beside an\n"
      "          effect); older steps go to a cache on disk when an effect\n"
      "          needs room; --scale 1|1.25|1.5|2: the size everything is drawn\n"
      "          at (default: GDK_SCALE, else the X resource Xft.dpi over 96,\n"
      "          else 1)\n"
      "\n"
      "options of apply and shot:\n"
      "  --red P, --green P, --blue P, --spacing P\n"
      "                      slider positions, 0 to 99 as the dialog shows them;\n"
      "                      a slider not named stays where the dialog opens it\n"
      "  --slider LABEL=P    the slider labelled LABEL (the text on its left, ~\n"
      "                      marks aside, either case) at P, 0 to 99: a slider of\n"
      "                      any plug-in's dialog; --red P is --slider Red=P\n"
      "  --preview N         presses of ~Preview before the last press (default 0)\n"
      "  --cancel            (apply) press ~Cancel: nothing is written, status 0\n"
      "  --transparent R,G,B the picture's transparent colour, 0 to 255 each:\n"
      "                      pixels of that colour keep it, every other pixel\n"
      "                      takes the pattern. Without it, a colour the picture\n"
      "                      does not contain is used, so that every pixel takes\n"
      "                      the pattern (the sample has a colour of its own)\n"
      "  --quality Q         quality of a JPEG OUTPUT, 1 to 100 (default 90)\n"
      "  --subsampling S     colour resolution of a JPEG OUTPUT: 444 full (the\n"
      "                      default: the bands stay sharp), 422 half across, 420\n"
      "                      half across and down (smaller files)\n"
      "  --optimize          optimised Huffman tables for a JPEG OUTPUT: at the\n"
      "                      default quality some 15 %% smaller for a photo, 7 to\n"
      "                      19 %% for the effect's bands; but some three times\n"
      "                      slower, and 6 more bytes a pixel of memory while it\n"
      "                      is written\n"
      "  --progressive       a progressive JPEG OUTPUT (the same memory again)\n"
      "  --strip GROUP       leave metadata out of OUTPUT, once for each group: gps\n"
      "                      (where it was taken), camera (the camera's and lens's\n"
      "                      make, model and serial numbers, the maker's notes,\n"
      "                      the owner's and artist's names) or all (everything\n"
      "                      but the colour profile and the resolution)\n"
      "  --max-pixels N      refuse pictures larger than N pixels (default\n"
      "                      100000000: the picture, the effect's copy of it and\n"
      "                      its pattern must fit in memory together)\n"
      "  -o, --output FILE   where the result goes; - for standard output, in the\n"
      "                      format --format EXT names (encoded whole first: a\n"
      "                      run that fails writes nothing there)\n"
      "  --progress-fd N     the run's progress as lines on descriptor N: progress P\n"
      "                      (0 to 100, rising), then done or failed TEXT (the line\n"
      "                      the program ends with)\n"
      "  --timeout SECONDS   how long the plug-in's dialog and effect may take; one\n"
      "                      still running then is ended, named in one line, and\n"
      "                      nothing is written (default 0: as long as they take;\n"
      "                      in a batch, 600 a picture)\n"
      "where the effect acts and how it shows (apply and shot):\n"
      "  --keep R,G,B[/TOLERANCE]\n"
      "                      pixels within TOLERANCE (0 to 442, default 0) of the\n"
      "                      colour, as the distance of red, green and blue, keep\n"
      "                      theirs; may be given for each colour. --transparent\n"
      "                      R,G,B is --keep R,G,B/0\n"
      "  --region X,Y,W,H    the effect on that rectangle alone, X and Y from the\n"
      "                      picture's top left: it is given the rectangle as its\n"
      "                      picture, so its bands centre on its lower-left corner\n"
      "  --mask FILE         a grey picture of the picture's size: the effect shows\n"
      "                      as much as the mask is white, and is given the box\n"
      "                      around what is not black\n"
      "  --invert-mask       the region or the mask turned inside out\n"
      "  --feather N         the region's or mask's edge softened over N pixels\n"
      "  --opacity P         how much of the effect shows, 0 to 100 (default 100)\n"
      "  --mode NAME         how the effect meets the picture: normal (the default),\n"
      "                      multiply, screen, overlay, darken, lighten,\n"
      "                      colour-dodge, colour-burn, hard-light, soft-light,\n"
      "                      difference, exclusion, hue, saturation, colour or\n"
      "                      luminosity (the W3C's Compositing and Blending modes)\n"
      "options of apply with many pictures, each applied in a process of its own as\n"
      "by apply INPUT -o DIR/NAME.EXT (one that fails or crashes is told of in lines\n"
      "naming it while the others go on, and the status is then 1):\n"
      "  --output-dir DIR    the folder the results go into (made if it is not\n"
      "                      there), each as DIR/NAME.EXT, NAME.EXT the input's own\n"
      "                      file name; a picture named twice is done once\n"
      "%s"
      "  -j, --jobs N        pictures at a time (default: one a core, here %d)\n"
      "  --quiet             no progress bar\n"
      "  --in-place          a result may be written over its own input; without\n"
      "                      it, or where a result would be another input or two\n"
      "                      would share a file, nothing is done and the status is 1\n"
      "options of all commands:\n"
      "  --plugin FILE       the plug-in module to use\n"
      "options of apply, shot, list and gui:\n"
      "  --registration-timeout SECONDS\n"
      "                      how long a plug-in may take to load and register\n"
      "                      (default 5; 0: as long as it takes)\n"
      "\n"
      "%s"
      "An OUTPUT that is there is replaced by a new file with its permissions, and\n"
      "with its owner and group where this program may give them (run by its owner\n"
      "or by root); hard links to the old file keep the old contents. Through a\n"
      "symbolic link, dangling or not, the file it names is written, where open()\n"
      "would follow the link; an OUTPUT that is, or links to, a FIFO, a device or a\n"
      "socket is refused before any work.\n"
      "A picture is shown the right way up as its EXIF orientation says, and its\n"
      "colour profile, EXIF, XMP, IPTC, comments, text and resolution go into\n"
      "OUTPUT as far as its format holds them; damaged metadata is dropped with a\n"
      "warning, the pixels kept.\n"
      "\n"
      "%s"
      "\n"
      "Plug-ins. The module is FILE of --plugin; else it is looked for among the\n"
      "*.so files of the folders in QUVO_PLUGIN_PATH (separated by ':'); else in\n"
      "the plug-in folder beside this program, here %s.\n"
      "apply and shot use the first module, in file-name order, that registers.\n"
      "Without /proc the program's folder is that of the file it was started from;\n"
      "where that is not known either, only --plugin and QUVO_PLUGIN_PATH are used.\n"
      "apply, shot and list run plug-ins in a process of their own: one that ends\n"
      "the program, crashes or takes longer to register than the time limit is\n"
      "named in one line, is skipped where another may follow, and nothing is\n"
      "written; what it prints goes to standard error. gui registers each in a\n"
      "process of its own first, leaving out one that fails, then runs them in\n"
      "its own process.\n"
      "\n"
      "The apply's progress shows as a bar on standard error when that is a\n"
      "terminal, and so does reading or writing a file that takes a while.\n"
      "Exit status: 0 done (--cancel included), 1 failed (a message names the\n"
      "file and what is wrong), 2 wrong usage.\n",
      kUsage, static_cast<unsigned>(kDefaultHistoryMemory >> 20), FormatOptionHelp().c_str(),
      DefaultJobs(), FilesHelp().c_str(), TransparencyHelp().c_str(), besideProgram.c_str());
}

// One module's line of `list`: four fields separated by tabs, each with what
// would break the line escaped.
void PrintListed(const RegisteredNames& names, const fs::path& file) {
  // Tabs inside a field are escaped, so a line has exactly three real ones and a script can split
  // on them. The temporary strings live until Print returns, which keeps the c_str() pointers
  // valid for the call.
  Print("%s\t%s\t%s\t%s\n", EscapedText(names.pluginName).c_str(),
        EscapedText(names.menuText).c_str(), EscapedText(names.entryName).c_str(),
        EscapedText(file.string()).c_str());
}

// Registers the modules one after another, each apart from this process, and prints a line for
// each success. A module named by --plugin must register or the command fails; one found in a
// folder only causes a warning when it does not.
int List(const Options& options, HAB anchor) {
  std::vector<fs::path> files;
  std::string where;
  if (options.plugin) {
    files.push_back(*options.plugin);
  } else {
    const PluginFolders folders = FindPluginFolders();
    if (folders.programFolderUnknown) throw SessionError(kNoPluginFolder);
    files = ModulesIn(folders.folders);
    where = FolderList(folders.folders);
  }
  int listed = 0;
  for (const fs::path& file : files) {
    try {
      // Registration is over before anything is printed, so a module that fails leaves no partial
      // line.
      PrintListed(RegisterApart(file, anchor, options.registrationLimit), file);
      ++listed;
    } catch (const PluginError& e) {
      // The user asked for this very module, so there is no other to go on with; thrown from the
      // handler, this leaves the loop and reaches Main.
      if (options.plugin) throw SessionError(file.string() + ": " + e.what());
      Warn(file.string() + ": " + e.what());
    }
  }
  FlushOutput();
  // Having no files also means nothing was listed, so this more exact message has to be tried
  // first. With --plugin there is always one file, so the unset `where` is never shown.
  if (files.empty()) throw SessionError("no plug-in found in " + where);
  if (listed == 0) throw SessionError("no plug-in could be registered");
  return 0;
}

// Reading or writing a file that takes longer than this shows a bar too.
constexpr std::chrono::milliseconds kFileBarDelay{500};

// The picture library's progress on a bar, and as `step` of the run's lines.
image::ProgressCallback OnBar(TerminalProgress& bar, ProgressLines& lines,
                              void (ProgressLines::*step)(double done)) {
  // The callback keeps references to the bar and the lines, so it must not be called after either
  // is gone; RunDialog makes it in the same scope as the bar. `step` is copied.
  return [&bar, &lines, step](double done) {
    // A fraction of 0.426 shows as 42. A finished step passes -1 to the bar and not 100, while the
    // run's lines get the fraction unchanged.
    bar.Show(done >= 1 ? -1 : static_cast<LONG>(done * 100));
    (lines.*step)(done);
  };
}

// How messages name INPUT and OUTPUT: "-" as the streams it stands for.
std::string InputName(const SessionPicture& opened) {
  // `file` is read without a check, so this is only for a picture that came from a file or a
  // stream; RunDialog tests for that first, as the sample has none.
  return *opened.file == kStandardStream ? kStandardInputName : opened.file->string();
}

std::string OutputName(const Options& options) {
  return options.output == kStandardStream ? kStandardOutputName : options.output.string();
}

// The result's bytes, encoded whole, to OUTPUT; to standard output for -o -,
// where nothing was written before them.
void WriteResult(const Session& session, const Options& options, std::span<const uint8_t> bytes) {
  // WriteEncoded reports its failures by throwing, like the branch below, so a caller that gets
  // control back may take the result as written.
  if (options.output != kStandardStream) return session.WriteEncoded(bytes, options.output);
  // A reader gone is a failure told in words, not a death by SIGPIPE.
  if (const int error = posix::WriteAllToPipe(STDOUT_FILENO, bytes))
    throw SessionError(std::string(kStandardOutputName) +
                       ": cannot write: " + posix::SystemText(error));
}

// Reads the picture, has the effect run apart, and writes what comes back. Encoding happens inside
// RunEffectApart, through the `encode` callback, so after the run only finished bytes are left to
// write. Every failure leaves as an exception, which Main turns into the closing line and status
// 1.
int RunDialog(const Options& options, HAB anchor, ProgressLines& lines) {
  const Session session(options, anchor);
  // Asked for before the picture is opened, so an error in finding the modules ends the run before
  // any input is read.
  const ApartModules modules = session.EffectModules();
  // `shot` never shows a bar, and a redirected standard error gets none either, which keeps bar
  // drawing out of log files.
  const bool progressBar = options.command == Command::Apply && isatty(STDERR_FILENO);
  // A composed effect is given a picture of its own, its box with what it
  // leaves alone in a transparent colour, and its result is blended back
  // into the picture as it was read; a plain one takes the picture as the
  // file gave it, turned in place, and writes its result's bytes straight
  // from the image delivered: no copy of the picture is made on either side.
  const bool composing = !options.composition.Plain();
  // The lambda is called on the spot so that the bar is destroyed as soon as reading ends, before
  // the warnings below go to standard error. The last argument is false for a composed effect,
  // which needs the picture as it was read.
  SessionPicture opened = [&] {
    TerminalProgress bar(progressBar, "reading", kFileBarDelay);
    const image::ProgressCallback reading = OnBar(bar, lines, &ProgressLines::Reading);
    return options.input == kStandardStream
               ? session.OpenStandardInput(reading, !composing)
               : session.OpenPicture(options.input, reading, !composing);
  }();
  const std::string input = opened.file ? InputName(opened) : "";
  for (const std::string& warning : opened.picture.warnings) Warn(input + ": " + warning);
  std::optional<ComposedEffect> composed;
  if (composing) composed.emplace(options.composition, opened, options.maxPixels);
  const SessionPicture& given = composed ? composed->input() : opened;
  if (given.everyColour)
    Warn(input + ": " + EveryColourWarning(given) +
         (composing ? "" : " (choose another with --transparent)"));

  // With a composed effect it is the composed input that is handed on, so opened.picture stays
  // whole for PutBack to blend the result into.
  EffectPicture effectPicture = EffectPicture::Taking(composed ? composed->input() : opened);
  // Holds this function's locals by reference, `opened`, `composed` and `effectPicture` among
  // them, so it may be called only while RunDialog is running.
  const DeliveredEncoder encode = [&](HostImage& delivered) {
    // Filled by one of the two branches below. In the plain case it looks into the delivered
    // image, so it must not be used once that is released.
    std::optional<image::ImageView> view;
    if (composed) {
      // The order matters: PutBack reads the delivered pixels, and only then can they be let go.
      // The view is of opened.picture, so encoding does without them and runs with less memory in
      // use.
      composed->PutBack(opened.picture, delivered);
      delivered.Release();
      view.emplace(opened.picture);
    } else {
      view.emplace(effectPicture.DeliveredView(delivered, opened.picture));
    }
    std::vector<uint8_t> bytes = [&] {
      TerminalProgress bar(progressBar, "writing", kFileBarDelay);
      return session.EncodePicture(*view, OutputName(options), options.outputFormat,
                                   OnBar(bar, lines, &ProgressLines::Writing));
    }();
    // Told once the file is written, of the pixels delivered.
    std::optional<std::string> lost =
        image::WhatWritingLoses(*view, options.outputFormat, options.writing);
    // This has to come after both uses of the view, which in the plain case reads these pixels. A
    // composed result has released them already.
    delivered.Release();  // before the bytes are put in shared memory
    return Encoded{std::move(bytes), std::move(lost)};
  };

  DialogScript script;
  script.sliders = options.sliders;
  script.previews = options.previews;
  // `shot` is tested first, so its last step is the picture whatever `cancel` says.
  script.last = options.command == Command::Shot ? DialogScript::Last::Picture
                : options.cancel                 ? DialogScript::Last::Cancel
                                                 : DialogScript::Last::Apply;
  // A negative percentage is no position and is not passed to the lines. The others become a
  // fraction held to 1 at most: 37 gives 0.37, and 140 would give 1.
  const ProgressShown effectProgress{progressBar, [&lines](LONG percent) {
                                       if (percent >= 0)
                                         lines.Effect(std::min<LONG>(percent, 100) / 100.0);
                                     }};
  ApartOutcome ran = session.RunEffectApart(modules, effectPicture, script, effectProgress, encode);
  RunOutcome& outcome = ran.outcome;
  // Tested before the box texts are shown, so a failed run ends with its problem alone and does
  // not repeat them as warnings.
  if (outcome.kind == RunOutcome::Kind::Failed) throw SessionError(outcome.problem);
  // Anything else the effect had to say, which a person would have read.
  for (const std::string& text : outcome.boxTexts) Warn("the effect says: " + text);

  switch (outcome.kind) {
    case RunOutcome::Kind::Applied:
      // The span only points into `ran`, which lives to the end of the function. The warning about
      // what was lost comes after the write, so a write that throws is not followed by it.
      WriteResult(session, options, std::span(ran.delivered.data(), ran.delivered.size()));
      if (ran.lost) Warn(OutputName(options) + ": " + *ran.lost);
      break;
    case RunOutcome::Kind::Pictured: {
      image::Image shot;
      shot.width = outcome.dialogPicture.width;
      shot.height = outcome.dialogPicture.height;
      // The pixels are moved, not copied, so the outcome's dialog picture must not be used after
      // this. The shot gets no alpha.
      shot.rgb = std::move(outcome.dialogPicture.rgb);
      // The encoded bytes are a temporary that lasts until WriteResult returns, long enough for
      // the span made from it. No progress callback is given here.
      WriteResult(session, options,
                  session.EncodePicture(shot, OutputName(options), options.outputFormat));
      if (const auto lost = image::WhatWritingLoses(shot, options.outputFormat, options.writing))
        Warn(OutputName(options) + ": " + *lost);
      break;
    }
    // A cancelled run ends up here: nothing is written, yet it counts as done and returns 0.
    default:
      break;
  }
  // Reached only when the output has been written or none was due; a throw before this makes
  // Failure send the failed line instead.
  lines.Done();
  return 0;
}

// The one line a failure ends the program with, told on the progress
// lines too where they are asked for.
int Failure(const std::string& message, ProgressLines* lines = nullptr) {
  // Messages can carry file names and a plug-in's own text; escaping their line ends keeps the
  // message to one line, which the progress lines rely on as well.
  const std::string line = EscapedText(message);
  std::fprintf(stderr, "quvo-host: %s\n", line.c_str());
  if (lines) lines->Failed(line);
  return 1;
}

// What a command prints is its result: standard output that could not take
// all of it (a full disk, a closed descriptor) fails the command.
int Printed(int status) {
  // The flush must come before the test, or an error still waiting in the buffer would be missed
  // and the command would report success.
  FlushOutput();
  // ferror catches a failed write whose errno was 0 and so left outputError unset; the message
  // then goes without a reason. Either way a failure replaces the status passed in.
  if (outputError == 0 && !std::ferror(stdout)) return status;
  std::string message = "cannot write to standard output";
  if (outputError != 0) message += ": " + posix::SystemText(outputError);
  return Failure(message);
}

// Parses the command line and picks the command. Help, version and batches return before the
// window system is started; the others need it. The result is the exit status: 0 done, 1 failed, 2
// wrong usage.
int Main(std::span<const char* const> args) {
  TakePictureGroupFromEnvironment();
  Options options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& e) {
    // Wrong usage is told on standard error with a status of its own, 2, so a script can tell it
    // from a run that failed.
    std::fprintf(stderr, "quvo-host: %s\n%stry 'quvo-host --help' for more\n", e.what(), kUsage);
    return 2;
  }
  if (options.command == Command::Help) {
    PrintHelp();
    return Printed(0);
  }
  if (options.command == Command::Version) {
    Print("quvo-host %s\n", QUVO_VERSION);
    for (const image::LibraryVersion& library : image::LibraryVersions())
      Print("%s %s\n", library.name.c_str(), library.version.c_str());
    return Printed(0);
  }
  // Each picture of a batch is a run of its own, which checks its output.
  if (options.outputDir) return RunBatch(options);
  // F_GETFD changes nothing and fails on a descriptor that is not open, so a wrong number is told
  // here at once. The progress lines do not exist yet, hence Failure without them.
  if (options.progressFd && ::fcntl(*options.progressFd, F_GETFD) < 0)
    return Failure("--progress-fd " + std::to_string(*options.progressFd) + ": " +
                   posix::SystemText(errno));
  ProgressLines lines(options.progressFd);
  lines.Part(0);  // the run has begun
  // An output that cannot be written is refused before any work; standard
  // output takes what it is given.
  if ((options.command == Command::Shot ||
       (options.command == Command::Apply && !options.cancel)) &&
      options.output != kStandardStream) {
    // A cancelled apply writes nothing, and `list` and `gui` have no OUTPUT to test, so the
    // condition above leaves them out.
    try {
      image::CheckOutput(options.output);
    } catch (const image::ImageError& e) {
      return Failure(options.output.string() + ": " + e.what(), &lines);
    }
  }

  const HAB anchor = WinInitialize(0);
  // Presentation Manager needs a message queue on the thread before windows can be made or
  // messages handled there, so this comes before the editor or a session starts. Size 0 asks for
  // the default length.
  WinCreateMsgQueue(anchor, 0);
  if (options.command == Command::Gui) {
    EditorOptions editor;
    // Assigns just the part the two option types share. The editor's own fields keep their
    // defaults unless the next lines set them, so leaving out --history-memory keeps the built-in
    // limit.
    static_cast<SessionOptions&>(editor) = options;
    if (options.historyMemory) editor.historyMemory = *options.historyMemory;
    editor.screen.scale = options.scale;
    try {
      RunEditor(editor, anchor);
      return 0;
    } catch (const std::exception& e) {
      return Failure(e.what());
    }
  }
  // Placed after the `gui` branch has returned, so that the editor's message boxes still appear;
  // only the commands without a screen are affected.
  KeepMessageBoxesQuiet();
  try {
    // `list` prints text through stdio and needs Printed to catch a failed write. RunDialog may
    // send the picture itself to standard output, past stdio, and checks that write on its own.
    return options.command == Command::List ? Printed(List(options, anchor))
                                            : RunDialog(options, anchor, lines);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to stand first to give this plain
    // message.
    return Failure("not enough memory", &lines);
  } catch (const std::exception& e) {
    return Failure(e.what(), &lines);
  }
}

}  // namespace

}  // namespace quvo::host

int main(int argc, char** argv) {
  // Leaves out the program's name: `quvo-host list` has argc 2 and passes one argument. An argc of
  // 0 gives an empty span and not a length of -1.
  return quvo::host::Main(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
}
