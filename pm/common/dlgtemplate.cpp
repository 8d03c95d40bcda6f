/*
 * Turns a dialog template into little-endian bytes and back. Encode and Decode go through the same
 * fields in the same order, so a change to one needs the same change in the other. Four 16-bit
 * header fields come first, the last being the item count, then the items, each ending in four
 * byte runs with a 16-bit length before them. Decode uses a Reader that remembers running short,
 * and refuses both missing and leftover bytes.
 */
#include "dlgtemplate.h"

#include <utility>

namespace pm::dlgtemplate {

namespace {

class Writer {
 public:
  // Low byte first: 0x1234 goes out as 34 12. Bits above the low 16 are dropped.
  void U16(uint32_t v) {
    out_.push_back(static_cast<uint8_t>(v & 0xFF));
    out_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  template <typename Bytes>
  void Counted(const Bytes& bytes) {
    U16(static_cast<uint32_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Reads little-endian fields, never past the end; once short, stays short.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  size_t left() const { return bytes_.size() - at_; }
  uint16_t U16() {
    if (!Have(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    // The low half is read in its own statement, because the order of two reads within one
    // expression is not fixed.
    const uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  template <typename Bytes>
  Bytes Counted() {
    const uint16_t n = U16();
    // A length that could not be read is 0, yet Have still fails then, as ok_ stays false.
    if (!Have(n)) return {};
    Bytes out(bytes_.begin() + at_, bytes_.begin() + at_ + n);
    at_ += n;
    return out;
  }

 private:
  bool Have(size_t n) {
    if (ok_ && left() < n) ok_ = false;
    return ok_;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::vector<uint8_t> Encode(const Template& dialog) {
  Writer w;
  w.U16(dialog.codePage);
  w.U16(dialog.status);
  w.U16(dialog.focus);
  w.U16(static_cast<uint32_t>(dialog.items.size()));
  // An item with four empty runs takes 24 bytes: 16 of fixed fields and 8 of lengths.
  for (const Item& item : dialog.items) {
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
    w.Counted(item.presParams);
  }
  return w.Take();
}

std::optional<Template> Decode(std::span<const uint8_t> bytes, std::string* why) {
  Reader r(bytes);
  Template dialog;
  dialog.codePage = r.U16();
  dialog.status = r.U16();
  dialog.focus = r.U16();
  const uint16_t count = r.U16();
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    Item item;
    item.parent = r.U16();
    item.id = r.U16();
    item.style = r.U32();
    item.x = r.S16();
    item.y = r.S16();
    item.cx = r.S16();
    item.cy = r.S16();
    item.className = r.Counted<std::string>();
    item.text = r.Counted<std::string>();
    item.ctlData = r.Counted<std::vector<uint8_t>>();
    item.presParams = r.Counted<std::vector<uint8_t>>();
    // An item cut short is left out, so the message below counts whole items only.
    if (r.ok()) dialog.items.push_back(std::move(item));
  }
  if (!r.ok()) {
    if (why) {
      *why = "the dialog template is cut short after " + std::to_string(dialog.items.size()) +
             " of " + std::to_string(count) + " items";
    }
    return std::nullopt;
  }
  if (r.left() != 0) {
    if (why)
      *why = "the dialog template has " + std::to_string(r.left()) + " bytes after its items";
    return std::nullopt;
  }
  return dialog;
}

}  // namespace pm::dlgtemplate
