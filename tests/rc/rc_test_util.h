// Helpers shared by the resource compiler tests.
#ifndef RC_TEST_UTIL_H
#define RC_TEST_UTIL_H

#include <gtest/gtest.h>
#include <pmres.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dlgtemplate.h"
#include "rc.h"

namespace pm::dlgtemplate {

// Readable items in test failures (found by argument-dependent lookup).
inline void PrintTo(const Item& item, std::ostream* os) {
  *os << "{parent " << item.parent << ", id " << item.id << ", style 0x" << std::hex << item.style
      << std::dec << ", (" << item.x << ", " << item.y << ", " << item.cx << ", " << item.cy
      << "), class \"" << item.className << "\", text \"" << item.text << "\", ctl data [";
  for (uint8_t b : item.ctlData) *os << " " << static_cast<int>(b);
  *os << " ], " << item.presParams.size() << " bytes of pres params}";
}

}  // namespace pm::dlgtemplate

namespace rctest {

inline pmrc::Result Compile(std::string_view script, const pmrc::Options& options = {}) {
  return pmrc::CompileText(script, "test.rc", options);
}

// The resources of a script that must compile; records a failure otherwise.
inline std::vector<pmrc::Resource> CompileOk(std::string_view script,
                                             const pmrc::Options& options = {}) {
  pmrc::Result r = Compile(script, options);
  if (r.error) {
    ADD_FAILURE() << "unexpected error: " << pmrc::FormatDiagnostic(*r.error) << "\nscript:\n"
                  << script;
    return {};
  }
  return std::move(r.resources);
}

struct Strings {
  std::map<uint32_t, std::string> text;         // non-empty strings by id, in code-page bytes
  std::map<uint32_t, uint16_t> bundleCodePage;  // by bundle id
};

// Reads the string bundles back, checking the layout of each as it goes.
inline Strings DecodeStrings(const std::vector<pmrc::Resource>& resources) {
  Strings out;
  for (const pmrc::Resource& r : resources) {
    if (r.type != RT_STRING) continue;
    const std::vector<uint8_t>& d = r.data;
    EXPECT_GE(r.id, 1u);
    if (d.size() < 2) {
      ADD_FAILURE() << "bundle " << r.id << " has no code page";
      continue;
    }
    out.bundleCodePage[r.id] = static_cast<uint16_t>(d[0] | (d[1] << 8));
    size_t pos = 2;
    for (uint32_t k = 0; k < PM_STRINGS_PER_BUNDLE; ++k) {
      if (pos >= d.size() || d[pos] == 0 || pos + d[pos] >= d.size()) {
        ADD_FAILURE() << "bundle " << r.id << " is cut short at string " << k;
        return out;
      }
      const size_t length = d[pos];
      EXPECT_EQ(d[pos + length], 0)
          << "bundle " << r.id << " string " << k << " is not NUL-terminated";
      if (length > 1) {
        out.text[(r.id - 1) * PM_STRINGS_PER_BUNDLE + k] =
            std::string(reinterpret_cast<const char*>(&d[pos + 1]), length - 1);
      }
      pos += length + 1;
    }
    EXPECT_EQ(pos, d.size()) << "bundle " << r.id << " has bytes after its 16 strings";
  }
  return out;
}

inline const pmrc::Resource* FindResource(const std::vector<pmrc::Resource>& resources,
                                          uint32_t type, uint32_t id) {
  for (const pmrc::Resource& r : resources) {
    if (r.type == type && r.id == id) return &r;
  }
  return nullptr;
}

using DialogItem = pm::dlgtemplate::Item;
using Dialog = pm::dlgtemplate::Template;

// An item with no presentation parameters, as the compiler writes them.
inline DialogItem Item(uint16_t parent, uint16_t id, uint32_t style, int16_t x, int16_t y,
                       int16_t cx, int16_t cy, std::string className, std::string text,
                       std::vector<uint8_t> ctlData = {}) {
  return {
      parent, id, style, x, y, cx, cy, std::move(className), std::move(text), std::move(ctlData),
      {}};
}

// Reads a dialog template back, field by field; nullopt (and a failure)
// when it is cut short or has bytes left over.
inline std::optional<Dialog> DecodeDialog(const std::vector<uint8_t>& data) {
  std::string why;
  std::optional<Dialog> dialog = pm::dlgtemplate::Decode(data, &why);
  if (!dialog) ADD_FAILURE() << why;
  return dialog;
}

// The dialog template `id` of a script that must compile.
inline std::optional<Dialog> CompileDialog(std::string_view script, uint32_t id = 1,
                                           const pmrc::Options& options = {}) {
  const std::vector<pmrc::Resource> resources = CompileOk(script, options);
  const pmrc::Resource* r = FindResource(resources, RT_DIALOG, id);
  if (r == nullptr) {
    ADD_FAILURE() << "no dialog template " << id << " in:\n" << script;
    return std::nullopt;
  }
  return DecodeDialog(r->data);
}

}  // namespace rctest

#endif  // RC_TEST_UTIL_H
