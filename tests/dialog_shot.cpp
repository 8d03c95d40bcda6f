// Takes a picture of the module's settings dialog as it opens, with its
// preview, on the headless window system: loads and registers the built
// module, opens the dialog over a small image, optionally presses ~Preview,
// draws the dialog into a PNG and cancels.
//
//   dialog_shot OUTPUT.png [--preview N] [--plugin FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "plugin.h"
#include "png_writer.h"
#include "recording_host.h"

namespace {

using namespace quvo::test;

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "dialog_shot: %s\n", why);
  std::fprintf(stderr,
               "usage: dialog_shot OUTPUT.png [--preview N] [--plugin FILE]\n"
               "Draws the Quvo Render Bars dialog as it opens (after N presses of ~Preview)\n"
               "into OUTPUT.png, then cancels it.\n");
  return why ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, plugin = QUVO_MODULE_PATH;
  int previews = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(nullptr);
    if (arg == "--preview" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end || n < 0 || n > 100) return Usage("--preview takes a count from 0 to 100");
      previews = static_cast<int>(n);
    } else if (arg == "--plugin" && i + 1 < argc) {
      plugin = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (output.empty()) {
      output = arg;
    } else {
      return Usage("one output file only");
    }
  }
  if (output.empty()) return Usage("no output file given");

  const HAB hab = WinInitialize(0);
  std::string error;
  const HMODULE module = pm::LoadModule(plugin, &error);
  if (!module) {
    std::fprintf(stderr, "dialog_shot: cannot load %s: %s\n", plugin.c_str(), error.c_str());
    return 1;
  }
  auto initilize =
      reinterpret_cast<PFN_INITIALIZEPLUGIN>(pm::QueryProcAddr(module, "InitilizePlugin"));
  auto entry = reinterpret_cast<PFN_PLUGINENTRY>(pm::QueryProcAddr(module, "PluginEntryPoint"));
  if (!initilize || !entry) {
    std::fprintf(stderr, "dialog_shot: %s is not a plug-in module\n", plugin.c_str());
    return 1;
  }
  // The settings record lives as long as the program.
  static PluginRegistration reg{};
  reg.anchor = hab;
  reg.module = module;
  if (initilize(&reg) != 0) return 1;

  RecordingHost host;
  std::vector<BYTE> image(64 * 48 * 3, 0x80);
  EffectCall call = host.MakeCall(image, 64, 48, reg.pluginData, module, hab);
  DialogDriver driver;
  bool written = false;
  std::vector<Step> steps;
  for (int i = 0; i < previews; ++i)
    steps.push_back([&] { pm::Click(driver.Control(ID_PREVIEW)); });
  steps.push_back([&] {
    written = WritePng(output, pm::DrawWindow(driver.dialog()), &error);
    pm::PressKey(pm::Key::Esc);
  });
  driver.Run([&] { return entry(&call); }, steps);
  if (!written) {
    std::fprintf(stderr, "dialog_shot: %s: %s\n", output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
