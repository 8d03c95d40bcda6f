// The binary form of a dialog template (pmres.h, RT_DIALOG), written by the
// resource compiler and read by the window system.
#ifndef PM_COMMON_DLGTEMPLATE_H
#define PM_COMMON_DLGTEMPLATE_H

#include <pmres.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pm::dlgtemplate {

struct Item {
  uint16_t parent = 0;  // index of the parent item; PM_DLG_NO_ITEM for the frame
  uint16_t id = 0;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::string className;
  std::string text;  // in the template's code page
  std::vector<uint8_t> ctlData;
  std::vector<uint8_t> presParams;

  friend bool operator==(const Item&, const Item&) = default;
};

struct Template {
  uint16_t codePage = 437;
  uint16_t status = 1;
  uint16_t focus = PM_DLG_NO_ITEM;  // the item that gets the focus first
  std::vector<Item> items;          // item 0 is the frame

  friend bool operator==(const Template&, const Template&) = default;
};

// Every length, and the number of items, must fit in 16 bits.
std::vector<uint8_t> Encode(const Template& dialog);

// The template's fields as stored; nullopt when the bytes are cut short or
// run on past the last item, with the reason in `why` when given. Whether
// the items make a sound dialog is the reader's to judge.
std::optional<Template> Decode(std::span<const uint8_t> bytes, std::string* why = nullptr);

}  // namespace pm::dlgtemplate

#endif  // PM_COMMON_DLGTEMPLATE_H
