// The editor's commands as their records give them: each key does what its
// menu item does and the item shows it, no two commands share a key, keys
// with other modifiers give nothing, and the items' texts and enabled
// states follow the document.
#include "editor/commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace quvo::host {
namespace {

// What each action ran.
struct Recorder : CommandTarget {
  // Names are kept in the order of the calls, so an action that ran twice, or ran a second one as
  // well, shows up as a longer list.
  std::vector<std::string> ran;
  void Open() override { ran.push_back("Open"); }
  void Save() override { ran.push_back("Save"); }
  void SaveAs() override { ran.push_back("SaveAs"); }
  void Quit() override { ran.push_back("Quit"); }
  void Undo() override { ran.push_back("Undo"); }
  void Redo() override { ran.push_back("Redo"); }
  void Repeat() override { ran.push_back("Repeat"); }
  void Reshow() override { ran.push_back("Reshow"); }
  void Fade() override { ran.push_back("Fade"); }
  void ZoomIn() override { ran.push_back("ZoomIn"); }
  void ZoomOut() override { ran.push_back("ZoomOut"); }
  void ZoomToFit() override { ran.push_back("ZoomToFit"); }
  void ZoomToActual() override { ran.push_back("ZoomToActual"); }
  void ToggleCompare() override { ran.push_back("ToggleCompare"); }
  void ShowKeys() override { ran.push_back("ShowKeys"); }
};

// WM_CHAR's flags and character for a key pressed: `shift` for the keys that
// take either.
struct Press {
  USHORT flags;
  USHORT ch;
};
// Lists the presses that a key has to answer to, so the tests can try each one. A key that takes
// Shift or no Shift gives two, the others one: Ctrl+Shift+S gives 'S' with the Ctrl and Shift
// flags.
std::vector<Press> PressesOf(const Key& key) {
  const USHORT ctrl = KC_CHAR | KC_CTRL;
  switch (key.with) {
    case Key::With::Ctrl:
      return {{ctrl, static_cast<USHORT>(key.ch)}};
    case Key::With::CtrlShift:
      // Shift gives the capital.
      return {{ctrl | KC_SHIFT, static_cast<USHORT>(std::toupper(key.ch))}};
    case Key::With::CtrlEitherShift:
      // The character stays the same with Shift and without, as whether a sign such as '+' needs
      // Shift depends on the keyboard layout.
      return {{ctrl, static_cast<USHORT>(key.ch)}, {ctrl | KC_SHIFT, static_cast<USHORT>(key.ch)}};
    case Key::With::CtrlAlt:
      return {{ctrl | KC_ALT, static_cast<USHORT>(key.ch)}};
    case Key::With::Alone:
      return {{KC_CHAR, static_cast<USHORT>(key.ch)},
              {KC_CHAR | KC_SHIFT, static_cast<USHORT>(key.ch)}};
  }
  // Reached only by a value that no case names. Such a key would have no presses, and the loops
  // over them would check nothing.
  return {};
}

// A document with a picture just opened and no step taken: nothing to save, undo, redo or repeat.
Document Opened() {
  Document document(uint64_t{1} << 30, 1000);
  SessionPicture picture;
  picture.picture.width = 2;
  picture.picture.height = 1;
  // Two pixels by one at three bytes each make the six bytes; the size has to agree with the width
  // and height set above.
  picture.picture.rgb.assign(6, 1);
  document.Open(std::move(picture));
  return document;
}

// What each command must run, under the names Recorder writes. A new command needs an entry here
// and in the table of texts below, as at() throws for an id it does not find.
const std::map<USHORT, std::string> kActions = {
    {IDM_OPEN, "Open"},
    {IDM_SAVE, "Save"},
    {IDM_SAVEAS, "SaveAs"},
    {IDM_QUIT, "Quit"},
    {IDM_UNDO, "Undo"},
    {IDM_REDO, "Redo"},
    {IDM_REPEAT, "Repeat"},
    {IDM_RESHOW, "Reshow"},
    {IDM_FADE, "Fade"},
    {IDM_ZOOMIN, "ZoomIn"},
    {IDM_ZOOMOUT, "ZoomOut"},
    {IDM_ZOOMFIT, "ZoomToFit"},
    {IDM_ZOOM100, "ZoomToActual"},
    {IDM_COMPARE, "ToggleCompare"},
    {IDM_KEYS, "ShowKeys"},
};

TEST(Commands, EachKeyDoesWhatItsItemDoesAndTheItemShowsIt) {
  const Document document = Opened();
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.text);
    Recorder item;
    command.run(item);
    // Compares the whole list, so the command must run its one action and nothing more.
    EXPECT_EQ(item.ran, std::vector<std::string>{kActions.at(command.id)});
    for (const Key& key : command.keys) {
      for (const Press& press : PressesOf(key)) {
        SCOPED_TRACE(key.Label() + " flags " + std::to_string(press.flags));
        const Command* given = CommandForKey(press.flags, press.ch);
        // Stops the test here if no command takes the press, since the lines below read through
        // the pointer.
        ASSERT_NE(given, nullptr);
        EXPECT_EQ(given->id, command.id);
        Recorder byKey;
        given->run(byKey);
        EXPECT_EQ(byKey.ran, item.ran);
      }
    }
    if (!command.keys.empty()) {
      // A menu item shows only the first of its command's keys, after a tab. The others work
      // without being shown there, so their order in the record matters.
      EXPECT_TRUE(ItemText(command, document).ends_with("\t" + command.keys.front().Label()));
    }
  }
}

