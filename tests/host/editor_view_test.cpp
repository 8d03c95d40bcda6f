// The editor's view used as a person would, with SDL's mouse and keyboard
// (see editor_person.h), and read from what the screen shows: the zoom by
// the View menu, its keys and Ctrl with the wheel, panning by every means to
// every edge, the scroll bars' arrows and shaft, Compare with its divider
// and Backslash held, keys let go while a menu is open, and the
// checkerboard under transparent pixels.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_finders.h"
#include "editor/editor_ids.h"
#include "editor_person.h"
#include "fixtures.h"
#include "image/image.h"
#include "pictures.h"
#include "sdl_events.h"
#include "view/picture_view.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::ChildrenOf;

// A picture whose every pixel tells where it is: red and green the low
// eight bits of x and y, blue their next four each.
Colour WhereColour(int x, int y) {
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
          static_cast<uint8_t>((x >> 8) | (y >> 8) << 4)};
}

image::Image WherePicture(int width, int height) {
  image::Image p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = WhereColour(x, y);
      p.rgb.insert(p.rgb.end(), {c.r, c.g, c.b});
    }
  }
  return p;
}

// Larger than the view both ways at 100 %.
constexpr int kWide = 1500, kTall = 1100;

// The picture pixel a screen pixel of a WherePicture shows.
POINTL Where(Colour c) { return POINTL{c.r | (c.b & 15) << 8, c.g | (c.b >> 4) << 8}; }

// The part of the status line that tells the zoom.
std::string ZoomShown() {
  for (HWND w : ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT))) {
    const std::string text = pm::TextOf(w);
    if (pm::ClassOf(w) == "#static" && text.ends_with(" %")) return text;
  }
  return "";
}

RECTL ViewRect() { return pm::DesktopRectOf(EditorView()); }

HWND ScrollBar(bool vertical) {
  for (HWND w : ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT))) {
    if (pm::ClassOf(w) == "#scrollbar" &&
        ((WinQueryWindowULong(w, QWL_STYLE) & SBS_VERT) != 0) == vertical)
      return w;
  }
  return NULLHANDLE;
}

class EditorViewing : public EditorTest {
 protected:
  // The picture the editor opens, and the screen at its usual size.
  void Open(const image::Image& picture) {
    picture_ = picture;
    image::WriteImage(input_, picture, image::Format::Png);
    person_.Then("make the screen 1024 x 768",
                 [] { SDL_SetWindowSize(SDL_GetWindowFromID(ScreenWindowId()), 1024, 768); });
  }

  void Keys(const std::string& what, std::function<void()> push, const std::string& zoom) {
    person_.Then(what, std::move(push));
    ExpectZoom(zoom);
  }

  void ExpectZoom(const std::string& zoom) {
    person_.Then("read the zoom " + zoom, [zoom] {
      if (zoom.ends_with(",")) {
        EXPECT_TRUE(ZoomShown().starts_with(zoom)) << ZoomShown();
      } else {
        EXPECT_EQ(ZoomShown(), zoom);
      }
    });
  }

  // The picture pixel the screen shows at a desktop point.
  static POINTL PixelShownAt(POINTL at) { return Where(ShownAt(pm::DrawWindow(HWND_DESKTOP), at)); }

  image::Image picture_;
};

// ---- Zoom ------------------------------------------------------------------

