// The desktop's mouse pointer: system pointer shapes and the current one.
#include "state.h"

using namespace pm::detail;

namespace {

// Hands out pointer handles of two kinds and turns both back into a shape id. A system pointer's
// handle is kSystemPointerBase plus its id and needs no stored entry; a copy is a numbered key in
// the shared pointerCopies map. WinSetPointer resolves a handle through SystemPointerOf, then
// stores it and passes the shape to the backend and the observer.
bool IsSystemPointerId(LONG id) { return id >= SPTR_ARROW && id <= SPTR_ILLEGAL; }

}  // namespace

extern "C" {

HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy) {
  return Guarded<HPOINTER>(NULLHANDLE, [&]() -> HPOINTER {
    if (hwndDesktop != HWND_DESKTOP || !IsSystemPointerId(iptr)) return NULLHANDLE;
    if (!fCopy) return kSystemPointerBase + static_cast<HPOINTER>(iptr);
    State& s = S();
    HPOINTER copy = s.nextPointerCopy++;
    s.pointerCopies.emplace(copy, iptr);
    return copy;
  });
}

BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew) {
  return Guarded<BOOL>(FALSE, [&] {
    if (hwndDesktop != HWND_DESKTOP) return FALSE;
    LONG shape = pm::SystemPointerOf(hptrNew);
    // Shape 0 is right for a null handle; for another it means an unknown one, refused before the
    // state changes.
    if (hptrNew != NULLHANDLE && shape == 0) return FALSE;
    State& s = S();
    s.currentPointer = hptrNew;
    s.backend->PointerChanged(shape);
    if (s.pointerObserver) s.pointerObserver(shape);
    return TRUE;
  });
}

HPOINTER WinQueryPointer(HWND hwndDesktop) {
  if (hwndDesktop != HWND_DESKTOP) return NULLHANDLE;
  return S().currentPointer;
}

BOOL WinDestroyPointer(HPOINTER hptr) {
  // System pointers belong to the window system and are never destroyed.
  State& s = S();
  if (!s.pointerCopies.erase(hptr)) return FALSE;
  // Keeps WinQueryPointer from returning a handle that no longer exists.
  if (s.currentPointer == hptr) s.currentPointer = NULLHANDLE;
  return TRUE;
}

}  // extern "C"

namespace pm {

LONG SystemPointerOf(HPOINTER hptr) {
  if (hptr > kSystemPointerBase && IsSystemPointerId(static_cast<LONG>(hptr - kSystemPointerBase)))
    return static_cast<LONG>(hptr - kSystemPointerBase);
  auto& copies = detail::S().pointerCopies;
  auto it = copies.find(hptr);
  return it == copies.end() ? 0 : it->second;
}

void SetPointerObserver(PointerObserver observer) {
  detail::S().pointerObserver = std::move(observer);
}

}  // namespace pm
