/*
 * Holds the editor's pull-downs and commands as constant tables and answers questions about them.
 * A key press goes through CommandForKey, which asks each record's keys in table order whether
 * they match; a menu choice goes through CommandWithId. Both give back a record, whose `run` the
 * caller then calls on its CommandTarget. ItemText and KeysList build their words from the same
 * records, so a shortcut changed in the table changes in the menu, the dispatch and the help at
 * once. Nothing here changes the document: it is only read, for names and for what is enabled.
 */
#include "editor/commands.h"

#include <pmhost.h>

#include <cctype>

namespace quvo::host {

namespace {

// The records hold plain function pointers that take the document, so each question about its
// state gets a small function of its own here.
bool CanUndo(const Document& d) { return d.history().CanUndo(); }
bool CanRedo(const Document& d) { return d.history().CanRedo(); }
bool HasLastEffect(const Document& d) { return d.lastEffect().has_value(); }
bool Changed(const Document& d) { return d.changed(); }

std::string UndoName(const Document& d) { return d.history().UndoName(); }
std::string RedoName(const Document& d) { return d.history().RedoName(); }
// Empty before any effect has run, which makes ItemText leave the item's text bare.
std::string LastEffectName(const Document& d) {
  return d.lastEffect() ? "\"" + d.lastEffectName() + "\"" : "";
}
bool CanFade(const Document& d) { return d.CanFade(); }
// Fade asks more: its dots follow the effect's name.
std::string FadedName(const Document& d) { return d.lastEffect() ? LastEffectName(d) + "..." : ""; }

// The '~' stands before the letter that Presentation Manager underlines as the item's mnemonic.
const PullDown kPullDowns[] = {
    {Menu::File, IDM_FILE, "~File"}, {Menu::Edit, IDM_EDIT, "~Edit"},
    {Menu::View, IDM_VIEW, "~View"}, {Menu::Effects, IDM_EFFECTS, "Effe~cts"},
    {Menu::Help, IDM_HELP, "~Help"},
};

using T = CommandTarget;

// In the order of their menus.
const Command kCommands[] = {
    {.id = IDM_OPEN,
     .menu = Menu::File,
     .text = "~Open...",
     .keys = {Ctrl('o')},
     .run = [](T& t) { t.Open(); }},
    {.id = IDM_SAVE,
     .menu = Menu::File,
     .text = "~Save",
     .keys = {Ctrl('s')},
     .enabled = Changed,
     .run = [](T& t) { t.Save(); }},
    {.id = IDM_SAVEAS,
     .menu = Menu::File,
     .text = "Save ~As...",
     .keys = {CtrlShift('s')},
     .run = [](T& t) { t.SaveAs(); }},
    {.id = IDM_QUIT,
     .menu = Menu::File,
     .separatorBefore = true,
     .text = "~Quit",
     .keys = {Ctrl('q')},
     .run = [](T& t) { t.Quit(); }},

    {.id = IDM_UNDO,
     .menu = Menu::Edit,
     .text = "~Undo",
     .keys = {Ctrl('z')},
     .enabled = CanUndo,
     .names = UndoName,
     .run = [](T& t) { t.Undo(); }},
    {.id = IDM_REDO,
     .menu = Menu::Edit,
     .text = "~Redo",
     .keys = {Ctrl('y'), CtrlShift('z')},
     .enabled = CanRedo,
     .names = RedoName,
     .run = [](T& t) { t.Redo(); }},
    {.id = IDM_REPEAT,
     .menu = Menu::Edit,
     .separatorBefore = true,
     .text = "Re~peat",
     .keys = {Ctrl('f')},
     .enabled = HasLastEffect,
     .names = LastEffectName,
     .run = [](T& t) { t.Repeat(); }},
    {.id = IDM_RESHOW,
     .menu = Menu::Edit,
     .text = "Re-~show",
     .keys = {CtrlShift('f')},
     .enabled = HasLastEffect,
     .names = LastEffectName,
     .run = [](T& t) { t.Reshow(); }},
    // Right after an effect: how much of it shows, and how it meets the
    // picture beneath.
    {.id = IDM_FADE,
     .menu = Menu::Edit,
     .text = "~Fade",
     .keys = {CtrlAlt('f')},
     .enabled = CanFade,
     .names = FadedName,
     .run = [](T& t) { t.Fade(); }},

    {.id = IDM_ZOOMIN,
     .menu = Menu::View,
     .text = "Zoom ~In",
     .keys = {CtrlEitherShift('+'), CtrlEitherShift('='), Alone('+')},
     .run = [](T& t) { t.ZoomIn(); },
     .onView = true},
    {.id = IDM_ZOOMOUT,
     .menu = Menu::View,
     .text = "Zoom ~Out",
     .keys = {Ctrl('-'), Alone('-')},
     .run = [](T& t) { t.ZoomOut(); },
     .onView = true},
    {.id = IDM_ZOOMFIT,
     .menu = Menu::View,
     .separatorBefore = true,
     .text = "~Fit in Window",
     .keys = {Ctrl('0')},
     .run = [](T& t) { t.ZoomToFit(); },
     .onView = true},
    {.id = IDM_ZOOM100,
     .menu = Menu::View,
     .text = "~Actual Pixels, 100 %",
     .keys = {Ctrl('1')},
     .run = [](T& t) { t.ZoomToActual(); },
     .onView = true},
    // The picture before the last effect, the one Undo brings back, beside
    // the picture shown.
    {.id = IDM_COMPARE,
     .menu = Menu::View,
     .separatorBefore = true,
     .text = "~Compare with Original",
     .enabled = CanUndo,
     .run = [](T& t) { t.ToggleCompare(); },
     .onView = true,
     .onText = "End ~Compare"},

    {.id = IDM_KEYS, .menu = Menu::Help, .text = "~Keys...", .run = [](T& t) { t.ShowKeys(); }},
};

// A name inside a menu item's text: its own '~' shown as it is, and no tab
// to split a shortcut off.
std::string InMenuText(std::string_view name) {
  std::string text;
  for (char c : name) {
    if (c == '~') text += '~';
    // A name "a~b", tab, "c" comes out as "a~~b c": ItemText puts the one tab that may stand in an
    // item, before the shortcut.
    text += c == '\t' ? ' ' : c;
  }
  return text;
}

}  // namespace

std::string Key::Label() const {
  // The cast to unsigned char comes first because toupper is undefined for a negative char.
  const std::string shown(1, static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  switch (with) {
    case With::Ctrl:
    // Shift is left out of the label since it may be up or down: '+' reads "Ctrl++".
    case With::CtrlEitherShift:
      return "Ctrl+" + shown;
    case With::CtrlShift:
      return "Ctrl+Shift+" + shown;
    case With::CtrlAlt:
      return "Ctrl+Alt+" + shown;
    case With::Alone:
      return shown;
  }
  return shown;
}

// Each key takes exactly the modifiers it names, so Ctrl+Shift+S is never
// Save; a key let go gives nothing.
bool Key::Matches(USHORT flags, USHORT typed) const {
  if (!(flags & KC_CHAR) || (flags & KC_KEYUP)) return false;
  const bool ctrl = (flags & KC_CTRL) != 0, shift = (flags & KC_SHIFT) != 0;
  // Settles Alt for every kind at once: it must be down for CtrlAlt and up for the rest, so the
  // switch looks only at Shift and Ctrl.
  if (((flags & KC_ALT) != 0) != (with == With::CtrlAlt)) return false;
  switch (with) {
    case With::CtrlAlt:
      if (shift) return false;
      break;
    case With::Alone:
      // Shift is how + is typed; a virtual key (the keypad's) is not a
      // character typed.
      return !ctrl && !(flags & KC_VIRTUALKEY) && typed == static_cast<unsigned char>(ch);
    case With::Ctrl:
    case With::CtrlShift:
      // One test for both kinds: Shift has to be down for CtrlShift and up for Ctrl.
      if (shift != (with == With::CtrlShift)) return false;
      break;
    case With::CtrlEitherShift:
      break;
  }
  // Shift or Caps Lock may deliver a capital, so 'S' is folded to 's' before comparing; a Key's
  // `ch` given as a capital would never match here. The bound comes first because tolower is
  // defined only for EOF and values that fit an unsigned char, and a USHORT can exceed them.
  return ctrl && typed < 0x80 && std::tolower(typed) == static_cast<unsigned char>(ch);
}

std::span<const PullDown> PullDowns() { return kPullDowns; }

// The table's key vectors are built during static initialization, so another file's static
// initializer must not rely on finding them ready.
std::span<const Command> Commands() { return kCommands; }

// The pointer is into the constant table, so it stays valid while the program runs and is not the
// caller's to free.
const Command* CommandWithId(USHORT id) {
  for (const Command& command : kCommands)
    if (command.id == id) return &command;
  return nullptr;
}

// The first match wins, so a key given to two records reaches only the earlier one. `enabled` is
// not looked at: a disabled command is returned too.
const Command* CommandForKey(USHORT flags, USHORT ch) {
  for (const Command& command : kCommands)
    for (const Key& key : command.keys)
      if (key.Matches(flags, ch)) return &command;
  return nullptr;
}

// Undo of a step named "Fade Bars" gives "~Undo Fade Bars", a tab, then "Ctrl+Z". Only the name
// passes through InMenuText, as the '~' in the command's own text has to stay a mnemonic mark.
std::string ItemText(const Command& command, const Document& document) {
  std::string text = command.text;
  const std::string name = command.names ? command.names(document) : "";
  if (!name.empty()) text += " " + InMenuText(name);
  if (!command.keys.empty()) text += "\t" + command.keys.front().Label();
  return text;
}

KeysTable KeysList(std::span<const ViewKeyUse> viewKeys) {
  KeysTable table;
  // Both columns get their line break together, so line n of one always belongs to line n of the
  // other; a text with a line break inside would shift them apart.
  auto add = [&](std::string_view what, std::string_view keys) {
    if (!table.what.empty()) {
      table.what += '\n';
      table.keys += '\n';
    }
    table.what += what;
    table.keys += keys;
  };
  for (const Command& command : kCommands) {
    if (command.keys.empty()) continue;
    std::string keys;
    // Every key is listed here, not just the menu's first: Zoom In gives "Ctrl++, Ctrl+=, +".
    for (const Key& key : command.keys) keys += (keys.empty() ? "" : ", ") + key.Label();
    add(MenuTextAsName(command.text), keys);
  }
  // These texts go in as they are, without MenuTextAsName, so they should carry no menu marks.
  for (const ViewKeyUse& use : viewKeys) add(use.what, use.keys);
  return table;
}

// Strips all dots at the end, however many, so "~Keys..." is listed as "Keys"; dots elsewhere
// stay.
std::string MenuTextAsName(std::string_view menuText) {
  std::string text = pm::ShownText(menuText);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace quvo::host
