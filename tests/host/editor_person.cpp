/*
 * Plays a person at the editor. The finders read the windows the screen shows, the Push functions
 * put events in SDL's queue, and EditorTest strings both into the steps of person_. Calls such as
 * ChooseFromMenu only add steps; they run once RunEditor has given the plan to the screen's
 * beforeWait hook. Each step looks its windows up when it runs, not when it is added, so it can
 * find a dialog that an earlier step opened.
 */
#include "editor_person.h"

#include <cstdlib>

#include "dialog_finders.h"
#include "editor/editor_ids.h"
#include "fixtures.h"
#include "pictures.h"
#include "sdl_events.h"

namespace quvo::test {

namespace fs = std::filesystem;
using host::FindChild;
using host::FindSlider;
using host::SliderArm;

// The title must match exactly and the frame must be visible, so a hidden dialog counts as absent.
// The first match wins.
HWND ShowingFrameTitled(const std::string& title) {
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == "#frame" && pm::TextOf(w) == title && WinIsWindowVisible(w)) return w;
  }
  return NULLHANDLE;
}

HWND EditorFrame() {
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == host::kEditorClientClass) return WinQueryWindow(w, QW_PARENT);
  }
  return NULLHANDLE;
}

// A pull-down is tied to the menu bar by its owner and to the item by its id. Visibility is not
// checked, so a closed pull-down may be returned too; callers that care must ask
// WinIsWindowVisible.
HWND PullDown(USHORT id) {
  const HWND bar = WinWindowFromID(EditorFrame(), FID_MENU);
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == "#menu" && WinQueryWindow(w, QW_OWNER) == bar &&
        WinQueryWindowUShort(w, QWS_ID) == id)
      return w;
  }
  return NULLHANDLE;
}

std::string StatusLine() {
  for (HWND w : host::ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT))) {
    const std::string text = pm::TextOf(w);
    // Text without " pixels", such as that of a save under way, is passed over, so the result is
    // empty meanwhile.
    if (pm::ClassOf(w) == "#static" && text.find(" pixels") != std::string::npos) return text;
  }
  return "";
}

// Takes the first #static child whatever its words, so it depends on the order ChildrenOf gives.
std::string StatusText() {
  for (HWND w : host::ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT)))
    if (pm::ClassOf(w) == "#static") return pm::TextOf(w);
  return "";
}

bool MenuItemDisabled(USHORT id) {
  const HWND bar = WinWindowFromID(EditorFrame(), FID_MENU);
  // TRUE makes the bar search its pull-downs too, so an item's id is enough without finding its
  // menu.
  return SHORT1FROMMR(
             WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) &
         MIA_DISABLED;
}

HWND EditorView() {
  for (HWND w : pm::AllWindows()) {
    if (pm::ClassOf(w) == host::kEditorViewClass) return w;
  }
  return NULLHANDLE;
}

Colour ShownAt(const pm::Picture& screen, POINTL at) {
  const Rgb shown = DrawnAt(screen, at.x, at.y);
  return {shown[0], shown[1], shown[2]};
}

Uint32 ScreenWindowId() {
  // Ids 1 to 63 are tried and the lowest in use is taken, which assumes the screen has a single
  // window. 0 means there is none.
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_GetWindowFromID(id)) return id;
  }
  return 0;
}

std::string ScreenTitle() {
  SDL_Window* window = SDL_GetWindowFromID(ScreenWindowId());
  return window ? SDL_GetWindowTitle(window) : "";
}

// SDL copies the event into its queue, so the address of the parameter need not outlive the call.
void Push(SDL_Event e) { SDL_PushEvent(&e); }

void PushButton(Uint32 type, POINTL at) { Push(MouseButtonEvent(ScreenWindowId(), type, at)); }

void PushMotion(POINTL at, bool pressed) { Push(MouseMotionEvent(ScreenWindowId(), at, pressed)); }

void PushClick(POINTL at) {
  PushMotion(at, false);
  PushButton(SDL_MOUSEBUTTONDOWN, at);
  PushButton(SDL_MOUSEBUTTONUP, at);
}

void PushDrag(POINTL from, POINTL to) {
  PushMotion(from, false);
  PushButton(SDL_MOUSEBUTTONDOWN, from);
  // The pointer passes through the midpoint with the button held: from (10, 20) to (30, 40) it
  // goes by (20, 30).
  PushMotion(POINTL{(from.x + to.x) / 2, (from.y + to.y) / 2}, true);
  PushMotion(to, true);
  PushButton(SDL_MOUSEBUTTONUP, to);
}

void PushKey(SDL_Keycode key, Uint16 mod) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) Push(KeyEvent(ScreenWindowId(), type, key, mod));
}

void PushKeyDown(SDL_Keycode key, const char* text) {
  Push(KeyEvent(ScreenWindowId(), SDL_KEYDOWN, key));
  if (text) PushText(text);
}

void PushKeyUp(SDL_Keycode key) { Push(KeyEvent(ScreenWindowId(), SDL_KEYUP, key)); }

