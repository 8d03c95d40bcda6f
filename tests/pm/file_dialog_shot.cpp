// Draws the standard file dialog headless into a PNG (docs/file-dialog.png):
// Save As in a folder of pictures made for it under a home folder of its
// own, JPEG chosen, so that the list, the type, the quality and the
// selected name all show. Built with the tests, not run by them:
//
//   build/bin/file_dialog_shot docs/file-dialog.png
#include <pmhost.h>
#include <pmwin.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "files.h"
#include "png_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  const HAB hab = WinInitialize(0);
  if (!hab || !WinCreateMsgQueue(hab, 0)) return 1;

  // The folder shows as ~/Pictures whatever the machine.
  const quvo::test::TempFolder home("quvo-file-dialog-shot");
  setenv("HOME", home.path().c_str(), 1);
  for (const char* name :
       {"Pictures/Holidays/.keep", "Pictures/Scans/.keep", "Pictures/Family/.keep",
        "Pictures/beach.jpg", "Pictures/harbour at dusk.jpg", "Pictures/lighthouse.jpeg",
        "Pictures/portrait.png", "Pictures/sunrise.jpg", "Pictures/notes.txt"})
    home.Write(name, "x");

  pm::FileDialogOptions options;
  options.mode = pm::FileDialogMode::SaveAs;
  options.folder = home.path() / "Pictures";
  options.name = "harbour at dusk bars.jpg";
  options.types = {{"PNG", {"png"}},          {"JPEG", {"jpg", "jpeg"}, 90},
                   {"TIFF", {"tif", "tiff"}}, {"WebP", {"webp"}},
                   {"BMP", {"bmp"}},          {"PPM", {"ppm", "pnm"}}};
  options.type = 1;

  std::string error;
  bool written = false;
  pm::SetInputSource([&] {
    if (written) return false;
    // The dialog is the active window once it shows.
    const HWND dialog = WinQueryActiveWindow(HWND_DESKTOP);
    written = quvo::test::WritePng(argv[1], pm::DrawWindow(dialog), &error);
    pm::PressKey(pm::Key::Esc);
    return true;
  });
  pm::FileDialog(NULLHANDLE, options);
  if (!written) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.empty() ? "no dialog to draw" : error.c_str());
    return 1;
  }
  return 0;
}
