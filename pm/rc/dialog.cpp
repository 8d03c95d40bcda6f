/*
 * Turns a dialog template into one flat byte string: a header that ends in the item count, then
 * the items in vector order. A small append-only writer builds it, so the order of the calls is
 * the layout itself.
 */
#include "dialog.h"

#include <pmres.h>

#include <utility>

namespace pmrc::detail {

namespace {

class Writer {
 public:
  // Low byte first, and bits above 15 are dropped: 0x1234 becomes 34 12.
  void U16(uint32_t v) {
    out_.push_back(static_cast<uint8_t>(v & 0xFF));
    out_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  // The 16-bit length goes first and no terminator follows, so an empty field is just two zero
  // bytes.
  template <typename Bytes>
  void Counted(const Bytes& bytes) {
    U16(static_cast<uint32_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

constexpr uint16_t kTemplateStatus = 1;

}  // namespace

std::vector<uint8_t> EncodeDialogTemplate(const DialogTemplate& dialog) {
  Writer w;
  w.U16(dialog.codePage);
  w.U16(kTemplateStatus);
  w.U16(PM_DLG_NO_ITEM);  // a script names no item to get the focus first
  w.U16(static_cast<uint32_t>(dialog.items.size()));
  for (const DialogItem& item : dialog.items) {
    w.U16(item.parent);
    w.U16(item.id);
    w.U32(item.style);
    w.S16(item.x);
    w.S16(item.y);
    w.S16(item.cx);
    w.S16(item.cy);
    w.Counted(item.className);
    w.Counted(item.text);
    w.Counted(item.ctlData);
    w.U16(0);  // no presentation parameters
  }
  return w.Take();
}

}  // namespace pmrc::detail