TEST(Commands, NoTwoShareAKey) {
  for (const Command& command : Commands()) {
    for (const Key& key : command.keys) {
      for (const Press& press : PressesOf(key)) {
        SCOPED_TRACE(key.Label());
        int giving = 0;
        // Counts the matches over all keys of all commands, the key's own included. 1 is therefore
        // right, 2 means that a press is shared, and 0 that a key does not match its own press.
        for (const Command& other : Commands())
          for (const Key& otherKey : other.keys) giving += otherKey.Matches(press.flags, press.ch);
        EXPECT_EQ(giving, 1);
      }
    }
  }
  std::map<USHORT, int> ids;
  // A new id starts at 0 and is raised to 1, so a second command with the same id gives 2 and
  // fails.
  for (const Command& command : Commands()) EXPECT_EQ(++ids[command.id], 1) << command.text;
}

TEST(Commands, KeysTakeExactlyTheModifiersTheyName) {
  // Caps Lock turns the letter's case round but leaves the Shift flag alone, so the flag has to
  // decide: 's' with Shift is Save As, and 'Z' without it is Undo. Rows with 0 must find no
  // command, be it for a modifier too many, a key let go or a virtual key with no character.
  const struct {
    const char* name;
    USHORT flags;
    USHORT ch;
    USHORT command;  // 0: none
  } cases[] = {
      {"Ctrl+S", KC_CHAR | KC_CTRL, 's', IDM_SAVE},
      {"Ctrl+Shift+S is never Save", KC_CHAR | KC_CTRL | KC_SHIFT, 'S', IDM_SAVEAS},
      {"Ctrl+Shift+S with Caps Lock", KC_CHAR | KC_CTRL | KC_SHIFT, 's', IDM_SAVEAS},
      {"Ctrl+Z with Caps Lock", KC_CHAR | KC_CTRL, 'Z', IDM_UNDO},
      {"Ctrl+Shift+Z", KC_CHAR | KC_CTRL | KC_SHIFT, 'Z', IDM_REDO},
      {"Ctrl+Alt+Z", KC_CHAR | KC_CTRL | KC_ALT, 'z', 0},
      {"Ctrl+Alt+F fades, never repeats", KC_CHAR | KC_CTRL | KC_ALT, 'f', IDM_FADE},
      {"Ctrl+Alt+F with Caps Lock", KC_CHAR | KC_CTRL | KC_ALT, 'F', IDM_FADE},
      {"Ctrl+Alt+Shift+F is nothing", KC_CHAR | KC_CTRL | KC_ALT | KC_SHIFT, 'F', 0},
      {"Alt+F is no shortcut", KC_CHAR | KC_ALT, 'f', 0},
      {"Ctrl+Z let go", KC_CHAR | KC_CTRL | KC_KEYUP, 'z', 0},
      {"Z alone", KC_CHAR, 'z', 0},
      {"Ctrl and a key with no character", KC_VIRTUALKEY | KC_CTRL, VK_LEFT, 0},
      {"Ctrl+Shift+= zooms in", KC_CHAR | KC_CTRL | KC_SHIFT, '=', IDM_ZOOMIN},
      {"Ctrl+Shift+- is no zoom", KC_CHAR | KC_CTRL | KC_SHIFT, '-', 0},
      {"Ctrl+Shift+0 is no zoom", KC_CHAR | KC_CTRL | KC_SHIFT, '0', 0},
      {"= alone is no zoom", KC_CHAR, '=', 0},
      {"- alone zooms out", KC_CHAR, '-', IDM_ZOOMOUT},
      {"+ let go", KC_CHAR | KC_KEYUP, '+', 0},
      {"Alt and +", KC_CHAR | KC_ALT, '+', 0},
      {"+ of a virtual key", KC_CHAR | KC_VIRTUALKEY, '+', 0},
      {"Ctrl+1", KC_CHAR | KC_CTRL, '1', IDM_ZOOM100},
      {"1 alone", KC_CHAR, '1', 0},
      {"a character past ASCII", KC_CHAR | KC_CTRL, 0xe9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Command* given = CommandForKey(c.flags, c.ch);
    // No command found counts as 0, which no command may therefore have as its id.
    EXPECT_EQ(given ? given->id : 0, c.command);
  }
}

// The texts the menus show, letter for letter.
TEST(Commands, ItemsShowTheirTextsAndFirstKey) {
  // With no step taken, Undo, Redo, Repeat and Re-show have no name to add and show their plain
  // texts.
  const Document document = Opened();
  // '~' stands before the letter that Presentation Manager underlines, and the tab parts the text
  // from its key. "Ctrl++" is Ctrl with the plus key.
  const std::map<USHORT, std::string> texts = {
      {IDM_OPEN, "~Open...\tCtrl+O"},
      {IDM_SAVE, "~Save\tCtrl+S"},
      {IDM_SAVEAS, "Save ~As...\tCtrl+Shift+S"},
      {IDM_QUIT, "~Quit\tCtrl+Q"},
      {IDM_UNDO, "~Undo\tCtrl+Z"},
      {IDM_REDO, "~Redo\tCtrl+Y"},
      {IDM_REPEAT, "Re~peat\tCtrl+F"},
      {IDM_RESHOW, "Re-~show\tCtrl+Shift+F"},
      {IDM_FADE, "~Fade\tCtrl+Alt+F"},
      {IDM_ZOOMIN, "Zoom ~In\tCtrl++"},
      {IDM_ZOOMOUT, "Zoom ~Out\tCtrl+-"},
      {IDM_ZOOMFIT, "~Fit in Window\tCtrl+0"},
      {IDM_ZOOM100, "~Actual Pixels, 100 %\tCtrl+1"},
      {IDM_COMPARE, "~Compare with Original"},
      {IDM_KEYS, "~Keys..."},
  };
  for (const Command& command : Commands())
    EXPECT_EQ(ItemText(command, document), texts.at(command.id));
  EXPECT_STREQ(CommandWithId(IDM_COMPARE)->onText, "End ~Compare");
}

// Unlike getline, this keeps what follows the last newline even when it is empty: "a\n" gives "a"
// and "". A newline too many at the end of a column thus shows up as one more line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    // Where no newline is left, end is npos and the length far too large; substr cuts it to what
    // remains.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Help > Keys: a line for each command with keys, named as its menu item
// without its marks, every key's label beside it; then the view's own.
TEST(Commands, KeysListEveryCommandsKeysThenTheViewsOwn) {
  // Two uses made up for this test, so their place after the commands can be checked without the
  // real view.
  const ViewKeyUse viewKeys[] = {{"Scroll", "Arrows"}, {"Peek", "Backslash held"}};
  const KeysTable table = KeysList(viewKeys);
  const std::vector<std::string> what = LinesOf(table.what), keys = LinesOf(table.keys);
  ASSERT_EQ(what.size(), keys.size());
  // Counts only the commands that have keys, as those without get no line, and so it moves on
  // separately from the loop.
  size_t line = 0;
  for (const Command& command : Commands()) {
    if (command.keys.empty()) continue;
    SCOPED_TRACE(command.text);
    ASSERT_LT(line, what.size());
    EXPECT_EQ(what[line], MenuTextAsName(command.text));
    std::string labels;
    // Joins the labels in the order of the record, so that Redo gives "Ctrl+Y, Ctrl+Shift+Z".
    for (const Key& key : command.keys) labels += (labels.empty() ? "" : ", ") + key.Label();
    EXPECT_EQ(keys[line], labels);
    ++line;
  }
  // Exactly the two uses given above may follow the commands. The lines below read both, so a
  // wrong count stops the test first.
  ASSERT_EQ(what.size(), line + 2);
  EXPECT_EQ(what[line] + "=" + keys[line], "Scroll=Arrows");
  EXPECT_EQ(what[line + 1] + "=" + keys[line + 1], "Peek=Backslash held");
  // Letter for letter, where the labels are least plain.
  EXPECT_NE(table.what.find("Save As\n"), std::string::npos);
  // The newlines on both sides make this match a whole line, not a part of a longer one.
  EXPECT_NE(table.keys.find("\nCtrl+Y, Ctrl+Shift+Z\n"), std::string::npos);
  EXPECT_NE(table.keys.find("\nCtrl++, Ctrl+=, +\n"), std::string::npos);
  EXPECT_EQ(table.what.find('~'), std::string::npos);
}

// The list itself is a command, in a Help pull-down of its own, last.
TEST(Commands, HelpKeysIsACommandOfTheHelpMenu) {
  const Command* keys = CommandWithId(IDM_KEYS);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->menu, Menu::Help);
  ASSERT_FALSE(PullDowns().empty());
  // back() makes Help the last pull-down; the check before it keeps it from being called on an
  // empty list.
  EXPECT_EQ(PullDowns().back().menu, Menu::Help);
  EXPECT_STREQ(PullDowns().back().text, "~Help");
}

