// The headless backend: nothing is on a screen. Message boxes go to standard
// error and are answered at once with their first button, as a user pressing
// Enter would.
#include <cstdio>

#include "message_box.h"
#include "state.h"

namespace pm {

Backend::~Backend() = default;

bool Backend::AwaitInput() { return false; }

void Backend::Refresh() {}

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