// The keys the View menu names, + and - alone, and the menu's items step the
// zoom, which the status line tells; at 100 % every screen pixel is the
// picture's own, at 200 % each picture pixel is 2 × 2 of them, and zooming
// in stops at 1600 %.
TEST_F(EditorViewing, KeysAndTheViewMenuStepTheZoomWhichTheStatusLineTells) {
  Open(WherePicture(kWide, kTall));
  ExpectZoom("Fit,");
  Keys(
      "Ctrl+1", [] { PushKey(SDLK_1, KMOD_LCTRL); }, "100 %");
  person_.Then("see every pixel of the view the picture's own", [] {
    const pm::Picture screen = pm::DrawWindow(HWND_DESKTOP);
    const RECTL v = ViewRect();
    const POINTL corner = Where(ShownAt(screen, POINTL{v.xLeft, v.yTop - 1}));
    for (LONG y = v.yBottom; y < v.yTop; ++y) {
      for (LONG x = v.xLeft; x < v.xRight; ++x) {
        const POINTL p = Where(ShownAt(screen, POINTL{x, y}));
        ASSERT_EQ(p.x, corner.x + (x - v.xLeft)) << "at " << x << ", " << y;
        ASSERT_EQ(p.y, corner.y + (v.yTop - 1 - y)) << "at " << x << ", " << y;
      }
    }
  });
  Keys(
      "Ctrl+=", [] { PushKey(SDLK_EQUALS, KMOD_LCTRL); }, "200 %");
  person_.Then("see each pixel 2 x 2 screen pixels", [] {
    const pm::Picture screen = pm::DrawWindow(HWND_DESKTOP);
    const RECTL v = ViewRect();
    const POINTL corner = Where(ShownAt(screen, POINTL{v.xLeft, v.yTop - 1}));
    const POINTL inside = Where(ShownAt(screen, POINTL{v.xLeft + 1, v.yTop - 2}));
    const LONG offsetX = inside.x == corner.x ? 0 : 1, offsetY = inside.y == corner.y ? 0 : 1;
    for (LONG y = v.yTop - 1; y >= v.yTop - 200; --y) {
      for (LONG x = v.xLeft; x < v.xLeft + 300; ++x) {
        const POINTL p = Where(ShownAt(screen, POINTL{x, y}));
        ASSERT_EQ(p.x, corner.x + (x - v.xLeft + offsetX) / 2) << "at " << x << ", " << y;
        ASSERT_EQ(p.y, corner.y + (v.yTop - 1 - y + offsetY) / 2) << "at " << x << ", " << y;
      }
    }
  });
  Keys(
      "+",
      [] {
        PushKeyDown(SDLK_EQUALS, "+");
        PushKeyUp(SDLK_EQUALS);
      },
      "300 %");
  Keys(
      "-", [] { PushLetter('-'); }, "200 %");
  Keys(
      "Ctrl+-", [] { PushKey(SDLK_MINUS, KMOD_RCTRL); }, "100 %");
  Keys(
      "Ctrl++", [] { PushKey(SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT); }, "200 %");
  Keys(
      "Ctrl+0", [] { PushKey(SDLK_0, KMOD_LCTRL); }, "Fit,");
  // Fit shows 1500 x 1100 between 50 % and 66.7 % in this window.
  ChooseFromMenu(IDM_VIEW, IDM_ZOOMIN);
  ExpectZoom("66.7 %");
  ChooseFromMenu(IDM_VIEW, IDM_ZOOMOUT);
  ExpectZoom("50 %");
  ChooseFromMenu(IDM_VIEW, IDM_ZOOM100);
  ExpectZoom("100 %");
  ChooseFromMenu(IDM_VIEW, IDM_ZOOMFIT);
  ExpectZoom("Fit,");
  Keys(
      "Ctrl+= twenty times",
      [] {
        for (int i = 0; i < 20; ++i) PushKey(SDLK_EQUALS, KMOD_LCTRL);
      },
      "1600 %");
  Quit();
  RunEditor();
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// Ctrl with the wheel zooms a step a notch, about the pointer: the picture
// pixel under it stays under it, in and out again.
TEST_F(EditorViewing, CtrlAndTheWheelZoomAboutThePointer) {
  Open(WherePicture(kWide, kTall));
  Keys(
      "Ctrl+1", [] { PushKey(SDLK_1, KMOD_LCTRL); }, "100 %");
  auto pointer = std::make_shared<POINTL>();
  auto pixel = std::make_shared<POINTL>();
  person_.Then("put the pointer over the picture", [pointer, pixel] {
    const RECTL v = ViewRect();
    *pointer = POINTL{v.xLeft + (v.xRight - v.xLeft) / 3, v.yBottom + (v.yTop - v.yBottom) / 3};
    *pixel = PixelShownAt(*pointer);
  });
  struct Turn {
    int notches;
    const char* zoom;
  } turns[] = {{1, "200 %"}, {1, "300 %"}, {2, "600 %"}, {-1, "400 %"}, {-3, "100 %"}};
  for (const Turn& t : turns) {
    Keys(
        std::string("Ctrl and the wheel, ") + std::to_string(t.notches),
        [pointer, n = t.notches] { PushWheel(*pointer, n, KMOD_LCTRL); }, t.zoom);
    person_.Then("see the same pixel under the pointer", [pointer, pixel] {
      const POINTL now = PixelShownAt(*pointer);
      EXPECT_EQ(now.x, pixel->x);
      EXPECT_EQ(now.y, pixel->y);
    });
  }
  Quit();
  RunEditor();
}

// ---- Panning ----------------------------------------------------------------

// Each way of moving the picture takes it to each edge and stops there: the
// view's edge shows the picture's first or last column or row, and the
// other direction stays as it was.
TEST_F(EditorViewing, PanningByEachMeansReachesEachEdge) {
  Open(WherePicture(kWide, kTall));
  Keys(
      "Ctrl+1", [] { PushKey(SDLK_1, KMOD_LCTRL); }, "100 %");
  enum class Edge { Left, Right, Top, Bottom };
  const auto middle = [] { return Centre(ViewRect()); };
  // From near one side of the view to near the other, towards `edge`'s
  // far side: the picture follows the pointer.
  const auto across = [](Edge edge) {
    const RECTL v = ViewRect();
    const POINTL c = Centre(v);
    switch (edge) {
      case Edge::Left:
        return std::pair{POINTL{v.xLeft + 10, c.y}, POINTL{v.xRight - 10, c.y}};
      case Edge::Right:
        return std::pair{POINTL{v.xRight - 10, c.y}, POINTL{v.xLeft + 10, c.y}};
      case Edge::Top:
        return std::pair{POINTL{c.x, v.yTop - 10}, POINTL{c.x, v.yBottom + 10}};
      case Edge::Bottom:
        return std::pair{POINTL{c.x, v.yBottom + 10}, POINTL{c.x, v.yTop - 10}};
    }
    return std::pair{c, c};
  };
  struct Means {
    const char* what;
    std::function<void(Edge)> push;
  } means[] = {
      {"the arrow keys",
       [](Edge edge) {
         const SDL_Keycode keys[] = {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN};
         for (int i = 0; i < 40; ++i) PushKey(keys[static_cast<int>(edge)]);
       }},
      {"the wheel, with Shift across",
       [middle](Edge edge) {
         const bool away = edge == Edge::Left || edge == Edge::Top;
         const bool shift = edge == Edge::Left || edge == Edge::Right;
         PushWheel(middle(), away ? 12 : -12, shift ? KMOD_LSHIFT : KMOD_NONE);
       }},
      {"a drag with the middle button",
       [across](Edge edge) {
         const auto [from, to] = across(edge);
         PushMiddleDrag(from, to);
       }},
      {"a drag with Space held",
       [across](Edge edge) {
         const auto [from, to] = across(edge);
         PushKeyDown(SDLK_SPACE, " ");
         PushDrag(from, to);
         PushKeyUp(SDLK_SPACE);
       }},
      {"the scroll bars' thumbs",
       [](Edge edge) {
         const bool vertical = edge == Edge::Top || edge == Edge::Bottom;
         const HWND bar = ScrollBar(vertical);
         const RECTL b = pm::DesktopRectOf(bar);
         const POINTL thumb = Centre(pm::ScrollBarThumbRect(bar));
         const POINTL end = edge == Edge::Left    ? POINTL{b.xLeft, thumb.y}
                            : edge == Edge::Right ? POINTL{b.xRight - 1, thumb.y}
                            : edge == Edge::Top   ? POINTL{thumb.x, b.yTop - 1}
                                                  : POINTL{thumb.x, b.yBottom};
         PushDrag(thumb, end);
       }},
  };
  const char* names[] = {"left", "right", "top", "bottom"};
  auto before = std::make_shared<POINTL>();
  for (const Means& m : means) {
    for (Edge edge : {Edge::Left, Edge::Top, Edge::Right, Edge::Bottom}) {
      const std::string what = std::string(m.what) + " to the " + names[static_cast<int>(edge)];
      person_.Then("before " + what, [before, middle] { *before = PixelShownAt(middle()); });
      person_.Then(what, [push = m.push, edge] { push(edge); });
      person_.Then("after " + what, [edge, before, middle] {
        const RECTL v = ViewRect();
        const POINTL now = PixelShownAt(middle());
        switch (edge) {
          case Edge::Left:
            EXPECT_EQ(PixelShownAt(POINTL{v.xLeft, middle().y}).x, 0);
            break;
          case Edge::Right:
            EXPECT_EQ(PixelShownAt(POINTL{v.xRight - 1, middle().y}).x, kWide - 1);
            break;
          case Edge::Top:
            EXPECT_EQ(PixelShownAt(POINTL{middle().x, v.yTop - 1}).y, 0);
            break;
          case Edge::Bottom:
            EXPECT_EQ(PixelShownAt(POINTL{middle().x, v.yBottom}).y, kTall - 1);
            break;
        }
        if (edge == Edge::Left || edge == Edge::Right) {
          EXPECT_EQ(now.y, before->y) << "it moved down or up too";
        } else {
          EXPECT_EQ(now.x, before->x) << "it moved across too";
        }
      });
    }
  }
  // A drag with the left button alone (not comparing) leaves the picture.
  person_.Then("before a plain drag", [before, middle] { *before = PixelShownAt(middle()); });
  person_.Then("a plain drag", [across] {
    const auto [from, to] = across(Edge::Top);
    PushDrag(from, to);
  });
  person_.Then("see the picture where it was", [before, middle] {
    const POINTL now = PixelShownAt(middle());
    EXPECT_EQ(now.x, before->x);
    EXPECT_EQ(now.y, before->y);
  });
  Quit();
  RunEditor();
}

// The scroll bars' arrows move the picture a line, a press on the shaft
// beside the thumb a page.
TEST_F(EditorViewing, ScrollBarArrowsMoveALineAndTheShaftAPage) {
  Open(WherePicture(3000, kTall));  // room for a page across
  Keys(
      "Ctrl+1", [] { PushKey(SDLK_1, KMOD_LCTRL); }, "100 %");
  person_.Then("go to the top", [] { PushWheel(Centre(ViewRect()), 20); });
  person_.Then("and the left", [] { PushWheel(Centre(ViewRect()), 20, KMOD_LSHIFT); });
  const LONG line = host::PictureView::kLine;
  const auto leftColumn = [] {
    return PixelShownAt(POINTL{ViewRect().xLeft, Centre(ViewRect()).y}).x;
  };
  const auto topRow = [] {
    return PixelShownAt(POINTL{Centre(ViewRect()).x, ViewRect().yTop - 1}).y;
  };
  person_.Then("see the corner", [=] {
    EXPECT_EQ(leftColumn(), 0);
    EXPECT_EQ(topRow(), 0);
  });
  const auto arrowAtEnd = [](HWND bar) {
    const RECTL b = pm::DesktopRectOf(bar);
    return (WinQueryWindowULong(bar, QWL_STYLE) & SBS_VERT) ? POINTL{Centre(b).x, b.yBottom + 4}
                                                            : POINTL{b.xRight - 4, Centre(b).y};
  };
  person_.Then("the right arrow", [=] { PushClick(arrowAtEnd(ScrollBar(false))); });
  person_.Then("see a line across", [=] { EXPECT_EQ(leftColumn(), line); });
  person_.Then("the down arrow, twice", [=] {
    PushClick(arrowAtEnd(ScrollBar(true)));
    PushClick(arrowAtEnd(ScrollBar(true)));
  });
  person_.Then("see two lines down", [=] {
    EXPECT_EQ(topRow(), 2 * line);
    EXPECT_EQ(leftColumn(), line);
  });
  person_.Then("the shaft right of the thumb", [] {
    const HWND bar = ScrollBar(false);
    const RECTL b = pm::DesktopRectOf(bar), thumb = pm::ScrollBarThumbRect(bar);
    PushClick(
        POINTL{(thumb.xRight + b.xRight - host::PictureView::kBarThickness) / 2, Centre(b).y});
  });
  person_.Then("see a page across", [=] {
    const LONG page = ViewRect().xRight - ViewRect().xLeft - line;
    EXPECT_EQ(leftColumn(), line + page);
  });
  Quit();
  RunEditor();
}

// ---- Compare -----------------------------------------------------------------

// After an effect, Compare shows the picture before it left of the divider
// and the current one right of it, at the same place; dragging moves the
// divider; Backslash held shows the picture before whole; ending Compare,
// the current one shows whole. Without a picture before (none yet, or
// undone) Compare is not offered.
TEST_F(EditorViewing, CompareShowsThePictureBeforeBesideTheCurrentOne) {
  constexpr int kW = 400;
  Open(WherePicture(kW, 300));
  const fs::path after = folder_ / "after.png";
  person_.Then("see Compare not offered", [] { EXPECT_TRUE(MenuItemDisabled(IDM_COMPARE)); });
  ApplyEffect();
  SaveAsByKeys(after);
  ChooseFromMenu(IDM_VIEW, IDM_COMPARE);
  // Where the picture's corner is, from a pixel left of the middle (the
  // picture before, which tells where it is).
  auto corner = std::make_shared<POINTL>();  // its top-left pixel, on the desktop
  person_.Then("find the picture", [corner] {
    const POINTL at{Centre(ViewRect()).x - 100, Centre(ViewRect()).y};
    const POINTL p = PixelShownAt(at);
    *corner = POINTL{at.x - p.x, at.y + p.y};
  });
  // Which picture each column of a row of the picture shows: the one
  // before, the current one or neither (the divider).
  const auto expectSplitAt = [this, corner, after](const std::string& what, auto dividerX) {
    person_.Then("see " + what, [corner, after, dividerX] {
      const LONG divider = dividerX();
      const image::Image now = image::ReadImage(after);
      const pm::Picture screen = pm::DrawWindow(HWND_DESKTOP);
      for (int py : {5, 150, 299}) {
        for (int px = 0; px < kW; ++px) {
          const POINTL at{corner->x + px, corner->y - py};
          if (at.x >= divider - 1 && at.x <= divider + 1) continue;
          const Colour expected = at.x < divider ? WhereColour(px, py) : PixelAt(now, px, py);
          ASSERT_EQ(ShownAt(screen, at), expected) << "picture pixel " << px << ", " << py;
        }
      }
    });
  };
  const auto middle = [] {
    const RECTL v = ViewRect();
    return v.xLeft + (v.xRight - v.xLeft + 1) / 2;
  };
  expectSplitAt("the split at the middle", middle);
  person_.Then("drag the divider left", [middle] {
    PushDrag(POINTL{middle(), Centre(ViewRect()).y}, POINTL{middle() - 120, Centre(ViewRect()).y});
  });
  expectSplitAt("the split moved", [middle] { return middle() - 120; });
  person_.Then("hold Backslash", [] { PushKeyDown(SDLK_BACKSLASH, "\\"); });
  expectSplitAt("the picture before whole", [] { return ViewRect().xRight + 2; });
  person_.Then("read the status line",
               [] { EXPECT_TRUE(ZoomShown().starts_with("Before the effect")) << ZoomShown(); });
  person_.Then("let Backslash go", [] { PushKeyUp(SDLK_BACKSLASH); });
  expectSplitAt("the split again", [middle] { return middle() - 120; });
  ChooseFromMenu(IDM_VIEW, IDM_COMPARE);
  expectSplitAt("the current picture whole", [] { return ViewRect().xLeft - 2; });
  ChooseFromMenu(IDM_VIEW, IDM_COMPARE);
  ChooseByKeys('e', 'u');
  person_.Then("see Compare gone with the picture before", [] {
    EXPECT_TRUE(MenuItemDisabled(IDM_COMPARE));
    EXPECT_FALSE(ZoomShown().starts_with("Before")) << ZoomShown();
  });
  Quit();
  person_.Then("answer Don't Save", [] { PushKey(SDLK_n, KMOD_LALT); });
  RunEditor();
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
}

// ---- Keys held ---------------------------------------------------------------

// Ways a held key is let go where the view itself may not hear it: the
// steps from holding it to the view having the keyboard again, each given
// the key and the text it types.
using KeyStep = std::function<void(SDL_Keycode key, const char* text)>;
struct LetGoElsewhere {
  std::string how;
  std::vector<std::pair<std::string, KeyStep>> steps;
};

// Held, something opened that takes the keyboard, let go there, and closed.
LetGoElsewhere LetGoIn(const std::string& what, std::function<void()> open,
                       std::function<bool()> isOpen) {
  return {"in " + what,
          {{"hold it, open " + what,
            [open](SDL_Keycode key, const char* text) {
              PushKeyDown(key, text);
              open();
            }},
           {"let it go in " + what,
            [isOpen, what](SDL_Keycode key, const char*) {
              EXPECT_TRUE(isOpen()) << "no " << what << " open";
              PushKeyUp(key);
            }},
           {"close " + what, [](SDL_Keycode, const char*) { PushKey(SDLK_ESCAPE); }},
           {"see " + what + " closed", [isOpen, what](SDL_Keycode, const char*) {
              EXPECT_FALSE(isOpen()) << what << " still open";
            }}}};
}

// Held, then Ctrl or Alt pressed, and let go with it down.
LetGoElsewhere LetGoWith(const std::string& what, SDL_Keycode modifier, Uint16 mod) {
  return {"with " + what + " held",
          {{"hold it, press " + what + ", let it go",
            [modifier, mod](SDL_Keycode key, const char* text) {
              PushKeyDown(key, text);
              Push(KeyEvent(ScreenWindowId(), SDL_KEYDOWN, modifier, mod));
              Push(KeyEvent(ScreenWindowId(), SDL_KEYUP, key, mod));
              Push(KeyEvent(ScreenWindowId(), SDL_KEYUP, modifier));
            }}}};
}

// Space or Backslash let go while a menu has the keyboard (opened by F10 or
// by Alt alone while the key was held), while Ctrl or Alt is down, or while
// a dialog has the keyboard (File › Open by Ctrl+O) is let go for the view
// too: afterwards a drag with the left button leaves the picture where it
// is, and the current picture shows rather than the one before.
TEST_F(EditorViewing, AKeyLetGoWhereTheViewDoesNotHearItIsLetGoForTheView) {
  Open(WherePicture(kWide, kTall));
  Keys(
      "Ctrl+1", [] { PushKey(SDLK_1, KMOD_LCTRL); }, "100 %");
  ApplyEffect();
  const auto menuOpen = [] { return WinIsWindowVisible(PullDown(IDM_FILE)) != FALSE; };
  const LetGoElsewhere ways[] = {
      LetGoIn(
          "the menu opened by F10", [] { PushKey(SDLK_F10); }, menuOpen),
      LetGoIn(
          "the menu opened by Alt alone",
          [] {
            Push(KeyEvent(ScreenWindowId(), SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
            PushKeyUp(SDLK_LALT);
          },
          menuOpen),
      LetGoWith("Ctrl", SDLK_LCTRL, KMOD_LCTRL),
      LetGoWith("Alt", SDLK_LALT, KMOD_LALT),
      LetGoIn(
          "the Open dialog", [] { PushKey(SDLK_o, KMOD_LCTRL); },
          [] { return WinQueryActiveWindow(HWND_DESKTOP) != EditorFrame(); }),
  };
  const auto middle = [] { return Centre(ViewRect()); };
  auto before = std::make_shared<POINTL>();
  for (const LetGoElsewhere& way : ways) {
    for (auto [key, text] : {std::pair{SDLK_SPACE, " "}, std::pair{SDLK_BACKSLASH, "\\"}}) {
      const std::string name = (key == SDLK_SPACE ? "Space " : "Backslash ") + way.how;
      person_.Then("before " + name, [before, middle] { *before = PixelShownAt(middle()); });
      for (const auto& [what, step] : way.steps)
        person_.Then(what + ": " + name,
                     [step = step, key = key, text = text] { step(key, text); });
      person_.Then("drag the picture after " + name, [middle] {
        const POINTL from = middle();
        PushDrag(from, POINTL{from.x - 150, from.y + 100});
      });
      person_.Then("see the current picture where it was after " + name, [before, middle] {
        const POINTL now = PixelShownAt(middle());
        EXPECT_EQ(now.x, before->x) << "the picture moved, or the one before shows";
        EXPECT_EQ(now.y, before->y) << "the picture moved, or the one before shows";
        EXPECT_FALSE(ZoomShown().starts_with("Before")) << ZoomShown();
      });
    }
  }
  Quit();
  person_.Then("answer Don't Save", [] { PushKey(SDLK_n, KMOD_LALT); });
  RunEditor();
}

// ---- Transparency --------------------------------------------------------------

// A PNG's fully transparent pixels show the grey checkerboard, in squares
// of 8 screen pixels from the picture's corner; its opaque ones their
// colour.
TEST_F(EditorViewing, TransparentPixelsShowTheCheckerboard) {
  image::Image picture;
  picture.width = 200;
  picture.height = 100;
  for (int i = 0; i < 200 * 100; ++i) {
    picture.rgb.insert(picture.rgb.end(), {200, 30, 20});
    picture.alpha.push_back(i % 200 < 100 ? 255 : 0);  // the right half transparent
  }
  Open(picture);
  person_.Then("see the board on the right half", [] {
    const RECTL v = ViewRect();
    const LONG left = v.xLeft + (v.xRight - v.xLeft - 200) / 2;
    const LONG top = v.yTop - (v.yTop - v.yBottom - 100) / 2;  // above the first row
    const pm::Picture screen = pm::DrawWindow(HWND_DESKTOP);
    for (LONG py = 0; py < 100; ++py) {
      for (LONG px = 0; px < 200; ++px) {
        const uint8_t grey = ((px / host::kCheckerSize) ^ (py / host::kCheckerSize)) & 1
                                 ? host::kCheckerDark
                                 : host::kCheckerLight;
        const Colour expected = px < 100 ? Colour{200, 30, 20} : Colour{grey, grey, grey};
        ASSERT_EQ(ShownAt(screen, POINTL{left + px, top - 1 - py}), expected)
            << "picture pixel " << px << ", " << py;
      }
    }
  });
  Quit();
  RunEditor();
}

// ---- The pixel under the pointer ----------------------------------------

// The part of the status line that names the pixel under the pointer.
std::string PixelNamed() {
  for (HWND w : ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT))) {
    const std::string text = pm::TextOf(w);
    if (pm::ClassOf(w) == "#static" && text.starts_with("x ")) return text;
  }
  return "";
}

// The status line names the pixel the screen shows under the pointer, and
// its colour, as the pointer moves, as the view scrolls and zooms under it,
// and nothing once the pointer is off the picture.
TEST_F(EditorViewing, TheStatusLineNamesThePixelUnderThePointer) {
  Open(WherePicture(kWide, kTall));
  const auto expectNamed = [this](const std::string& what, std::function<POINTL()> at) {
    person_.Then("read the pixel named " + what, [at] {
      const POINTL shown = PixelShownAt(at());
      const Colour c = WhereColour(shown.x, shown.y);
      EXPECT_EQ(PixelNamed(), "x " + std::to_string(shown.x) + ", y " + std::to_string(shown.y) +
                                  "  ·  R " + std::to_string(c.r) + " G " + std::to_string(c.g) +
                                  " B " + std::to_string(c.b));
    });
  };
  // A point a little off the view's middle, where the picture shows at
  // every zoom.
  const auto inView = [] {
    const RECTL v = ViewRect();
    return POINTL{(v.xLeft + v.xRight) / 2 + 37, (v.yBottom + v.yTop) / 2 - 21};
  };
  // (At Fit the screen shows averages, which name no one pixel: the view's
  // own tests hold the pixel named while shrunk.)
  Keys(
      "Ctrl+1", [] { PushKey(SDLK_1, KMOD_LCTRL); }, "100 %");
  person_.Then("point into the picture", [inView] { PushMotion(inView(), false); });
  expectNamed("at 100 %", inView);
  person_.Then("move the pointer", [inView] {
    PushMotion({inView().x + 5, inView().y + 3}, false);
  });
  expectNamed("where it moved", [inView] { return POINTL{inView().x + 5, inView().y + 3}; });
  person_.Then("Right, Down", [] {
    PushKey(SDLK_RIGHT);
    PushKey(SDLK_DOWN);
  });
  expectNamed("scrolled", [inView] { return POINTL{inView().x + 5, inView().y + 3}; });
  Keys(
      "+ +",
      [] {
        for (int i = 0; i < 2; ++i) {
          PushKeyDown(SDLK_EQUALS, "+");
          PushKeyUp(SDLK_EQUALS);
        }
      },
      "300 %");
  expectNamed("at 300 %", [inView] { return POINTL{inView().x + 5, inView().y + 3}; });
  person_.Then("point at the status line", [] {
    const RECTL v = ViewRect();
    PushMotion({v.xLeft + 10, 8}, false);
  });
  person_.Then("see nothing named", [] { EXPECT_EQ(PixelNamed(), ""); });
  // Off the window altogether, straight from the picture: no motion comes.
  person_.Then("point into the picture again", [inView] { PushMotion(inView(), false); });
  person_.Then("see a pixel named", [] { EXPECT_NE(PixelNamed(), ""); });
  person_.Then("leave the window", [] {
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.windowID = ScreenWindowId();
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    Push(leave);
  });
  person_.Then("see nothing named once gone", [] { EXPECT_EQ(PixelNamed(), ""); });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
}

}  // namespace
}  // namespace quvo::test
