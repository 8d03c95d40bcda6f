// quvo-host: runs an effect plug-in on a picture from the command line, its
// dialog driven headless as a person would drive it, or opens the picture in
// an editor window on the screen.
#include <pmhost.h>
#include <pmwin.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "editor.h"
#include "image/image.h"
#include "message_boxes.h"
#include "options.h"
#include "picture.h"
#include "plugins.h"
#include "session.h"

namespace quvo::host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: quvo-host apply|shot [options] [INPUT] -o OUTPUT\n"
    "       quvo-host list [--plugin FILE]\n"
    "       quvo-host gui [options] [INPUT]\n";

void PrintHelp() {
  std::printf(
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
      "          and file, separated by tabs\n"
      "  gui     opens INPUT (or the sample) in a window on the screen: the File\n"
      "          menu opens and saves pictures, Edit undoes and redoes, and the\n"
      "          Effects menu has one entry for each plug-in found (every one, or\n"
      "          the one --plugin names), which opens its dialog for you to use.\n"
      "          Takes --transparent, --quality, --max-pixels, --plugin and\n"
      "          --history-memory MB: what Undo and Redo may hold with the picture\n"
      "          (default %u); the oldest steps go when an effect needs room\n"
      "\n"
      "options of apply and shot:\n"
      "  --red P, --green P, --blue P, --spacing P\n"
      "                      slider positions, 0 to 99 as the dialog shows them;\n"
      "                      a slider not named stays where the dialog opens it\n"
      "  --preview N         presses of ~Preview before the last press (default 0)\n"
      "  --cancel            (apply) press ~Cancel: nothing is written, status 0\n"
      "  --transparent R,G,B the picture's transparent colour, 0 to 255 each:\n"
      "                      pixels of that colour keep it, every other pixel\n"
      "                      takes the pattern. Without it, the first colour the\n"
      "                      picture does not contain is used, so that every pixel\n"
      "                      takes the pattern (the sample has a colour of its own)\n"
      "  --quality Q         JPEG quality of OUTPUT, 1 to 100 (default 90)\n"
      "  --max-pixels N      refuse pictures larger than N pixels (default\n"
      "                      100000000: the picture, the effect's copy of it and\n"
      "                      its pattern must fit in memory together)\n"
      "  -o, --output FILE   where the result goes\n"
      "options of all commands:\n"
      "  --plugin FILE       the plug-in module to use\n"
      "\n"
      "Files. INPUT may be PNG, JPEG, BMP (24-bit, uncompressed) or binary PPM/PNM,\n"
      "recognised by its content whatever its name. Without INPUT a built-in sample\n"
      "is used: a landscape of %d x %d pixels whose sun is painted in the sample's\n"
      "transparent colour %d,%d,%d, so the sun keeps its colour. OUTPUT's format\n"
      "comes from its extension: .png, .jpg or .jpeg, .bmp, .ppm or .pnm. OUTPUT is\n"
      "written whole or not at all, and may be INPUT itself.\n"
      "\n"
      "Transparency in PNG files. Fully transparent pixels (alpha 0) take the\n"
      "transparent colour while the effect runs, so it leaves them alone, and are\n"
      "written back with their own colour and alpha 0; every other pixel keeps\n"
      "its alpha. Formats without alpha (JPEG, BMP, PPM) get the fully transparent\n"
      "pixels' own colour, and no alpha.\n"
      "\n"
      "Plug-ins. The module is FILE of --plugin; else it is looked for among the\n"
      "*.so files of the folders in QUVO_PLUGIN_PATH (separated by ':'); else in\n"
      "the plug-in folder beside this program, here %s.\n"
      "apply and shot use the first module, in file-name order, that registers.\n"
      "\n"
      "The apply's progress shows as a bar on standard error when that is a\n"
      "terminal. Exit status: 0 done (--cancel included), 1 failed (a message\n"
      "names the file and what is wrong), 2 wrong usage.\n",
      kUsage, static_cast<unsigned>(kDefaultHistoryMemory >> 20), kSampleWidth, kSampleHeight,
      kSampleTransparent.red, kSampleTransparent.green, kSampleTransparent.blue,
      PluginFolderBesideProgram().c_str());
}