TEST(Commands, ItemsNameTheirStepAndAreEnabledWhenThereIsOne) {
  // Enabled: Save (while changed), Undo, Redo, Repeat, Re-show, Compare;
  // the others always are.
  const auto enabled = [](const Document& document) {
    // One digit for each command in the order of the list, so "110111" reads as all of them
    // enabled but Redo.
    std::string shown;
    for (USHORT id : {IDM_SAVE, IDM_UNDO, IDM_REDO, IDM_REPEAT, IDM_RESHOW, IDM_COMPARE})
      shown += CommandWithId(id)->enabled(document) ? '1' : '0';
    return shown;
  };
  const auto text = [](const Document& document, USHORT id) {
    return ItemText(*CommandWithId(id), document);
  };
  Document document = Opened();
  // A picture just opened is unchanged and has no steps, and with no original that differs from it
  // there is nothing to compare.
  EXPECT_EQ(enabled(document), "000000");

  // Turns every byte from 1 to 2, so the picture really changes. The name carries a '~' and a tab,
  // both of which mean something in a menu text.
  document.Apply(0, "Quvo ~Bars\tX", [](image::Image& p) { p.rgb.assign(p.rgb.size(), 2); });
  EXPECT_EQ(enabled(document), "110111");
  // The name's own '~' shows as it is, and its tab splits no key off.
  EXPECT_EQ(text(document, IDM_UNDO), "~Undo Quvo ~~Bars X\tCtrl+Z");
  EXPECT_EQ(text(document, IDM_REDO), "~Redo\tCtrl+Y");
  EXPECT_EQ(text(document, IDM_REPEAT), "Re~peat \"Quvo ~~Bars X\"\tCtrl+F");
  EXPECT_EQ(text(document, IDM_RESHOW), "Re-~show \"Quvo ~~Bars X\"\tCtrl+Shift+F");

  document.Undo();  // back to the state opened: nothing to save
  // Undo takes away Save, Undo and Compare and brings Redo. Repeat and Re-show stay enabled, as
  // the effect last applied can still be run again.
  EXPECT_EQ(enabled(document), "001110");
  EXPECT_EQ(text(document, IDM_UNDO), "~Undo\tCtrl+Z");
  EXPECT_EQ(text(document, IDM_REDO), "~Redo Quvo ~~Bars X\tCtrl+Y");
}

TEST(Commands, MenuTextsAsNames) {
  // Both the mark and the three dots go, which leaves a name that can stand in a sentence or a
  // list.
  EXPECT_EQ(MenuTextAsName("~Quvo Render Bars..."), "Quvo Render Bars");
  EXPECT_EQ(MenuTextAsName("Plain"), "Plain");
}

}  // namespace
}  // namespace quvo::host
