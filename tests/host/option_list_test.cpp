// The manual page and --help name the options the parser takes: each is
// held to the parser's own table, so that neither is checked against itself
// and an option added, renamed or dropped in one place shows.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "files.h"
#include "options.h"
#include "program.h"

namespace {

using Spellings = std::set<std::string>;

// The options a text names: "--name" and "-x" standing alone, not a word's
// inner dash ("plug-in") nor a joined value ("-oout.png").
Spellings OptionsIn(const std::string& text) {
  static const std::regex option(
      R"re((?:^|[^A-Za-z0-9_-])(--[a-z][a-z-]*|-[a-z](?![A-Za-z0-9])))re");
  Spellings found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    found.insert((*it)[1].str());
  return found;
}

struct Table {
  Spellings longForms, shortForms;
};

Table TheParsersTable() {
  Table table;
  for (const quvo::host::OptionSpelling& spelling : quvo::host::OptionSpellings()) {
    table.longForms.insert(spelling.longForm);
    if (!spelling.shortForm.empty()) table.shortForms.insert(spelling.shortForm);
  }
  return table;
}

Spellings Long(const Spellings& all) {
  Spellings found;
  for (const std::string& s : all)
    if (s.starts_with("--")) found.insert(s);
  return found;
}

Spellings Short(const Spellings& all) {
  Spellings found;
  for (const std::string& s : all)
    if (!s.starts_with("--")) found.insert(s);
  return found;
}

TEST(OptionLists, TheParsersTableHasBothFormsOfTheShortOnes) {
  const Table table = TheParsersTable();
  EXPECT_TRUE(table.longForms.contains("--output"));
  EXPECT_TRUE(table.longForms.contains("--version"));
  EXPECT_EQ(table.shortForms, (Spellings{"-h", "-j", "-o"}));
}

// Each option has its entry (a line that starts with it, scdoc's bold), and
// the page names no other anywhere, examples included.
TEST(OptionLists, TheManualPageDescribesEveryOptionOfTheParser) {
  const std::string page = quvo::test::ReadText(QUVO_MAN_SOURCE);
  ASSERT_FALSE(page.empty()) << QUVO_MAN_SOURCE;
  std::string entries;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("*-")) entries += line + "\n";

  const Table table = TheParsersTable();
  const Spellings described = OptionsIn(entries);
  EXPECT_EQ(Long(described), table.longForms);
  EXPECT_EQ(Short(described), table.shortForms);
  const Spellings named = OptionsIn(page);
  EXPECT_EQ(Long(named), table.longForms);
  EXPECT_EQ(Short(named), table.shortForms);
}

TEST(OptionLists, HelpTellsEveryOptionOfTheParser) {
  const quvo::test::ProcessResult help = quvo::test::RunProgram(QUVO_HOST_PATH, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const Table table = TheParsersTable();
  const Spellings named = OptionsIn(help.out);
  EXPECT_EQ(Long(named), table.longForms);
  // --help shows itself by its long name alone.
  Spellings shortForms = table.shortForms;
  shortForms.erase("-h");
  EXPECT_EQ(Short(named), shortForms);
}

}  // namespace
