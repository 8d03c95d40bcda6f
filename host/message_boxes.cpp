/*
 * Puts in a presentation that answers each box at once, and reads the boxes' texts back from the
 * window system's own record.
 */
#include "message_boxes.h"

#include <pmhost.h>

namespace quvo::host {

namespace {

class QuietBackend final : public pm::Backend {
 public:
  ULONG ShowMessageBox(const pm::MessageBoxRecord& box) override {
    // The style's low four bits tell which buttons a box has; the rest are masked off.
    constexpr ULONG kButtons = 0x000F;
    return (box.style & kButtons) == MB_YESNO ? MBID_YES : MBID_OK;
  }
  void PointerChanged(LONG) override {}
};

}  // namespace

void KeepMessageBoxesQuiet() { pm::SetBackend(std::make_unique<QuietBackend>()); }

std::vector<std::string> BoxTextsSince(size_t since) {
  std::vector<std::string> texts;
  const std::vector<pm::MessageBoxRecord> boxes = pm::MessageBoxesShown();
  // A `since` at or past the count gives an empty list.
  for (size_t i = since; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
  return texts;
}

}  // namespace quvo::host