void PushWheel(POINTL at, int notches, Uint16 mod) {
  // SDL's wheel event has no field for modifier keys, so they are set in SDL's keyboard state.
  // That happens at once, not through the queue; clearing them at the end of this function would
  // lose them before the event is taken.
  SDL_SetModState(static_cast<SDL_Keymod>(mod));
  PushMotion(at, false);
  Push(WheelEvent(ScreenWindowId(), at, notches));
}

void PushMiddleDrag(POINTL from, POINTL to) {
  const auto button = [](Uint32 type, POINTL at) {
    SDL_Event e = MouseButtonEvent(ScreenWindowId(), type, at);
    // MouseButtonEvent is not told which button, so the middle one is set in the event it made.
    e.button.button = SDL_BUTTON_MIDDLE;
    Push(e);
  };
  PushMotion(from, false);
  button(SDL_MOUSEBUTTONDOWN, from);
  PushMotion(POINTL{(from.x + to.x) / 2, (from.y + to.y) / 2}, false);
  PushMotion(to, false);
  button(SDL_MOUSEBUTTONUP, to);
}

void PushText(const std::string& text) {
  // SDL 2's text event holds 32 bytes with the closing null, so the text goes in pieces of at most
  // 16 bytes: 40 bytes make 16, 16 and 8. Empty text pushes nothing.
  for (size_t at = 0; at < text.size(); at += 16)
    Push(TextEvent(ScreenWindowId(), text.substr(at, 16).c_str()));
}

void PushLetter(char letter) {
  // SDL's keycode for a letter key is its lower-case character, so the letter must be given in
  // lower case.
  const auto key = static_cast<SDL_Keycode>(letter);
  Push(KeyEvent(ScreenWindowId(), SDL_KEYDOWN, key));
  PushText(std::string(1, letter));
  Push(KeyEvent(ScreenWindowId(), SDL_KEYUP, key));
}

void PushWindowClose() { Push(WindowEvent(ScreenWindowId(), SDL_WINDOWEVENT_CLOSE)); }

void PushDrop(const fs::path& file) {
  SDL_Event e{};
  e.drop.type = SDL_DROPFILE;
  e.drop.windowID = ScreenWindowId();
  e.drop.file = SDL_strdup(file.c_str());  // freed by whoever takes the event
  Push(e);
}

Act Key(std::string what, SDL_Keycode key, Uint16 mod) {
  return {std::move(what), [key, mod](const fs::path&) { PushKey(key, mod); }};
}

// The title is kept as a pointer and must outlive the plan, as a literal does; the question is
// copied.
Act SeeQuestion(const char* title, std::string question) {
  return {"see " + std::string(title) + " ask \"" + question + "\"",
          [title, question](const fs::path&) {
            const HWND box = ShowingFrameTitled(title);
            ASSERT_TRUE(box) << title << " is not showing";
            ASSERT_TRUE(FindChild(box, "#static", question)) << "it does not ask " << question;
          }};
}

StepRunner PersonsPlan() {
  StepRunner plan;
  // Modifier keys a step held (for the wheel) are let go before the next.
  plan.BeforeEach([] { SDL_SetModState(KMOD_NONE); });
  plan.AfterEach([] {
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    Push(wake);
  });
  // Steps build on what earlier ones left, such as an open dialog, so going on after a failure
  // would only add misleading ones.
  plan.StopOnFailure(true);
  return plan;
}

// Runs once for a suite, not for each test: anchor_ is static and its tests share it.
void EditorTest::SetUpTestSuite() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  unsetenv("GDK_SCALE");  // drawn at 1, whatever the desktop running the tests says
  anchor_ = WinInitialize(0);
  WinCreateMsgQueue(anchor_, 0);
}

void EditorTest::SetUp() {
  // What the editor keeps between runs stays with the test.
  setenv("XDG_STATE_HOME", stateFolder().c_str(), 1);
  setenv("XDG_CACHE_HOME", cacheFolder().c_str(), 1);
  original_ = VariedPicture(kWidth, kHeight);
  input_ = folder_ / "input.png";
  image::WriteImage(input_, original_, image::Format::Png);
  // The boxes are recorded outside the fixture, so those of an earlier test would otherwise be
  // counted in this one.
  pm::ClearMessageBoxes();
}

void EditorTest::RunEditor() {
  // A copy, so that options_ stays as the test set it when the editor is run again. The plan is
  // not renewed: a test that runs the editor twice assigns a new PersonsPlan() to person_ in
  // between.
  host::EditorOptions options = options_;
  options.input = sample_ ? std::nullopt : std::optional<fs::path>(input_);
  if (pluginFolder_) {
    setenv("QUVO_PLUGIN_PATH", pluginFolder_->c_str(), 1);
  } else {
    options.plugin = fs::path(QUVO_MODULE_PATH);
  }
  options.screen.beforeWait = [this] { return person_.Next(); };
  host::RunEditor(options, anchor_);
  // The environment outlives this run, and a later one without pluginFolder_ must not find the
  // folder.
  unsetenv("QUVO_PLUGIN_PATH");
  EXPECT_TRUE(person_.done()) << "the editor ended before: " << person_.pending();
}

