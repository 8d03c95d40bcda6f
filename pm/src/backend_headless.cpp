// The headless backend: nothing is on a screen. Message boxes go to standard
// error and are answered at once with their first button, as a user pressing
// Enter would; the clipboard is a text kept in the backend.
#include <cstdio>

#include "message_box.h"
#include "state.h"

namespace pm {

Backend::~Backend() = default;

// With this default no input will ever come, so a wait ends at once instead of blocking.
bool Backend::AwaitInput() { return false; }

// Ignores the deadline and goes through the virtual AwaitInput, so a backend that overrides only
// that one gets its answer here too.
bool Backend::AwaitInputUntil(std::chrono::steady_clock::time_point) { return AwaitInput(); }

void Backend::Refresh() {}

// A backend with live input overrides this to queue Esc and left-button presses during the
// refresh; RefreshScreenForStop looks for them in the input queue.
void Backend::RefreshTakingStops() { Refresh(); }

void Backend::SetClipboardText(const std::string& text) { clipboard_ = text; }

std::string Backend::ClipboardText() { return clipboard_; }

void SetClipboardText(const std::string& text) {
  detail::Guarded<bool>(false, [&] {
    detail::S().backend->SetClipboardText(text);
    return true;
  });
}

std::string ClipboardText() {
  return detail::Guarded<std::string>({}, [] { return detail::S().backend->ClipboardText(); });
}

void RefreshScreen() {
  detail::Guarded<bool>(false, [] {
    detail::S().backend->Refresh();
    return true;
  });
}

namespace {

// True for Esc going down, or for a press inside the `stop` window while it is showing and
// enabled. With a null `stop` only Esc counts.
bool AsksToStop(const detail::RawInput& in, HWND stop) {
  using Kind = detail::RawInput::Kind;
  if (in.kind == Kind::Char)
    return (in.flags & KC_VIRTUALKEY) && in.vk == VK_ESC && !(in.flags & KC_KEYUP);
  if (in.kind != Kind::MouseDown || !stop) return false;
  const detail::Window* button = detail::Find(stop);
  if (!button || !detail::IsShowing(*button) || !WinIsWindowEnabled(stop)) return false;
  const RECTL r = detail::DesktopRect(*button);
  // The right and top edges are outside: with xLeft 10 and xRight 20, x from 10 to 19 hits.
  return in.point.x >= r.xLeft && in.point.x < r.xRight && in.point.y >= r.yBottom &&
         in.point.y < r.yTop;
}

}  // namespace

bool RefreshScreenForStop(HWND stop) {
  return detail::Guarded<bool>(false, [stop] {
    detail::State& s = detail::S();
    // Marks where the refresh's own input begins. With 3 entries queued before and 2 added, only
    // indexes 3 and 4 are tested and then erased; the first 3 stay for the normal loop.
    const size_t before = s.input.size();
    s.backend->RefreshTakingStops();
    bool asked = false;
    for (size_t i = before; i < s.input.size(); ++i) asked = asked || AsksToStop(s.input[i], stop);
    s.input.erase(s.input.begin() + static_cast<std::ptrdiff_t>(before), s.input.end());
    return asked;
  });
}

namespace {

class HeadlessBackend final : public Backend {
 public:
  ULONG ShowMessageBox(const MessageBoxRecord& box) override {
    if (box.caption && !box.caption->empty()) {
      std::fprintf(stderr, "%s: %s\n", box.caption->c_str(), box.text.c_str());
    } else {
      std::fprintf(stderr, "%s\n", box.text.c_str());
    }
    std::fflush(stderr);
    // Returned without waiting, so a caller never blocks on a box.
    return detail::FirstButtonOf(box.style);
  }

  void PointerChanged(LONG /*systemPointer*/) override {}
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

// Hands the previous backend to the caller, who thereby decides when it is destroyed; by then the
// new one is already in place. Null installs a headless backend, so the state is not left without
// one.
std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend) {
  if (!backend) backend = MakeHeadlessBackend();
  std::swap(detail::S().backend, backend);
  return backend;
}

}  // namespace pm
