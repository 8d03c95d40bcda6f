#include "editor/commands.h"

#include <pmhost.h>

#include <cctype>

namespace quvo::host {

namespace {

bool CanUndo(const Document& d) { return d.history().CanUndo(); }
bool CanRedo(const Document& d) { return d.history().CanRedo(); }
bool HasLastEffect(const Document& d) { return d.lastEffect().has_value(); }

std::string UndoName(const Document& d) { return d.history().UndoName(); }
std::string RedoName(const Document& d) { return d.history().RedoName(); }
std::string LastEffectName(const Document& d) {
  return d.lastEffect() ? "\"" + d.lastEffectName() + "\"" : "";
}

const PullDown kPullDowns[] = {
    {Menu::File, IDM_FILE, "~File"},
    {Menu::Edit, IDM_EDIT, "~Edit"},
    {Menu::View, IDM_VIEW, "~View"},
    {Menu::Effects, IDM_EFFECTS, "Effe~cts"},
};

using M = Menu;
using T = CommandTarget;

// In the order of their menus.
const Command kCommands[] = {
    {IDM_OPEN, M::File, false, "~Open...", {Ctrl('o')}, nullptr, nullptr, [](T& t) { t.Open(); }},
    {IDM_SAVE, M::File, false, "~Save", {Ctrl('s')}, nullptr, nullptr, [](T& t) { t.Save(); }},
    {IDM_SAVEAS,
     M::File,
     false,
     "Save ~As...",
     {CtrlShift('s')},
     nullptr,
     nullptr,
     [](T& t) { t.SaveAs(); }},
    {IDM_QUIT, M::File, true, "~Quit", {Ctrl('q')}, nullptr, nullptr, [](T& t) { t.Quit(); }},

    {IDM_UNDO, M::Edit, false, "~Undo", {Ctrl('z')}, CanUndo, UndoName, [](T& t) { t.Undo(); }},
    {IDM_REDO,
     M::Edit,
     false,
     "~Redo",
     {Ctrl('y'), CtrlShift('z')},
     CanRedo,
     RedoName,
     [](T& t) { t.Redo(); }},
    {IDM_REPEAT,
     M::Edit,
     true,
     "Re~peat",
     {Ctrl('f')},
     HasLastEffect,
     LastEffectName,
     [](T& t) { t.Repeat(); }},
    {IDM_RESHOW,
     M::Edit,
     false,
     "Re-~show",
     {CtrlShift('f')},
     HasLastEffect,
     LastEffectName,
     [](T& t) { t.Reshow(); }},

    {IDM_ZOOMIN,
     M::View,
     false,
     "Zoom ~In",
     {CtrlEitherShift('+'), CtrlEitherShift('='), Alone('+')},
     nullptr,
     nullptr,
     [](T& t) { t.ZoomIn(); },
     true},
    {IDM_ZOOMOUT,
     M::View,
     false,
     "Zoom ~Out",
     {Ctrl('-'), Alone('-')},
     nullptr,
     nullptr,
     [](T& t) { t.ZoomOut(); },
     true},
    {IDM_ZOOMFIT,
     M::View,
     true,
     "~Fit in Window",
     {Ctrl('0')},
     nullptr,
     nullptr,
     [](T& t) { t.ZoomToFit(); },
     true},
    {IDM_ZOOM100,
     M::View,
     false,
     "~Actual Pixels, 100 %",
     {Ctrl('1')},
     nullptr,
     nullptr,
     [](T& t) { t.ZoomToActual(); },
     true},
    // The picture before the last effect: the one Undo brings back.
    {IDM_COMPARE,
     M::View,
     true,
     "~Compare with Original",
     {},
     CanUndo,
     nullptr,
     [](T& t) { t.ToggleCompare(); },
     true,
     "End ~Compare"},
};

// A name inside a menu item's text: its own '~' shown as it is, and no tab
// to split a shortcut off.
std::string InMenuText(std::string_view name) {
  std::string text;
  for (char c : name) {
    if (c == '~') text += '~';
    text += c == '\t' ? ' ' : c;
  }
  return text;
}

}  // namespace

std::string Key::Label() const {
  const std::string shown(1, static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  switch (with) {
    case With::Ctrl:
    case With::CtrlEitherShift:
      return "Ctrl+" + shown;
    case With::CtrlShift:
      return "Ctrl+Shift+" + shown;
    case With::Alone:
      return shown;
  }
  return shown;
}

// Each key takes exactly the modifiers it names, so Ctrl+Shift+S is never
// Save; a key let go gives nothing.
bool Key::Matches(USHORT flags, USHORT typed) const {
  if (!(flags & KC_CHAR) || (flags & (KC_ALT | KC_KEYUP))) return false;
  const bool ctrl = (flags & KC_CTRL) != 0, shift = (flags & KC_SHIFT) != 0;
  switch (with) {
    case With::Alone:
      // Shift is how + is typed; a virtual key (the keypad's) is not a
      // character typed.
      return !ctrl && !(flags & KC_VIRTUALKEY) && typed == static_cast<unsigned char>(ch);
    case With::Ctrl:
    case With::CtrlShift:
      if (shift != (with == With::CtrlShift)) return false;
      break;
    case With::CtrlEitherShift:
      break;
  }
  return ctrl && typed < 0x80 && std::tolower(typed) == static_cast<unsigned char>(ch);
}

std::span<const PullDown> PullDowns() { return kPullDowns; }

std::span<const Command> Commands() { return kCommands; }

const Command* CommandWithId(USHORT id) {
  for (const Command& command : kCommands)
    if (command.id == id) return &command;
  return nullptr;
}

const Command* CommandForKey(USHORT flags, USHORT ch) {
  for (const Command& command : kCommands)
    for (const Key& key : command.keys)
      if (key.Matches(flags, ch)) return &command;
  return nullptr;
}

std::string ItemText(const Command& command, const Document& document) {
  std::string text = command.text;
  const std::string name = command.names ? command.names(document) : "";
  if (!name.empty()) text += " " + InMenuText(name);
  if (!command.keys.empty()) text += "\t" + command.keys.front().Label();
  return text;
}

std::string MenuTextAsName(std::string_view menuText) {
  std::string text = pm::ShownText(menuText);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace quvo::host
