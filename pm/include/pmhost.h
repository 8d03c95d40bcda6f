// The host side of the window system: what a host program (and a test) needs
// beyond the window-system calls a plug-in makes: loading modules, reading
// their resources, choosing how boxes and pointers are presented, and
// observing what a user would see.
#pragma once

#include <pmres.h>
#include <pmwin.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pm {

// ---- Modules ---------------------------------------------------------------

// Loads a shared library as a module and gives it a 32-bit module handle.
// Loading the same file again gives the same handle and counts one more use.
// On failure returns NULLHANDLE and, if `error` is given, says why.
PMAPI HMODULE LoadModule(const std::string& path, std::string* error = nullptr);

// The address of an exported function or object, or nullptr.
PMAPI void* QueryProcAddr(HMODULE hmod, const char* name);

// Drops one use; the library is unloaded when the last use goes.
PMAPI bool FreeModule(HMODULE hmod);

// One resource of a module, or nothing when the module has no such resource.
// Module NULLHANDLE means the program itself.
PMAPI std::optional<std::span<const uint8_t>> FindResource(HMODULE hmod, ULONG type, ULONG id);

// ---- Presentation ----------------------------------------------------------

struct MessageBoxRecord {
  HWND parent = NULLHANDLE;
  HWND owner = NULLHANDLE;
  std::string text;
  std::optional<std::string> caption;  // none when shown without a title
  ULONG id = 0;
  ULONG style = 0;
  ULONG result = 0;
};

// How windows, boxes and the pointer reach a person. The headless backend (the
// default) writes message boxes to standard error and answers them at once.
class PMAPI Backend {
 public:
  virtual ~Backend();
  // Shows a modal message box; returns the button pressed (MBID_*).
  virtual ULONG ShowMessageBox(const MessageBoxRecord& box) = 0;
  // The desktop pointer now has this shape (SPTR_*, or 0 for none).
  virtual void PointerChanged(LONG systemPointer) = 0;
};

PMAPI std::unique_ptr<Backend> MakeHeadlessBackend();
// Replaces the backend; returns the previous one.
PMAPI std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend);

// ---- Observing -------------------------------------------------------------

// Every message box shown since the last clear, oldest first.
PMAPI std::vector<MessageBoxRecord> MessageBoxesShown();
PMAPI void ClearMessageBoxes();

// Which system pointer (SPTR_*) a pointer handle shows; 0 when the handle is
// not a pointer.
PMAPI LONG SystemPointerOf(HPOINTER hptr);

// Called after every change of the desktop pointer with the new shape.
using PointerObserver = std::function<void(LONG systemPointer)>;
PMAPI void SetPointerObserver(PointerObserver observer);

// Every window that exists, in creation order (the desktop first).
PMAPI std::vector<HWND> AllWindows();

// The class name a window was created with, or "" for an invalid handle.
PMAPI std::string ClassOf(HWND hwnd);

// Number of posted messages waiting in the queue.
PMAPI size_t PendingMessages();

}  // namespace pm