void EditorTest::Take(const std::vector<Act>& acts) {
  // The act and the folder's path are copied into the step, so the table of acts may be gone when
  // it runs.
  for (const Act& act : acts)
    person_.Then(act.what, [act, folder = folder_.path()] { act.act(folder); });
}

// Two steps, because the pull-down opens only once the first click has been handled. An item that
// is not there shows as an empty rectangle, which the assertions catch before anything is clicked.
void EditorTest::ChooseFromMenu(USHORT pullDown, USHORT item) {
  person_.Then("open pull-down " + std::to_string(pullDown), [pullDown] {
    const HWND bar = WinWindowFromID(EditorFrame(), FID_MENU);
    const RECTL r = pm::MenuItemRect(bar, pullDown);
    ASSERT_LT(r.xLeft, r.xRight) << "the menu bar shows no such item";
    PushClick(Centre(r));
  });
  person_.Then("choose item " + std::to_string(item), [pullDown, item] {
    const RECTL r = pm::MenuItemRect(PullDown(pullDown), item);
    ASSERT_LT(r.xLeft, r.xRight) << "the pull-down is not open or lacks the item";
    PushClick(Centre(r));
  });
}

void EditorTest::ChooseByKeys(char pullDown, char item) {
  person_.Then(std::string("Alt+") + pullDown,
               [pullDown] { PushKey(static_cast<SDL_Keycode>(pullDown), KMOD_LALT); });
  person_.Then(std::string("letter ") + item, [item] { PushLetter(item); });
}

void EditorTest::ExpectDialogShowing(const char* title) {
  person_.Then(std::string("see the dialog ") + title,
               [title] { ASSERT_TRUE(ShowingFrameTitled(title)) << title << " is not showing"; });
}

void EditorTest::DragSlider(const std::string& label, LONG increment, const std::string& dialog) {
  person_.Then("drag " + label, [label, increment, dialog] {
    const HWND slider = FindSlider(ShowingFrameTitled(dialog), label);
    ASSERT_TRUE(slider);
    const auto from = pm::SliderArmPoint(slider);
    const auto to = pm::SliderIncrementPoint(slider, increment);
    ASSERT_TRUE(from && to);
    PushDrag(*from, *to);
  });
  // A step of its own, since the drag's events are still in the queue when the step that pushed
  // them ends.
  person_.Then("see " + label + " at " + std::to_string(increment), [label, increment, dialog] {
    EXPECT_EQ(SliderArm(FindSlider(ShowingFrameTitled(dialog), label)), increment);
  });
}

// Looks only in the "Quvo Render Bars" dialog. The text includes the mnemonic's tilde, as in
// "~Apply".
void EditorTest::PressButton(const std::string& text) {
  person_.Then("press " + text, [text] {
    const HWND dialog = ShowingFrameTitled("Quvo Render Bars");
    ASSERT_TRUE(dialog);
    const HWND button = FindChild(dialog, "#button", text);
    ASSERT_TRUE(button);
    PushClick(Centre(pm::DesktopRectOf(button)));
  });
}

void EditorTest::ApplyEffect() {
  ChooseFromMenu(IDM_EFFECTS, IDM_EFFECT);
  ExpectDialogShowing("Quvo Render Bars");
  PressButton("~Apply");
}

void EditorTest::TypeFileName(const fs::path& file) {
  person_.Then("type the file name " + file.filename().string(), [file] {
    const HWND field = WinQueryFocus(HWND_DESKTOP);
    ASSERT_EQ(pm::ClassOf(field), "#entryfield");
    // Backspace deletes what is before the cursor, so the cursor goes to the end first. The length
    // is read once, before any of these keys is handled: "photo.png" gets nine Backspaces.
    PushKey(SDLK_END);
    for (size_t i = pm::TextOf(field).size(); i > 0; --i) PushKey(SDLK_BACKSPACE);
    PushText(file.string());
  });
}

void EditorTest::SaveAsByKeys(const fs::path& file) {
  ChooseByKeys('f', 'a');
  ExpectDialogShowing("Save As");
  TypeFileName(file);
  person_.Then("Enter", [] { PushKey(SDLK_RETURN); });
  // Only the file's existence is checked, so the name should be one not yet on disk.
  person_.Then("see it saved", [file] { EXPECT_TRUE(fs::exists(file)) << file; });
}

// Draws the pattern at each whole degree from 0 to 359, in the saved picture's size, and returns
// the first that matches in every byte. A single differing byte rules an angle out; -1 means none
// matched, so callers test for 0 or more.
int EditorTest::AngleOf(const image::Image& saved, SliderPositions sliders) {
  for (int angle = 0; angle < 360; ++angle) {
    if (PatternRgb(saved.width, saved.height, angle, sliders) == saved.rgb) return angle;
  }
  return -1;
}

}  // namespace quvo::test
