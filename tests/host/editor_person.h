// A person at the editor window on a real SDL screen (SDL's offscreen video
// driver, so no display is needed): SDL mouse and keyboard events are pushed
// into SDL's queue each time the screen waits for input, one step of the
// person's plan at a time. The editor's tests share it.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "expected_pattern.h"
#include "files.h"
#include "fixtures.h"
#include "image/image.h"
#include "step_runner.h"

namespace quvo::test {

// ---- Finding what a person sees --------------------------------------------

HWND ShowingFrameTitled(const std::string& title);
HWND EditorFrame();
HWND PullDown(USHORT id);
// The line below the picture that names it, its size and whether it has
// changed; empty when there is none.
std::string StatusLine();
// What the status line says, whatever it is: the work under way too.
std::string StatusText();
bool MenuItemDisabled(USHORT id);
// The title of the screen's own window, as the desktop shows it.
std::string ScreenTitle();
// The window the picture shows in.
HWND EditorView();
// What the screen shows at a desktop point.
Colour ShownAt(const pm::Picture& screen, POINTL at);

// ---- A person's hands: SDL events ------------------------------------------

Uint32 ScreenWindowId();
void Push(SDL_Event e);
void PushButton(Uint32 type, POINTL at);
void PushMotion(POINTL at, bool pressed);
void PushClick(POINTL at);
void PushDrag(POINTL from, POINTL to);
void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE);
// The key held down (with its text, as a keyboard types it) and let go.
void PushKeyDown(SDL_Keycode key, const char* text = nullptr);
void PushKeyUp(SDL_Keycode key);
// The wheel turned over a point (positive: away from the person) with the
// modifier keys held, as the keyboard has them while the event is taken
// (they are let go before the plan's next step).
void PushWheel(POINTL at, int notches, Uint16 mod = KMOD_NONE);
// The middle button pressed at a point and let go at another.
void PushMiddleDrag(POINTL from, POINTL to);
// Typed text arrives as text events, a few characters each, as SDL gives
// them.
void PushText(const std::string& text);
// A letter key as a keyboard gives it: the key, and the text it types.
void PushLetter(char letter);
// The close of the screen's own window, as the desktop gives it.
void PushWindowClose();
// A file dragged from a file manager and dropped on the window.
void PushDrop(const std::filesystem::path& file);

// ---- Steps as rows of a table ---------------------------------------------

// One step of a person, given the test's folder for the names it types.
struct Act {
  std::string what;
  std::function<void(const std::filesystem::path& folder)> act;
};

Act Key(std::string what, SDL_Keycode key, Uint16 mod = KMOD_NONE);
// The box titled `title` showing, with the question among its texts.
Act SeeQuestion(const char* title, std::string question);

// ---- The person's plan ------------------------------------------------------

// One step each time the screen waits: each step's events have been handled
// (and the screen repainted) before the next step looks at it. A step that
// only looks pushes nothing, and the screen must not wait for a person who
// is not there: an event of no meaning after each step wakes it.
StepRunner PersonsPlan();

class EditorTest : public ::testing::Test {
 protected:
  // The size of the picture each test opens unless it makes its own.
  static constexpr int kWidth = 48;
  static constexpr int kHeight = 36;

  static void SetUpTestSuite();
  void SetUp() override;

  // The user's state folder (XDG_STATE_HOME) the editor uses: the test's
  // own, empty at first.
  std::filesystem::path stateFolder() const { return folder_ / "state"; }
  // Its cache folder (XDG_CACHE_HOME), where the history's older steps go.
  std::filesystem::path cacheFolder() const { return folder_ / "cache"; }

  // Runs the editor on input_ (or the sample, with sample_) until it ends;
  // every step of the plan must have been taken.
  void RunEditor();
  // The editor ended by itself after the last step (it quit), rather than
  // for want of input.
  bool EndedByItself() const { return person_.asked() == person_.stepsRun(); }

  // ---- Steps a person takes ----

  void Take(const std::vector<Act>& acts);

  void ChooseFromMenu(USHORT pullDown, USHORT item);
  // With the keyboard: Alt and the pull-down's letter, then the item's.
  void ChooseByKeys(char pullDown, char item);
  void ExpectDialogShowing(const char* title);
  // The slider labelled `label` of the dialog titled `dialog`, dragged.
  void DragSlider(const std::string& label, LONG increment,
                  const std::string& dialog = "Quvo Render Bars");
  // A button of the effect's dialog, with the mouse.
  void PressButton(const std::string& text);
  // The effect's dialog opened from the menu, and ~Apply with its sliders as
  // they open.
  void ApplyEffect();
  // Types the name over the one the focused entry field offers.
  void TypeFileName(const std::filesystem::path& file);
  // Save As with the keyboard: the name typed over the one offered.
  void SaveAsByKeys(const std::filesystem::path& file);
  void Quit() { ChooseByKeys('f', 'q'); }

  // The pattern the saved picture shows, as the angle the module drew:
  // which one, paints on the screen being made when it asks for them, is
  // found among all of them.
  static int AngleOf(const image::Image& saved, SliderPositions sliders);

  static inline HAB anchor_ = NULLHANDLE;
  TempFolder folder_{"quvo-editor-test"};
  std::filesystem::path input_;
  image::Image original_;
  // What the editor starts from besides its input.
  host::EditorOptions options_;
  // The folder the editor finds its plug-ins in (QUVO_PLUGIN_PATH); none:
  // the real module alone, named.
  std::optional<std::filesystem::path> pluginFolder_;
  bool sample_ = false;
  StepRunner person_ = PersonsPlan();
};

}  // namespace quvo::test
