#include "plugin.h"

namespace {

// Room for a string of the module's table and its terminator.
constexpr LONG kStringBufferSize = 260;

}  // namespace

void ShowErrorBox(HAB anchor, HMODULE module, ULONG id) {
  char text[kStringBufferSize];
  WinLoadString(anchor, module, id, kStringBufferSize, text);
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, NULL, 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}