int List(const Options& options, HAB anchor) {
  std::vector<fs::path> files;
  std::string where;
  if (options.plugin) {
    files.push_back(*options.plugin);
  } else {
    const PluginFolders folders = FindPluginFolders();
    files = ModulesIn(folders.folders);
    where = FolderList(folders.folders);
  }
  int listed = 0;
  for (const fs::path& file : files) {
    try {
      const Plugin plugin = LoadPlugin(file, anchor);
      std::printf("%s\t%s\t%s\t%s\n", plugin.pluginName.c_str(), plugin.menuText.c_str(),
                  plugin.entryName.c_str(), file.c_str());
      ++listed;
    } catch (const PluginError& e) {
      Warn(file.string() + ": " + e.what());
    }
  }
  std::fflush(stdout);
  if (files.empty()) throw SessionError("no plug-in found in " + where);
  if (listed == 0) throw SessionError("no plug-in could be registered");
  return 0;
}

int RunDialog(const Options& options, HAB anchor) {
  const Session session(options, anchor);
  const Plugin plugin = session.ChoosePlugin();
  SessionPicture opened = session.OpenPicture(options.input);
  if (opened.everyColour)
    Warn(opened.file->string() + ": " + EveryColourWarning(opened) +
         " (choose another with --transparent)");

  std::optional<EffectPicture> effectPicture;
  try {
    effectPicture.emplace(opened);
  } catch (const std::bad_alloc&) {
    throw SessionError("not enough memory for a picture of " + SizeInPixels(opened.picture));
  }

  DialogScript script;
  script.sliders = options.sliders;
  script.previews = options.previews;
  script.last = options.command == Command::Shot ? DialogScript::Last::Picture
                : options.cancel                 ? DialogScript::Last::Cancel
                                                 : DialogScript::Last::Apply;
  const bool progressBar = options.command == Command::Apply && isatty(STDERR_FILENO);
  RunOutcome outcome = session.RunEffect(plugin, *effectPicture, script, progressBar);
  if (outcome.kind == RunOutcome::Kind::Failed) throw SessionError(outcome.problem);
  // Anything else the effect had to say, which a person would have read.
  for (const std::string& text : outcome.boxTexts) Warn("the effect says: " + text);

  switch (outcome.kind) {
    case RunOutcome::Kind::Applied:
      effectPicture->PutDelivered(opened.picture);
      effectPicture.reset();  // the delivered buffer is not needed for writing
      session.WritePicture(opened.picture, options.output, options.outputFormat);
      break;
    case RunOutcome::Kind::Pictured: {
      image::Image shot;
      shot.width = outcome.dialogPicture.width;
      shot.height = outcome.dialogPicture.height;
      shot.rgb = std::move(outcome.dialogPicture.rgb);
      session.WritePicture(shot, options.output, options.outputFormat);
      break;
    }
    default:
      break;
  }
  return 0;
}

int Main(std::span<const char* const> args) {
  Options options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quvo-host: %s\n%stry 'quvo-host --help' for more\n", e.what(), kUsage);
    return 2;
  }
  if (options.command == Command::Help) {
    PrintHelp();
    return 0;
  }
  if (options.command == Command::Version) {
    std::printf("quvo-host %s\n", QUVO_VERSION);
    return 0;
  }

  const HAB anchor = WinInitialize(0);
  WinCreateMsgQueue(anchor, 0);
  if (options.command == Command::Gui) {
    EditorOptions editor;
    static_cast<SessionOptions&>(editor) = options;
    if (options.historyMemory) editor.historyMemory = *options.historyMemory;
    try {
      RunEditor(editor, anchor);
      return 0;
    } catch (const EditorError& e) {
      std::fprintf(stderr, "quvo-host: %s\n", e.what());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quvo-host: %s\n", e.what());
    }
    return 1;
  }
  KeepMessageBoxesQuiet();
  try {
    return options.command == Command::List ? List(options, anchor) : RunDialog(options, anchor);
  } catch (const SessionError& e) {
    std::fprintf(stderr, "quvo-host: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "quvo-host: not enough memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quvo-host: %s\n", e.what());
  }
  return 1;
}

}  // namespace

}  // namespace quvo::host

int main(int argc, char** argv) {
  return quvo::host::Main(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
}
