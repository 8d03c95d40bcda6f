// A module whose resource table is written by hand rather than by the
// resource compiler: templates the compiler never makes (broken ones, a named
// first focus, a control inside another), in the binary form pmres.h gives.
// The writer is the compiler's own; the dialogs it is given are not.
#include <pmres.h>
#include <pmwin.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dlgtemplate.h"
#include "test_dialogs.h"

namespace {

using pm::dlgtemplate::Item;

std::vector<uint8_t> Encode(USHORT focus, const std::vector<Item>& items) {
  pm::dlgtemplate::Template t;
  t.focus = focus;
  t.items = items;
  return pm::dlgtemplate::Encode(t);
}

Item Frame() {
  Item frame;
  frame.parent = PM_DLG_NO_ITEM;
  frame.id = 800;
  frame.style = FS_DLGBORDER;
  frame.x = 10;
  frame.y = 20;
  frame.cx = 100;
  frame.cy = 60;
  frame.className = "#frame";
  frame.text = "Raw";
  frame.ctlData = {FCF_TITLEBAR, 0, 0, 0};
  return frame;
}

Item Button(USHORT parent, USHORT id, SHORT x, SHORT y) {
  Item b;
  b.parent = parent;
  b.id = id;
  b.style = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
  b.x = x;
  b.y = y;
  b.cx = 20;
  b.cy = 10;
  b.className = "#button";
  b.text = "B";
  return b;
}

struct Resource {
  ULONG id;
  std::vector<uint8_t> bytes;
};

std::vector<Resource> Make() {
  std::vector<Resource> all;
  const std::vector<Item> good{Frame(), Button(0, 1, 5, 5)};

  std::vector<uint8_t> truncated = Encode(PM_DLG_NO_ITEM, good);
  truncated.resize(truncated.size() - 3);
  all.push_back({RAW_TRUNCATED, truncated});

  all.push_back({RAW_NO_ITEMS, Encode(PM_DLG_NO_ITEM, {})});

  Item notFrame = Frame();
  notFrame.className = "#static";
  all.push_back({RAW_NOT_A_FRAME, Encode(PM_DLG_NO_ITEM, {notFrame, Button(0, 1, 5, 5)})});

  all.push_back({RAW_PARENT_LATER,
                 Encode(PM_DLG_NO_ITEM, {Frame(), Button(2, 1, 5, 5), Button(0, 2, 40, 5)})});

  all.push_back({RAW_FOCUS_OUT_OF_RANGE, Encode(2, good)});

  all.push_back(
      {RAW_SECOND_TOP_ITEM, Encode(PM_DLG_NO_ITEM, {Frame(), Button(PM_DLG_NO_ITEM, 1, 5, 5)})});

  Item frameWithParent = Frame();
  frameWithParent.parent = 0;
  all.push_back({RAW_FRAME_WITH_PARENT, Encode(PM_DLG_NO_ITEM, {frameWithParent})});

  // Item 1 holds item 2; item 3, not the first tab stop, is named to get
  // the focus.
  Item box;
  box.id = ID_R_BOX;
  box.style = WS_VISIBLE;
  box.x = 10;
  box.y = 10;
  box.cx = 60;
  box.cy = 30;
  box.className = TEST_FIELD_CLASS;
  all.push_back({RAW_NESTED, Encode(3, {Frame(), box, Button(1, ID_R_INNER, 4, 4),
                                        Button(0, ID_R_FOCUS, 75, 5)})});
  return all;
}

const std::vector<Resource> resources = Make();

std::vector<PmResourceEntry> Entries() {
  std::vector<PmResourceEntry> entries;
  for (const Resource& r : resources)
    entries.push_back({RT_DIALOG, r.id, r.bytes.data(), static_cast<uint32_t>(r.bytes.size())});
  return entries;
}

const std::vector<PmResourceEntry> entries = Entries();

}  // namespace

extern "C" PMAPI const PmResourceTable PmModuleResources;
extern "C" PMAPI const PmResourceTable PmModuleResources = {
    PM_RESOURCE_MAGIC, static_cast<uint32_t>(entries.size()), entries.data()};
