// The headless backend: nothing is on a screen. Message boxes go to standard
// error and are answered at once with their first button, as a user pressing
// Enter would; the clipboard is a text kept in the backend.
#include <cstdio>

#include "message_box.h"
#include "state.h"

namespace pm {

Backend::~Backend() = default;

bool Backend::AwaitInput() { return false; }

bool Backend::AwaitInputUntil(std::chrono::steady_clock::time_point) { return AwaitInput(); }

void Backend::Refresh() {}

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

class HeadlessBackend final : public Backend {
 public:
  ULONG ShowMessageBox(const MessageBoxRecord& box) override {
    if (box.caption && !box.caption->empty()) {
      std::fprintf(stderr, "%s: %s\n", box.caption->c_str(), box.text.c_str());
    } else {
      std::fprintf(stderr, "%s\n", box.text.c_str());
    }
    std::fflush(stderr);
    return detail::FirstButtonOf(box.style);
  }

  void PointerChanged(LONG /*systemPointer*/) override {}
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend) {
  if (!backend) backend = MakeHeadlessBackend();
  std::swap(detail::S().backend, backend);
  return backend;
}

}  // namespace pm
