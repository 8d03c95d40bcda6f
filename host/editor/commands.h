// The editor's commands, one record each: its menu item, its keys, when it
// is enabled and what it does. The menus, their shortcut labels, the texts
// of the items that name their step and the key dispatch all come from the
// records.
#pragma once

#include <pmwin.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/document.h"
#include "editor/editor_ids.h"

namespace quvo::host {

// A key that gives a command, as the client's WM_CHAR hears it pressed.
struct Key {
  enum class With {
    Ctrl,             // Ctrl and the character, Shift up
    CtrlShift,        // Ctrl, Shift and the character
    CtrlEitherShift,  // Ctrl and the character, Shift up or down
    CtrlAlt,          // Ctrl, Alt and the character, Shift up
    Alone,            // the character typed, Shift as it falls, no Ctrl or Alt
  };
  char ch = 0;  // letters in lower case
  With with = With::Ctrl;

  // As a menu shows it: "Ctrl+Shift+S", "Ctrl++", "+".
  std::string Label() const;
  bool Matches(USHORT flags, USHORT ch) const;
};

constexpr Key Ctrl(char c) { return {c, Key::With::Ctrl}; }
constexpr Key CtrlShift(char c) { return {c, Key::With::CtrlShift}; }
// Ctrl++ is Ctrl with Shift and = on many keyboards.
constexpr Key CtrlEitherShift(char c) { return {c, Key::With::CtrlEitherShift}; }
constexpr Key Alone(char c) { return {c, Key::With::Alone}; }
constexpr Key CtrlAlt(char c) { return {c, Key::With::CtrlAlt}; }

// What the commands act on: the editor's window.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual void Open() = 0;
  virtual void Save() = 0;
  virtual void SaveAs() = 0;
  virtual void Quit() = 0;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual void Repeat() = 0;
  virtual void Reshow() = 0;
  virtual void Fade() = 0;
  virtual void ZoomIn() = 0;
  virtual void ZoomOut() = 0;
  virtual void ZoomToFit() = 0;
  virtual void ZoomToActual() = 0;
  virtual void ToggleCompare() = 0;
  virtual void ShowKeys() = 0;
};

// The menu bar's pull-downs, in their order; the effects' is filled with
// the plug-ins found.
enum class Menu { File, Edit, View, Effects, Help };
struct PullDown {
  Menu menu;
  USHORT id;
  const char* text;
};
std::span<const PullDown> PullDowns();

struct Command {
  USHORT id = 0;
  Menu menu = Menu::File;
  bool separatorBefore = false;
  const char* text = "";  // the menu item's, without its keys
  std::vector<Key> keys;  // the first is shown in the menu
  // When the item is enabled; null: always. Its keys are heard either way.
  bool (*enabled)(const Document&) = nullptr;
  // What the item names after its text: the step it would take; null: none.
  std::string (*names)(const Document&) = nullptr;
  void (*run)(CommandTarget&) = nullptr;
  // On the view alone: taken while nothing else is under way, its keys
  // left to others while something is, and the notice stays.
  bool onView = false;
  // The item's text while what it turns on is on (Compare); null: none.
  const char* onText = nullptr;
};

std::span<const Command> Commands();
const Command* CommandWithId(USHORT id);
// The command a key pressed gives (flags, character as in WM_CHAR); null
// when none.
const Command* CommandForKey(USHORT flags, USHORT ch);

// The File menu's recent pictures follow this item, between separators.
inline constexpr USHORT kRecentAfter = IDM_SAVEAS;

// A key the view takes that is no command, as Help > Keys names it.
struct ViewKeyUse {
  const char* what;
  const char* keys;
};

// Help > Keys as two columns, a line each: what is done and the keys that
// do it, every command with keys in its menu's order, then `viewKeys`.
struct KeysTable {
  std::string what;
  std::string keys;
};
KeysTable KeysList(std::span<const ViewKeyUse> viewKeys);

// The item's text for `document`: its text, what it names, its first key.
std::string ItemText(const Command& command, const Document& document);

// A menu text as a name: as it shows, without the "..." of a command that
// asks more.
std::string MenuTextAsName(std::string_view menuText);

}  // namespace quvo::host
