// Internal: a dialog template as the statement parser collects it, and its
// binary form (pmres.h, RT_DIALOG).
#ifndef PMRC_DIALOG_H
#define PMRC_DIALOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace pmrc::detail {

struct DialogItem {
  uint16_t parent = 0;  // index of the parent item; PM_DLG_NO_ITEM for the frame
  uint16_t id = 0;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string className;
  std::string text;  // in the template's code page
  std::vector<uint8_t> ctlData;
};

struct DialogTemplate {
  uint16_t codePage = 0;
  std::vector<DialogItem> items;  // item 0 is the frame
};

// The parser keeps every length within its USHORT and the item count too.
std::vector<uint8_t> EncodeDialogTemplate(const DialogTemplate& dialog);

}  // namespace pmrc::detail

#endif  // PMRC_DIALOG_H
