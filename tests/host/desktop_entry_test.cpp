// The desktop entry offers the program for every type of file it reads,
// and for no other: its MimeType line held against the table of formats.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "files.h"
#include "image/formats.h"

namespace {

TEST(DesktopEntry, OffersTheProgramForTheTypesTheFormatsRead) {
  const std::string entry = quvo::test::ReadText(QUVO_DESKTOP_ENTRY);
  ASSERT_FALSE(entry.empty()) << QUVO_DESKTOP_ENTRY;
  constexpr std::string_view kKey = "\nMimeType=";
  const size_t at = entry.find(kKey);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(entry.find(kKey, at + 1), std::string::npos) << "MimeType given twice";
  const size_t start = at + kKey.size();
  std::istringstream line(entry.substr(start, entry.find('\n', start) - start));
  std::multiset<std::string> offered;
  for (std::string type; std::getline(line, type, ';');) offered.insert(type);

  std::multiset<std::string> read;
  for (const quvo::image::FormatRecord* record : quvo::image::Formats())
    for (const char* type : record->mimeTypes) read.insert(type);
  EXPECT_EQ(offered, read);
}

}  // namespace
