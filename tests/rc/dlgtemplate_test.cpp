// The binary dialog template both the compiler and the window system use:
// pinned here byte for byte, so that a fault shared by writer and reader
// cannot hide behind their agreement.
#include "dlgtemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pm::dlgtemplate::Decode;
using pm::dlgtemplate::Encode;
using pm::dlgtemplate::Item;
using pm::dlgtemplate::Template;

Template Sample() {
  Template t;
  t.codePage = 850;
  t.status = 1;
  t.focus = 1;
  t.items.push_back(
      Item{PM_DLG_NO_ITEM, 300, 0x80000002u, 63, -14, 269, 145, "#frame", "T", {1, 0, 0, 0}, {}});
  t.items.push_back(Item{0, 0x1234, 0x00020010u, -1, 2, 3, 4, "#b", "", {}, {7}});
  return t;
}

const std::vector<uint8_t> kSampleBytes = {
    0x52, 0x03,  // code page 850
    0x01, 0x00,  // status
    0x01, 0x00,  // focus item
    0x02, 0x00,  // two items
    // item 0
    0xFF, 0xFF, 0x2C, 0x01, 0x02, 0x00, 0x00, 0x80,  // parent, id 300, style
    0x3F, 0x00, 0xF2, 0xFF, 0x0D, 0x01, 0x91, 0x00,  // 63, -14, 269, 145
    0x06, 0x00, '#', 'f', 'r', 'a', 'm', 'e',        // class
    0x01, 0x00, 'T',                                 // text
    0x04, 0x00, 0x01, 0x00, 0x00, 0x00,              // control data
    0x00, 0x00,                                      // presentation parameters
    // item 1
    0x00, 0x00, 0x34, 0x12, 0x10, 0x00, 0x02, 0x00,  // parent 0, id, style
    0xFF, 0xFF, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00,  // -1, 2, 3, 4
    0x02, 0x00, '#', 'b',                            // class
    0x00, 0x00,                                      // no text
    0x00, 0x00,                                      // no control data
    0x01, 0x00, 0x07,                                // one byte of presentation parameters
};

TEST(DialogTemplate, EncodesEveryFieldLittleEndianInItsPlace) {
  EXPECT_EQ(Encode(Sample()), kSampleBytes);
}

TEST(DialogTemplate, DecodesWhatItEncodes) {
  const auto decoded = Decode(kSampleBytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, Sample());
}

TEST(DialogTemplate, RefusesBytesCutShortOrRunningOn) {
  for (size_t n = 0; n < kSampleBytes.size(); ++n) {
    std::string why;
    const std::vector<uint8_t> cut(kSampleBytes.begin(), kSampleBytes.begin() + n);
    EXPECT_FALSE(Decode(cut, &why).has_value()) << n << " bytes";
    EXPECT_NE(why.find("cut short"), std::string::npos) << why;
  }
  std::vector<uint8_t> longer = kSampleBytes;
  longer.push_back(0);
  std::string why;
  EXPECT_FALSE(Decode(longer, &why).has_value());
  EXPECT_EQ(why, "the dialog template has 1 bytes after its items");
}

}  // namespace
