// Drawing windows into pictures: placement with y upward, clipping, hiding,
// stacking, surfaces, text, and the look of each kind of control.
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "pictures.h"
#include "png_writer.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using namespace quvo::test;

// A class of no kind of its own: its windows show only the background.
constexpr PCSZ kBackgroundOnly = "test.draw.background";

// The left and bottom edges belong to the rectangle, the right and top ones do not: {0, 0, 5, 4}
// holds x 0 to 4 and y 0 to 3, which is 20 pixels.
bool Inside(const RECTL& r, LONG x, LONG y) {
  return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}

// The pixels a test looks for, and where they lie (y upward).
struct Marks {
  LONG count = 0;
  // The bounds start inside out so that the first pixel added sets all four sides. While count is
  // 0 they are no rectangle, and a width taken from them would overflow.
  RECTL bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  // Right and top are kept one past the pixel, as in the rectangles the tests compare with. Pixel
  // (3, 4) alone gives {3, 4, 4, 5}, so xRight - xLeft is the width without a correction.
  void Add(LONG x, LONG y) {
    ++count;
    bounds.xLeft = std::min(bounds.xLeft, x);
    bounds.yBottom = std::min(bounds.yBottom, y);
    bounds.xRight = std::max(bounds.xRight, x + 1);
    bounds.yTop = std::max(bounds.yTop, y + 1);
  }
};

// Pixels unlike `background`, inside `area` or outside it.
Marks InkOf(const pm::Picture& p, Rgb background, const RECTL& area, bool outside = false) {
  Marks marks;
  // Comparing Inside() with `outside` picks the side: with false the pixels in the area count,
  // with true those beyond it.
  for (LONG y = 0; y < p.height; ++y)
    for (LONG x = 0; x < p.width; ++x)
      if (Inside(area, x, y) != outside && DrawnAt(p, x, y) != background) marks.Add(x, y);
  return marks;
}

RECTL Whole(const pm::Picture& p) { return RECTL{0, 0, p.width, p.height}; }

// Pixels where two pictures of one size differ.
Marks Diff(const pm::Picture& a, const pm::Picture& b) {
  Marks marks;
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // Pictures of unlike sizes have already failed the test above. The empty result keeps the loop
  // from reading past the smaller one.
  if (a.width != b.width || a.height != b.height) return marks;
  for (LONG y = 0; y < a.height; ++y)
    for (LONG x = 0; x < a.width; ++x)
      if (DrawnAt(a, x, y) != DrawnAt(b, x, y)) marks.Add(x, y);
  return marks;
}

// Takes the same margin off all four sides: {10, 8, 70, 32} shrunk by 2 is {12, 10, 68, 30}. The
// button test uses it to leave out the bevel.
RECTL Shrink(const RECTL& r, LONG by) {
  return RECTL{r.xLeft + by, r.yBottom + by, r.xRight - by, r.yTop - by};
}

// Shared edges count as within. The inside-out bounds of an empty Marks pass as well, so a test
// that must see something drawn has to check the count too.
bool Within(const RECTL& inner, const RECTL& outer) {
  return inner.xLeft >= outer.xLeft && inner.yBottom >= outer.yBottom &&
         inner.xRight <= outer.xRight && inner.yTop <= outer.yTop;
}

// The sum of the three channels, from 0 for black to 765 for white. It ranks colours without
// regard to hue.
int Brightness(Rgb c) { return c[0] + c[1] + c[2]; }

// Gives the tests windows to draw and clears them away afterwards. Tests build a small tree with
// the helpers below, draw it with pm::DrawWindow, and compare the pixels with the background or
// with a second picture. Colours are sampled from pictures rather than written down, so a test
// states where something is drawn and what it must differ from.
class Drawing : public ::testing::Test {
 protected:
  // Runs once for each suite. TextDrawing inherits it, so a process that runs both suites
  // registers the class twice, and the second call has to succeed as well.
  static void SetUpTestSuite() {
    ASSERT_TRUE(WinRegisterClass(Anchor(), kBackgroundOnly, WinDefWindowProc, 0, 0));
  }

  // The focus is taken away before the windows go, and the messages this leaves are dispatched
  // last, so that the next test starts with none of them. The result of WinDestroyWindow is not
  // checked, because a test may have destroyed one of its windows itself.
  void TearDown() override {
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
    for (HWND hwnd : made_) WinDestroyWindow(hwnd);
    Drain();
  }

  // The parent is also the owner, and HWND_TOP puts the new window in front of its siblings, so
  // windows made later cover earlier ones. Ids count up from 101. A failed creation is recorded as
  // a test failure, but the null handle is still returned.
  HWND Make(HWND parent, PCSZ cls, const char* text, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
            void* data = nullptr) {
    HWND hwnd = WinCreateWindow(parent, cls, text, style, x, y, cx, cy, parent, HWND_TOP, ++nextId_,
                                data, nullptr);
    EXPECT_NE(hwnd, NULLHANDLE) << cls;
    // Windows inside another one are not listed, since destroying a window takes its children with
    // it.
    if (parent == HWND_DESKTOP) made_.push_back(hwnd);
    return hwnd;
  }

  // A window on the desktop showing only the background.
  HWND Root(LONG cx, LONG cy) {
    return Make(HWND_DESKTOP, kBackgroundOnly, "", WS_VISIBLE, 0, 0, cx, cy);
  }

  // The same inside another window.
  HWND BackgroundChild(HWND parent, LONG x, LONG y, LONG cx, LONG cy, ULONG style = WS_VISIBLE) {
    return Make(parent, kBackgroundOnly, "", style, x, y, cx, cy);
  }

  // A static that fills its whole rectangle with one colour, so the number of its pixels that show
  // is the area left after clipping and covering.
  HWND Block(HWND parent, LONG x, LONG y, LONG cx, LONG cy, ULONG style = WS_VISIBLE) {
    return Make(parent, WC_STATIC, "", style | SS_FGNDRECT, x, y, cx, cy);
  }

  // The control data lives on this function's stack, so the frame has to take what it needs from
  // it while it is being created.
  HWND Frame(ULONG flags, const char* title, LONG cx, LONG cy) {
    FRAMECDATA data{sizeof(FRAMECDATA), flags, 0, 0};
    return Make(HWND_DESKTOP, WC_FRAME, title, WS_VISIBLE, 0, 0, cx, cy, &data);
  }

  // The increments are the number of places the arm can stand: with 11 it goes from position 0 to
  // 10. As in Frame, the data is gone once the window is made.
  HWND Slider(HWND parent, ULONG style, USHORT increments, LONG x, LONG y, LONG cx, LONG cy) {
    SLDCDATA data{sizeof(SLDCDATA), increments, 0, 0, 0};
    return Make(parent, WC_SLIDER, nullptr, WS_VISIBLE | style, x, y, cx, cy, &data);
  }

  // Draws `text` alone in a static filling a window of its own.
  pm::Picture TextPicture(const char* text, ULONG style = DT_LEFT | DT_TOP, LONG cx = 120,
                          LONG cy = 30) {
    // Each call makes a new window that stays until TearDown. The static covers its root
    // completely, and two calls with the same cx and cy give pictures that Diff can compare.
    HWND root = Root(cx, cy);
    Make(root, WC_STATIC, text, WS_VISIBLE | SS_TEXT | style, 0, 0, cx, cy);
    return pm::DrawWindow(root);
  }

  // Draws an empty window and takes its corner pixel, so the tests need not know which colour the
  // window system fills with.
  Rgb Background() {
    HWND root = Root(2, 2);
    return DrawnAt(pm::DrawWindow(root), 0, 0);
  }

  void Drain() { quvo::test::DispatchWaiting(Anchor()); }

  // Desktop windows in the order they were made, for TearDown to destroy.
  std::vector<HWND> made_;
  ULONG nextId_ = 100;
};

// Tests that look at text need the font the window system draws with.
class TextDrawing : public Drawing {
 protected:
  // Finds the font file by these rules: PM_FONT_FILE if it is set and not empty, else
  // DejaVuSans.ttf; a name without a slash is looked for in the DejaVu folder, and a path is taken
  // as it is. If there is no such file the test is skipped rather than failed.
  void SetUp() override {
    const char* chosen = std::getenv("PM_FONT_FILE");
    std::string path = chosen && *chosen ? chosen : "DejaVuSans.ttf";
    if (path.find('/') == std::string::npos) path = "/usr/share/fonts/truetype/dejavu/" + path;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no font at " << path;
  }
};

// The place on the desktop, 37 and 11 here, must not show in the picture: neither as an offset nor
// as a larger size. The same holds for a child drawn by itself, which is 7 by 5 wherever it stands
// in its parent.
TEST_F(Drawing, PictureHasTheWindowsSizeWhereverItStands) {
  HWND root = Make(HWND_DESKTOP, kBackgroundOnly, "", WS_VISIBLE, 37, 11, 50, 30);
  HWND child = BackgroundChild(root, 3, 4, 7, 5);
  const pm::Picture picture = pm::DrawWindow(root);
  EXPECT_EQ(picture.width, 50);
  EXPECT_EQ(picture.height, 30);
  EXPECT_EQ(picture.rgb.size(), 50u * 30u * 3u);
  const pm::Picture small = pm::DrawWindow(child);
  EXPECT_EQ(small.width, 7);
  EXPECT_EQ(small.height, 5);
  EXPECT_EQ(small.rgb.size(), 7u * 5u * 3u);

  // A null handle and the handle of a destroyed window both have to give an empty picture instead
  // of a crash or old pixels.
  HWND gone = Root(10, 10);
  ASSERT_TRUE(WinDestroyWindow(gone));
  for (HWND invalid : {NULLHANDLE, gone}) {
    const pm::Picture none = pm::DrawWindow(invalid);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_TRUE(none.rgb.empty());
  }
}

// Two blocks of different sizes in opposite corners show a picture that is mirrored or upside
// down, which a block in the middle could hide.
TEST_F(Drawing, ChildrenStandWithYUpward) {
  const Rgb background = Background();
  HWND root = Root(40, 30);
  const RECTL lowerLeft{0, 0, 5, 4}, upperRight{32, 25, 40, 30};
  Block(root, 0, 0, 5, 4);
  Block(root, 32, 25, 8, 5);
  const pm::Picture picture = pm::DrawWindow(root);
  const Rgb block = DrawnAt(picture, 0, 0);
  ASSERT_NE(block, background);
  // The first stored row is the top: the lower-left block is in the last rows.
  EXPECT_EQ((Rgb{picture.rgb[0], picture.rgb[1], picture.rgb[2]}), background);
  // Byte offset of the last stored row: 29 rows of 40 pixels with 3 bytes each come before it,
  // 3480 bytes in all. It holds y 0, where the lower-left block is.
  const size_t lastRow = static_cast<size_t>(29) * 40 * 3;
  EXPECT_EQ((Rgb{picture.rgb[lastRow], picture.rgb[lastRow + 1], picture.rgb[lastRow + 2]}), block);
  // The whole picture is checked, so a block that is one pixel too large fails too. ASSERT stops
  // at the first wrong pixel instead of listing up to 1200 of them.
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 40; ++x)
      ASSERT_EQ(DrawnAt(picture, x, y),
                Inside(lowerLeft, x, y) || Inside(upperRight, x, y) ? block : background)
          << x << "," << y;
}

TEST_F(Drawing, HiddenWindowsAndTheirChildrenAreNotDrawn) {
  const Rgb background = Background();
  HWND root = Root(40, 30);
  // A style of 0 lacks WS_VISIBLE, so the box is made hidden, and so is the 5 by 5 block below.
  HWND hiddenBox = BackgroundChild(root, 10, 10, 20, 10, 0);
  Block(hiddenBox, 0, 0, 20, 10);  // visible itself, inside a hidden parent
  Block(root, 0, 0, 5, 5, 0);
  EXPECT_EQ(InkOf(pm::DrawWindow(root), background, RECTL{0, 0, 40, 30}).count, 0);

  ASSERT_TRUE(WinShowWindow(hiddenBox, TRUE));
  const Marks shown = InkOf(pm::DrawWindow(root), background, RECTL{0, 0, 40, 30});
  // 200 is the 20 by 10 block inside the box that now shows. The other block is still hidden; with
  // it the count would be 225.
  EXPECT_EQ(shown.count, 200);
  EXPECT_EQ((std::array{shown.bounds.xLeft, shown.bounds.yBottom, shown.bounds.xRight,
                        shown.bounds.yTop}),
            (std::array<LONG, 4>{10, 10, 30, 20}));

  // Asked for by itself, a hidden window is drawn with its showing children,
  // as it is about to look.
  ASSERT_TRUE(WinShowWindow(hiddenBox, FALSE));
  EXPECT_EQ(InkOf(pm::DrawWindow(hiddenBox), background, RECTL{0, 0, 20, 10}).count, 200);
}

TEST_F(Drawing, ChildrenAreClippedToEveryAncestor) {
  const Rgb background = Background();
  HWND root = Root(40, 40);
  HWND outer = BackgroundChild(root, 10, 10, 10, 10);
  // Sticks out of `outer` on every side.
  Block(outer, -5, 5, 30, 30);
  Marks marks = InkOf(pm::DrawWindow(root), background, Whole(pm::DrawWindow(root)));
  // The block covers x 5 to 35 and y 15 to 45 of the root, while `outer` covers 10 to 20 both
  // ways. What is left is x 10 to 20 and y 15 to 20, 50 pixels.
  EXPECT_EQ(marks.count, 10 * 5);
  EXPECT_TRUE(Within(marks.bounds, RECTL{10, 15, 20, 20}));

  // Two levels down: inside `inner`, which itself sticks out of `outer`.
  HWND other = Root(40, 40);
  HWND outer2 = BackgroundChild(other, 10, 10, 10, 10);
  HWND inner = BackgroundChild(outer2, 5, -5, 20, 10);
  Block(inner, 0, 0, 20, 10);
  marks = InkOf(pm::DrawWindow(other), background, RECTL{0, 0, 40, 40});
  // In the root `inner` and its block span x 15 to 35 and y 5 to 15. Clipped to `outer2`, at 10 to
  // 20 both ways, that leaves x 15 to 20 and y 10 to 15. Clipping to the direct parent alone would
  // show all 200 pixels.
  EXPECT_EQ(marks.count, 5 * 5);
  EXPECT_TRUE(Within(marks.bounds, RECTL{15, 10, 20, 15}));
}

TEST_F(Drawing, FrontWindowsCoverTheOnesBehind) {
  const Rgb background = Background();
  HWND root = Root(30, 20);
  HWND block = Block(root, 0, 0, 20, 20);
  BackgroundChild(root, 10, 0, 20, 20);  // made later, on top
  Marks marks = InkOf(pm::DrawWindow(root), background, RECTL{0, 0, 30, 20});
  // The later window starts at x 10, so the left half of the 20 by 20 block remains: 200 pixels.
  EXPECT_EQ(marks.count, 10 * 20);
  EXPECT_TRUE(Within(marks.bounds, RECTL{0, 0, 10, 20}));

  // With SWP_ZORDER as the sole flag the four zeros are ignored: the block keeps its place and
  // size and just comes to the front, where all 400 pixels show.
  ASSERT_TRUE(WinSetWindowPos(block, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
  marks = InkOf(pm::DrawWindow(root), background, RECTL{0, 0, 30, 20});
  EXPECT_EQ(marks.count, 20 * 20);
}

TEST_F(Drawing, SurfaceRowsComeOutBottomRowLastAndInRgbOrder) {
  HWND root = Root(3, 2);
  ASSERT_TRUE(pm::CreateSurface(root));
  // Surface pixel (x, y) holds blue 10x+1, green 20y+2, red 30+x+3y.
  for (LONG y = 0; y < 2; ++y) {
    const std::span<uint8_t> row = pm::SurfaceRow(root, y);
    // Three pixels of three bytes: the span covers the pixels of a row and no padding after them.
    ASSERT_EQ(row.size(), 9u);
    for (LONG x = 0; x < 3; ++x) {
      row[x * 3] = static_cast<uint8_t>(10 * x + 1);
      row[x * 3 + 1] = static_cast<uint8_t>(20 * y + 2);
      row[x * 3 + 2] = static_cast<uint8_t>(30 + x + 3 * y);
    }
  }
  // Surface pixel (0, 1) holds blue 1, green 22 and red 33, so the picture begins with 33, 22, 1.
  // Swapped rows would begin with 30, and swapped channels with 1.
  const pm::Picture picture = pm::DrawWindow(root);
  // Top row first: surface row 1, then row 0; red, green, blue.
  const std::vector<uint8_t> expected{33, 22, 1, 34, 22, 11, 35, 22, 21,
                                      30, 2,  1, 31, 2,  11, 32, 2,  21};
  EXPECT_EQ(picture.rgb, expected);
}

TEST_F(Drawing, SurfacesStandInTheirParentUnderTheirChildren) {
  const Rgb background = Background();
  HWND root = Root(20, 20);
  HWND client = BackgroundChild(root, 4, 6, 10, 8);
  ASSERT_TRUE(pm::CreateSurface(client));
  // Blue carries x and green carries y, so every surface pixel has a colour of its own and a shift
  // by a single pixel shows up below.
  for (LONG y = 0; y < 8; ++y) {
    const std::span<uint8_t> row = pm::SurfaceRow(client, y);
    for (LONG x = 0; x < 10; ++x) {
      row[x * 3] = static_cast<uint8_t>(x);            // blue
      row[x * 3 + 1] = static_cast<uint8_t>(y);        // green
      row[x * 3 + 2] = static_cast<uint8_t>(200 + y);  // red
    }
  }
  Block(client, 8, 0, 2, 2);
  const pm::Picture picture = pm::DrawWindow(root);
  // The client stands at (4, 6), so root pixel (13, 6) is client pixel (9, 0), within the block.
  // The surface under it holds red 200, green 0 and blue 9, the colour the next check rules out.
  const Rgb block = DrawnAt(picture, 4 + 9, 6);
  ASSERT_NE(block, (Rgb{200, 0, 9})) << "the block covers the surface's corner";
  for (LONG y = 0; y < 20; ++y) {
    for (LONG x = 0; x < 20; ++x) {
      // Root coordinates turned into client ones. They are negative left of the client or below
      // it, which Inside() rejects, leaving the background as the expected colour.
      const LONG sx = x - 4, sy = y - 6;
      Rgb expected = background;
      // The block is asked about first because it lies on the surface, and its pixels are inside
      // both rectangles.
      if (Inside(RECTL{8, 0, 10, 2}, sx, sy))
        expected = block;
      else if (Inside(RECTL{0, 0, 10, 8}, sx, sy))
        expected =
            Rgb{static_cast<uint8_t>(200 + sy), static_cast<uint8_t>(sy), static_cast<uint8_t>(sx)};
      ASSERT_EQ(DrawnAt(picture, x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(Drawing, BareFrameDrawsOnlyItsChildren) {
  // A frame without border or title over a surface: the surface shows
  // through everywhere but where the frame's child is.
  HWND root = Root(12, 12);
  ASSERT_TRUE(pm::CreateSurface(root));
  for (LONG y = 0; y < 12; ++y) {
    const std::span<uint8_t> row = pm::SurfaceRow(root, y);
    // Values go from 0 to 112, so nothing wraps, and neighbouring pixels and rows differ. A frame
    // that filled its body with one colour could not go unnoticed.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(7 * y + i);
  }
  const pm::Picture before = pm::DrawWindow(root);
  FRAMECDATA data{sizeof(FRAMECDATA), 0, 0, 0};
  HWND frame = Make(root, WC_FRAME, "title", WS_VISIBLE, 2, 2, 8, 8, &data);
  Block(frame, 0, 0, 3, 3);
  const Marks changed = Diff(before, pm::DrawWindow(root));
  // The 3 by 3 block is all that may change. It stands at the frame's origin, which is (2, 2) in
  // the root, so the changes end at 5 both ways. A drawn title or border would add to the 9
  // pixels.
  EXPECT_EQ(changed.count, 9);
  EXPECT_TRUE(Within(changed.bounds, RECTL{2, 2, 5, 5}));
}

TEST_F(Drawing, StaticOutlinesAndRectangles) {
  const Rgb background = Background();
  HWND root = Root(30, 20);
  Make(root, WC_STATIC, "", WS_VISIBLE | SS_FGNDFRAME, 2, 3, 10, 8);
  Make(root, WC_STATIC, "", WS_VISIBLE | SS_FGNDRECT, 15, 3, 10, 8);
  const pm::Picture picture = pm::DrawWindow(root);
  const Rgb dark = DrawnAt(picture, 15, 3);
  ASSERT_NE(dark, background);
  for (LONG y = 0; y < 20; ++y) {
    for (LONG x = 0; x < 30; ++x) {
      const bool inFrame = Inside(RECTL{2, 3, 12, 11}, x, y);
      // The outline is one pixel thick: the 10 by 8 rectangle without the 8 by 6 one inside it, 32
      // pixels. Its inside has to stay background, and its colour has to be that of the filled
      // rectangle.
      const bool onOutline = inFrame && !Inside(RECTL{3, 4, 11, 10}, x, y);
      const bool inRect = Inside(RECTL{15, 3, 25, 11}, x, y);
      ASSERT_EQ(DrawnAt(picture, x, y), onOutline || inRect ? dark : background) << x << "," << y;
    }
  }
}

TEST_F(TextDrawing, TextStaysInsideItsControl) {
  const Rgb background = Background();
  struct Case {
    const char* text;
    ULONG style;
    RECTL box;
  };
  // One text that fits, then three that are too wide or too tall for their boxes, each with
  // another alignment, so that the overflow would leave on different sides.
  const Case cases[] = {
      {"Hello, world", DT_LEFT | DT_TOP, {10, 10, 90, 30}},
      {"A long line that cannot fit at all", DT_LEFT | DT_TOP, {10, 10, 40, 22}},
      {"A long line that cannot fit at all", DT_CENTER | DT_VCENTER, {10, 10, 40, 16}},
      {"Right and low, with descenders: gjpqy", DT_RIGHT | DT_BOTTOM, {50, 20, 90, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HWND root = Root(100, 40);
    Make(root, WC_STATIC, c.text, WS_VISIBLE | SS_TEXT | c.style, c.box.xLeft, c.box.yBottom,
         c.box.xRight - c.box.xLeft, c.box.yTop - c.box.yBottom);
    const pm::Picture picture = pm::DrawWindow(root);
    // Both counts are needed: a text that is not drawn at all would pass the second check, and one
    // that spills out would pass the first.
    EXPECT_GT(InkOf(picture, background, c.box).count, 20);
    EXPECT_EQ(InkOf(picture, background, c.box, true).count, 0);
  }
}

TEST_F(TextDrawing, TextFollowsItsAlignment) {
  const Rgb background = Background();
  constexpr LONG kWidth = 120, kHeight = 40;
  struct Horizontal {
    ULONG flag;
    const char* name;
  } horizontals[] = {{DT_LEFT, "left"}, {DT_CENTER, "centre"}, {DT_RIGHT, "right"}};
  struct Vertical {
    ULONG flag;
    const char* name;
  } verticals[] = {{DT_TOP, "top"}, {DT_VCENTER, "middle"}, {DT_BOTTOM, "bottom"}};
  for (const Horizontal& h : horizontals) {
    for (const Vertical& v : verticals) {
      SCOPED_TRACE(std::string(h.name) + " " + v.name);
      const pm::Picture picture = TextPicture("Mid", h.flag | v.flag, kWidth, kHeight);
      const Marks ink = InkOf(picture, background, Whole(picture));
      ASSERT_GT(ink.count, 0);
      // From here on these are the empty margins around the ink, not coordinates: `right` and
      // `top` are measured from the far edges of the picture.
      const LONG left = ink.bounds.xLeft, right = kWidth - ink.bounds.xRight;
      const LONG bottom = ink.bounds.yBottom, top = kHeight - ink.bounds.yTop;
      if (h.flag == DT_LEFT) {
        EXPECT_LE(left, 2);
      }
      if (h.flag == DT_RIGHT) {
        EXPECT_LE(right, 2);
      }
      if (h.flag == DT_CENTER) {
        EXPECT_LE(std::abs(left - right), 2);
      }
      // The margin opposite the aligned side must be more than half the width, 60 pixels. Without
      // this a text stretched across the whole static would count as aligned left and right at
      // once.
      if (h.flag != DT_CENTER) {
        EXPECT_GT(std::max(left, right), kWidth / 2);
      }
      // "Mid" has no descender: at the bottom the font's descent stays clear.
      if (v.flag == DT_TOP) {
        EXPECT_LE(top, 3);
      }
      if (v.flag == DT_BOTTOM) {
        EXPECT_LE(bottom, 5);
      }
      if (v.flag == DT_VCENTER) {
        EXPECT_LE(std::abs(top - bottom), 4);
      }
      // The same idea for the height, with a lower limit of 13 pixels because the letters take up
      // much more of the 40 rows than of the 120 columns.
      if (v.flag != DT_VCENTER) {
        EXPECT_GT(std::max(top, bottom), kHeight / 3);
      }
    }
  }
}

TEST_F(TextDrawing, MnemonicMarkIsNotDrawnButItsLetterIsUnderlined) {
  const Rgb background = Background();
  const pm::Picture unmarked = TextPicture("Apply");
  const Marks letterA = InkOf(TextPicture("A"), background, RECTL{0, 0, 120, 30});
  ASSERT_GT(letterA.count, 0);

  // The mark must take no room. If the tilde were drawn or left a gap, the letters would move and
  // the difference would be many rows high; so one row of difference proves that the underline is
  // all that changed.
  const Marks first = Diff(unmarked, TextPicture("~Apply"));
  ASSERT_GT(first.count, 3);
  EXPECT_EQ(first.bounds.yTop - first.bounds.yBottom, 1) << "one underline row";
  // yTop is one past the underline's row, so a strict comparison leaves at least one clear row
  // between the line and the letter. With the line in row 10, the letter has to start at row 12 or
  // above.
  EXPECT_LT(first.bounds.yTop, letterA.bounds.yBottom) << "below the letter";
  EXPECT_GE(first.bounds.xLeft, letterA.bounds.xLeft - 1);
  EXPECT_LE(first.bounds.xRight, letterA.bounds.xRight + 1);

  const Marks second = Diff(unmarked, TextPicture("A~pply"));
  ASSERT_GT(second.count, 0);
  // The underline lies at the same height for both letters, although the p, unlike the A, has a
  // descender.
  EXPECT_EQ(second.bounds.yBottom, first.bounds.yBottom);
  EXPECT_EQ(second.bounds.yTop - second.bounds.yBottom, 1);
  EXPECT_GE(second.bounds.xLeft, letterA.bounds.xRight - 1) << "under the p, after the A";

  // Only the first mark underlines; "~~" shows a tilde and marks nothing.
  EXPECT_EQ(Diff(TextPicture("~Apply"), TextPicture("~Ap~ply")).count, 0);
  const Marks tilde = InkOf(TextPicture("a~~b"), background, RECTL{0, 0, 120, 30});
  const Marks without = InkOf(TextPicture("ab"), background, RECTL{0, 0, 120, 30});
  // The doubled mark has to widen the text by a whole character. The unchanged lower edge then
  // shows that the b got no underline.
  EXPECT_GT(tilde.bounds.xRight, without.bounds.xRight + 3);
  EXPECT_EQ(tilde.bounds.yBottom, without.bounds.yBottom) << "no underline";
}

TEST_F(TextDrawing, Utf8TextIsDrawnAsCharacters) {
  const Rgb background = Background();
  const RECTL all{0, 0, 120, 30};
  const Marks e = InkOf(TextPicture("e"), background, all);
  const Marks acute = InkOf(TextPicture("\xC3\xA9"), background, all);  // U+00E9
  ASSERT_GT(e.count, 0);
  // One glyph as wide as its base letter, not two Latin-1 ones.
  EXPECT_LE(
      std::abs((acute.bounds.xRight - acute.bounds.xLeft) - (e.bounds.xRight - e.bounds.xLeft)), 1);
  EXPECT_GT(acute.bounds.yTop, e.bounds.yTop) << "with its accent above";
  EXPECT_EQ(acute.bounds.yBottom, e.bounds.yBottom);
  // A stray byte shows as one replacement glyph; the text goes on after it.
  const Marks stray = InkOf(TextPicture("\xFF"
                                        "e"),
                            background, all);
  // If the stray byte were dropped, the ink would be as wide as the e alone; if it ended the text,
  // the e would be missing. The extra width stands for a glyph with the e still behind it.
  EXPECT_GT(stray.bounds.xRight - stray.bounds.xLeft, e.bounds.xRight - e.bounds.xLeft + 4);
}

// Characters DejaVu lacks (a Chinese file name) are drawn from a font that
// has them, found through fontconfig; the system font's missing-glyph box
// would draw every one of them alike.
TEST_F(TextDrawing, CharactersTheSystemFontLacksAreDrawnFromAnInstalledFontThatHasThem) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"))
    GTEST_SKIP() << "fonts-droid-fallback is not installed";
  const Rgb background = Background();
  const RECTL all{0, 0, 120, 30};
  const pm::Picture middle = TextPicture("\xE4\xB8\xAD");   // U+4E2D
  const pm::Picture country = TextPicture("\xE5\x9B\xBD");  // U+56FD
  const pm::Picture kana = TextPicture("\xE3\x81\x82");     // U+3042
  const pm::Picture box = TextPicture("\xEE\x80\x80");      // U+E000: no font has it
  // Ink alone would not tell a character from the missing-glyph box, so each picture is also
  // compared with the box itself.
  for (const pm::Picture* p : {&middle, &country, &kana}) {
    EXPECT_GT(InkOf(*p, background, all).count, 20);
    EXPECT_GT(Diff(*p, box).count, 10) << "not the missing-glyph box";
  }
  // A substitute font that drew one and the same sign for everything would pass the loop above; it
  // fails here.
  EXPECT_GT(Diff(middle, country).count, 10);
  EXPECT_GT(Diff(middle, kana).count, 10);
  // Set on the system font's baseline, beside its own letters.
  const Marks latin = InkOf(TextPicture("H"), background, all);
  const Marks han = InkOf(middle, background, all);
  EXPECT_LE(std::abs(han.bounds.yBottom - latin.bounds.yBottom), 3);
}

TEST_F(TextDrawing, NewlinesStartLinesBelowAndControlCharactersDoNotShow) {
  const Rgb background = Background();
  const pm::Picture two = TextPicture("One\nTwo", DT_LEFT | DT_TOP, 120, 40);
  const pm::Picture first = TextPicture("One", DT_LEFT | DT_TOP, 120, 40);
  const pm::Picture second = TextPicture("Two", DT_LEFT | DT_TOP, 120, 40);
  const Marks both = InkOf(two, background, RECTL{0, 0, 120, 40});
  const Marks alone = InkOf(second, background, RECTL{0, 0, 120, 40});
  ASSERT_GT(alone.count, 0);
  // The second line is "Two" as drawn alone, one line lower.
  const LONG drop = alone.bounds.yBottom - both.bounds.yBottom;
  // Neither word has a descender and "Two" is the lowest ink in both pictures, so the difference
  // of their lower edges is the height of one line.
  EXPECT_GE(drop, 12);
  EXPECT_LE(drop, 18);
  // Starts at `drop` so that y - drop stays within the picture. Just the ink of "Two" is compared,
  // because where it has background the first line may have ink of its own.
  for (LONG y = drop; y < 40; ++y)
    for (LONG x = 0; x < 120; ++x)
      if (DrawnAt(second, x, y) != background) {
        ASSERT_EQ(DrawnAt(two, x, y - drop), DrawnAt(second, x, y)) << x << "," << y;
      }
  // The first line is as it is alone.
  for (LONG y = 40 - drop; y < 40; ++y)
    for (LONG x = 0; x < 120; ++x)
      ASSERT_EQ(DrawnAt(two, x, y), DrawnAt(first, x, y)) << x << "," << y;

  // A carriage return and a tab have to vanish without leaving a gap or a box, so the b stands as
  // close to the a as without them.
  EXPECT_EQ(Diff(TextPicture("ab"), TextPicture("a\r\tb")).count, 0);
}

// DT_WORDBREAK: a text wider than its static is cut after its last whole
// word that fits, never inside a word; one that fits, or a single word too
// long, draws as it would without it.
// A text too long for its static keeps its start and its end: words run on
// to the lines the box holds, and the last line gives up its middle.
TEST_F(TextDrawing, LongTextsWrapAtWordsAndGiveUpTheirMiddleOnTheLastLine) {
  constexpr LONG kCx = 150;
  // Just the pixel bytes are returned. The width is the same in all calls, so two results can be
  // equal only if the heights match as well.
  const auto drawn = [&](const std::string& text, ULONG style, LONG cy) {
    return TextPicture(text.c_str(), style | DT_TOP, kCx, cy).rgb;
  };
  const std::string longer = "Saved  -  JPEG files cannot hold text or comments";
  // The window system's own shortening serves as the expected text, since the place of the cut
  // depends on the font. The checks that follow make sure it did cut and that it kept both ends.
  const std::string oneLine = pm::ShortenedInMiddle(longer, kCx);
  ASSERT_NE(oneLine, longer);
  EXPECT_EQ(oneLine.substr(0, 5), "Saved");
  EXPECT_EQ(oneLine.substr(oneLine.size() - 8), "comments");
  // A static 20 pixels high has room for one line, so breaking at words must change nothing there:
  // the long text loses its middle either way, and the short one is drawn in full.
  for (ULONG style : {ULONG{0}, ULONG{DT_WORDBREAK}}) {
    SCOPED_TRACE(style);
    EXPECT_EQ(drawn(longer, style, 20), drawn(oneLine, 0, 20));
    EXPECT_EQ(drawn("Fits", style, 20), drawn("Fits", 0, 20));
  }
  // Two lines: broken after a whole word, the rest below.
  bool found = false;
  for (const char* first : {"Saved  -  JPEG files cannot", "Saved  -  JPEG files",
                            "Saved  -  JPEG files cannot hold", "Saved  -  JPEG"}) {
    // Skips the one space at the break, which is not drawn on either line. For "Saved  -  JPEG",
    // 14 characters long, the rest starts at index 15 with "files".
    const std::string rest = longer.substr(std::string(first).size() + 1);
    found =
        found || drawn(longer, DT_WORDBREAK, 40) == drawn(std::string(first) + "\n" + rest, 0, 40);
  }
  // Which word ends the first line depends on the width of the font's letters, so any of the four
  // breaks is accepted. A break inside a word matches none of them.
  EXPECT_TRUE(found);
  // A word wider than the line is broken where the line ends.
  const std::string word(80, 'w');
  // With no space to break at, the word must neither be shortened on a single line nor disappear,
  // and the two comparisons rule out these outcomes. Where exactly the line ends is left open.
  const auto broken = drawn(word, DT_WORDBREAK, 40);
  EXPECT_NE(broken, drawn(pm::ShortenedInMiddle(word, kCx), 0, 40));
  EXPECT_NE(broken, drawn("", 0, 40));
}

TEST_F(TextDrawing, DisabledTextIsGreyed) {
  const Rgb background = Background();
  HWND root = Root(80, 20);
  HWND text = Make(root, WC_STATIC, "Hello", WS_VISIBLE | SS_TEXT, 0, 0, 80, 20);
  const pm::Picture enabled = pm::DrawWindow(root);
  ASSERT_TRUE(WinEnableWindow(text, FALSE));
  const pm::Picture disabled = pm::DrawWindow(root);
  // Letters have lighter pixels at their smoothed edges, so the darkest pixel is taken as the
  // text's colour. Greyed text has a clearly lighter one, by more than 100 on Brightness's scale
  // of 765.
  auto darkest = [](const pm::Picture& p) {
    int least = INT_MAX;
    for (LONG y = 0; y < p.height; ++y)
      for (LONG x = 0; x < p.width; ++x) least = std::min(least, Brightness(DrawnAt(p, x, y)));
    return least;
  };
  EXPECT_GT(InkOf(disabled, background, Whole(disabled)).count, 10);
  EXPECT_GT(darkest(disabled), darkest(enabled) + 100);
  ASSERT_TRUE(WinEnableWindow(text, TRUE));
  // Enabling the text again has to bring back the first picture exactly, so being disabled leaves
  // no trace.
  EXPECT_EQ(Diff(enabled, pm::DrawWindow(root)).count, 0);
}

TEST_F(TextDrawing, GroupBoxTextSitsOnItsTopLine) {
  const Rgb background = Background();
  HWND root = Root(100, 60);
  Make(root, WC_STATIC, "Group", WS_VISIBLE | SS_GROUPBOX, 5, 5, 90, 50);
  const pm::Picture picture = pm::DrawWindow(root);

  // The top line: the highest row drawn all the way across right of the text.
  LONG line = -1;
  // The box reaches up to y 55, so the search starts in its top row and goes down. A row counts if
  // x 60 to 89, to the right of the text, is drawn without a gap, and the loop ends at the first
  // such row.
  for (LONG y = 54; y >= 5 && line < 0; --y) {
    bool across = true;
    for (LONG x = 60; x < 90; ++x) across = across && DrawnAt(picture, x, y) != background;
    if (across) line = y;
  }
  ASSERT_GE(line, 40);
  // Ink above the line can only be text, so this area gives the text's left and right ends without
  // the line being mixed in. It starts at x 8 to leave out the box's left end.
  const Marks text = InkOf(picture, background, RECTL{8, line + 1, 60, 55});
  ASSERT_GT(text.count, 10);
  // The text reaches below the line it stands on...
  const Marks textBelow =
      InkOf(picture, background, RECTL{text.bounds.xLeft, line - 4, text.bounds.xRight, line - 1});
  EXPECT_GT(textBelow.count, 0);
  // ... and the line is cut open just before it.
  EXPECT_EQ(DrawnAt(picture, text.bounds.xLeft - 1, line), background);
  // The line still has to be there at its left end, x 7, so the gap belongs to the text and does
  // not swallow the corner.
  EXPECT_NE(DrawnAt(picture, 7, line), background);
  // The other three sides are whole.
  for (LONG y = 6; y < line; ++y) {
    EXPECT_NE(DrawnAt(picture, 5, y), background) << y;
    EXPECT_NE(DrawnAt(picture, 93, y), background) << y;
  }
  for (LONG x = 6; x < 93; ++x) EXPECT_NE(DrawnAt(picture, x, 6), background) << x;
}

TEST_F(TextDrawing, PushButtonsShowDefaultFocusAndPress) {
  const Rgb background = Background();
  const RECTL button{10, 8, 70, 32};
  // Every button gets a root of its own at the same place in it, so pictures of different buttons
  // can be compared pixel by pixel.
  auto make = [&](ULONG style) {
    HWND root = Root(80, 40);
    return Make(root, WC_BUTTON, "OK", WS_VISIBLE | style, 10, 8, 60, 24);
  };
  // Draws the parent rather than the button, so anything painted outside the button's rectangle
  // shows up as well.
  auto draw = [](HWND hwnd) { return pm::DrawWindow(WinQueryWindow(hwnd, QW_PARENT)); };

  HWND okButton = make(0);
  const pm::Picture atRest = draw(okButton);
  EXPECT_EQ(InkOf(atRest, background, button, true).count, 0);
  // The text in the middle: the face inside the bevel is even but for it.
  const Marks text = InkOf(atRest, DrawnAt(atRest, 40, 10), RECTL{14, 12, 66, 28});
  ASSERT_GT(text.count, 10);
  // The gaps to the left and right of the text may differ by 2 pixels at most, and so may those
  // below and above it.
  EXPECT_LE(std::abs((text.bounds.xLeft - 10) - (70 - text.bounds.xRight)), 2);
  EXPECT_LE(std::abs((text.bounds.yBottom - 8) - (32 - text.bounds.yTop)), 2);

  // A text too long for the button is cut off inside the bevel.
  HWND longButton = make(0);
  WinSetWindowText(longButton, "A text much too long for any button of this size");
  // Both buttons differ in their text alone, so the difference covers the old and the new text.
  // Staying inside the shrunk rectangle means that the bevel is untouched.
  const Marks overflow = Diff(atRest, draw(longButton));
  EXPECT_GT(overflow.count, text.count);
  EXPECT_TRUE(Within(overflow.bounds, Shrink(button, 2)));

  const Marks byDefault = Diff(atRest, draw(make(BS_DEFAULT)));
  EXPECT_GT(byDefault.count, 0);
  EXPECT_TRUE(Within(byDefault.bounds, button));
  // The default outline reaches the button's outer edge, while the focus mark tested next must
  // stay 2 pixels inside it. This is how the two can be told apart.
  EXPECT_EQ(byDefault.bounds.xLeft, button.xLeft) << "an outline around it";

  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, okButton));
  const Marks focused = Diff(atRest, draw(okButton));
  EXPECT_GT(focused.count, 20);
  EXPECT_TRUE(Within(focused.bounds, Shrink(button, 2)));
  // The focus is taken away again before the press, so that the later differences come from the
  // press and not from the focus mark.
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, NULLHANDLE));
  EXPECT_EQ(Diff(atRest, draw(okButton)).count, 0);

  // The mouse calls take desktop positions, so the button's place there is asked for. All roots of
  // this test stand at the desktop's origin on top of one another, and the click would otherwise
  // reach a later one.
  const RECTL onDesktop = pm::DesktopRectOf(okButton);
  const POINTL centre{(onDesktop.xLeft + onDesktop.xRight) / 2,
                      (onDesktop.yBottom + onDesktop.yTop) / 2};
  // Its window in front, where the mouse goes.
  ASSERT_TRUE(
      WinSetWindowPos(WinQueryWindow(okButton, QW_PARENT), HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
  pm::MouseDown(centre);
  // The mouse call leaves messages waiting, and the button has to get them before its picture is
  // taken.
  Drain();
  const pm::Picture pressed = draw(okButton);
  const Marks sunk = Diff(atRest, pressed);
  EXPECT_GT(sunk.count, 0);
  EXPECT_TRUE(Within(sunk.bounds, button));
  // The text goes down and right with the face.
  const Marks pressedText = InkOf(pressed, DrawnAt(pressed, 40, 10), RECTL{14, 12, 66, 28});
  // The pressed text moves by one pixel right and one down. As y goes upward, down means that yTop
  // gets smaller.
  EXPECT_EQ(pressedText.bounds.xLeft, text.bounds.xLeft + 1);
  EXPECT_EQ(pressedText.bounds.yTop, text.bounds.yTop - 1);
  pm::MouseUp(centre);
  Drain();
  // Letting go must give back the picture at rest, with neither the sunken face nor a focus mark
  // left over.
  EXPECT_EQ(Diff(atRest, draw(okButton)).count, 0);
}

TEST_F(Drawing, SliderArmAndRibbonFollowThePosition) {
  auto setArm = [](HWND slider, LONG position) {
    // ASSERT_EQ leaves just this lambda, not the test, and it needs a function that returns void.
    ASSERT_EQ(quvo::test::SetSliderArm(slider, position), TRUE);
  };
  // Two sliders alike in all but SLS_RIBBONSTRIP. With the arms at the same position, the
  // difference of their pictures is the ribbon and nothing else.
  HWND noRibbonRoot = Root(120, 30);
  HWND noRibbon = Slider(noRibbonRoot, 0, 11, 10, 5, 100, 20);
  HWND ribbonRoot = Root(120, 30);
  HWND ribbon = Slider(ribbonRoot, SLS_RIBBONSTRIP, 11, 10, 5, 100, 20);

  const pm::Picture atStart = pm::DrawWindow(noRibbonRoot);
  setArm(noRibbon, 10);
  const Marks moved = Diff(atStart, pm::DrawWindow(noRibbonRoot));
  EXPECT_GT(moved.count, 0);
  // Only where the arm was and where it is now: the two ends.
  const pm::Picture atEnd = pm::DrawWindow(noRibbonRoot);
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 35; x < 95; ++x) ASSERT_EQ(DrawnAt(atStart, x, y), DrawnAt(atEnd, x, y)) << x;

  // The ribbon fills the shaft from the home end to the arm.
  LONG reached = -1;
  for (LONG position = 0; position <= 10; position += 2) {
    SCOPED_TRACE(position);
    setArm(noRibbon, position);
    setArm(ribbon, position);
    const Marks strip = Diff(pm::DrawWindow(noRibbonRoot), pm::DrawWindow(ribbonRoot));
    if (position == 0) {
      EXPECT_LE(strip.count, 5 * 2) << "nothing to fill yet but half the arm's width";
    } else {
      ASSERT_GT(strip.count, 0);
      EXPECT_LE(strip.bounds.xLeft, 18) << "from the shaft's left end";
      // The ribbon has to reach further right at each of the positions 2, 4, 6, 8 and 10 than at
      // the one before.
      EXPECT_GT(strip.bounds.xRight, reached);
    }
    if (strip.count > 0) {
      EXPECT_LE(strip.bounds.yTop - strip.bounds.yBottom, 6) << "inside the shaft";
    }
    // An empty strip has no usable bounds, so the last known end is kept.
    reached = strip.count ? strip.bounds.xRight : reached;
  }
  // At position 10 the ribbon must end near the slider's right edge at x 110, so a ribbon that
  // grows but stops halfway fails.
  EXPECT_GT(reached, 90);

  setArm(noRibbon, 4);
  const pm::Picture unfocused = pm::DrawWindow(noRibbonRoot);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, noRibbon));
  const Marks mark = Diff(unfocused, pm::DrawWindow(noRibbonRoot));
  EXPECT_GT(mark.count, 0);
  // The focus mark may be no wider than the arm; a mark around the whole slider would be about 100
  // pixels wide.
  EXPECT_LE(mark.bounds.xRight - mark.bounds.xLeft, 10) << "on the arm";
}

TEST_F(TextDrawing, FrameShowsBorderTitleAndCloseBox) {
  constexpr LONG kWidth = 160, kHeight = 100;
  // The frames share one size and differ in few features, so the difference of two pictures
  // isolates one: `full` and `untitled` give the title text, `untitled` and `noClose` the close
  // box. `other` is there to take the active state away from them.
  HWND full = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, "Settings", kWidth, kHeight);
  HWND untitled = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, "", kWidth, kHeight);
  HWND noClose = Frame(FCF_TITLEBAR | FCF_DLGBORDER, "", kWidth, kHeight);
  HWND bordered = Frame(FCF_DLGBORDER, "", kWidth, kHeight);
  HWND other = Frame(FCF_TITLEBAR | FCF_DLGBORDER, "", kWidth, kHeight);
  HWND wordy = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
                     "A title far longer than the title bar has room for", kWidth, kHeight);

  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, full));
  const pm::Picture active = pm::DrawWindow(full);
  const Rgb body = DrawnAt(active, kWidth / 2, kHeight / 2);
  // Pixel (6, 94) lies in the title bar, left of where the centred title begins, and so gives the
  // plain colour of the band.
  const Rgb band = DrawnAt(active, 6, kHeight - 6);
  EXPECT_NE(band, body);

  // The title bar: a band across the top, inside the border, darker when
  // another window is active.
  const RECTL title{3, kHeight - 23, kWidth - 3, kHeight - 3};
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, other));
  const pm::Picture inactive = pm::DrawWindow(full);
  const Marks deactivated = Diff(active, inactive);
  EXPECT_TRUE(Within(deactivated.bounds, title));
  EXPECT_NE(DrawnAt(inactive, 6, kHeight - 6), band);
  EXPECT_NE(DrawnAt(inactive, 6, kHeight - 6), body);

  // The title text, white on the band, in the middle.
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, untitled));
  // `untitled` was made active first because `active` was taken while its own frame was. With
  // unlike states the whole band would differ, not the text alone.
  const Marks text = Diff(active, pm::DrawWindow(untitled));
  ASSERT_GT(text.count, 10);
  EXPECT_TRUE(Within(text.bounds, title));
  // The text is centred in what the close box leaves free. The box takes 20 pixels at the right,
  // so the gaps are measured from x 3 and x 137.
  EXPECT_LE(std::abs((text.bounds.xLeft - title.xLeft) - (title.xRight - 20 - text.bounds.xRight)),
            4);
  for (LONG y = text.bounds.yBottom; y < text.bounds.yTop; ++y)
    for (LONG x = text.bounds.xLeft; x < text.bounds.xRight; ++x)
      EXPECT_GE(Brightness(DrawnAt(active, x, y)), Brightness(band));

  // A long title is cut off before the close box.
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, other));
  // With `other` active, both frames compared here are inactive and their bands have the same
  // colour. The same goes for the close box below.
  const Marks wordyText = Diff(pm::DrawWindow(untitled), pm::DrawWindow(wordy));
  EXPECT_GT(wordyText.count, text.count);
  EXPECT_TRUE(
      Within(wordyText.bounds, RECTL{title.xLeft, title.yBottom, kWidth - 3 - 18, title.yTop}));

  // The close box at the right end of the title bar.
  const Marks closeBox = Diff(pm::DrawWindow(untitled), pm::DrawWindow(noClose));
  ASSERT_GT(closeBox.count, 0);
  EXPECT_TRUE(
      Within(closeBox.bounds, RECTL{kWidth - 3 - 20, title.yBottom, title.xRight, title.yTop}));

  // The border: a raised edge all round the body.
  const pm::Picture edged = pm::DrawWindow(bordered);
  const Rgb inside = DrawnAt(edged, kWidth / 2, kHeight / 2);
  // The top and bottom rows must differ from the body along their whole length, corners included.
  for (LONG x = 0; x < kWidth; ++x) {
    EXPECT_NE(DrawnAt(edged, x, 0), inside);
    EXPECT_NE(DrawnAt(edged, x, kHeight - 1), inside);
  }
  EXPECT_NE(DrawnAt(edged, 0, kHeight / 2), DrawnAt(edged, kWidth - 1, kHeight / 2))
      << "lit and shaded sides";
  // Pixel (3, 3) already has the body's colour, so the border is at most 3 pixels thick at this
  // corner.
  EXPECT_EQ(DrawnAt(edged, 3, 3), inside);
}

TEST_F(TextDrawing, SameStateGivesTheSameBytes) {
  HWND frame =
      Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, "Bars \xE2\x80\x94 settings", 220, 140);
  Make(frame, WC_STATIC, "Options", WS_VISIBLE | SS_GROUPBOX, 8, 40, 200, 70);
  Make(frame, WC_STATIC, "~Width:", WS_VISIBLE | SS_TEXT | DT_VCENTER, 14, 70, 60, 16);
  Slider(frame, SLS_RIBBONSTRIP, 20, 80, 68, 120, 20);
  Make(frame, WC_BUTTON, "~Apply", WS_VISIBLE | BS_DEFAULT, 8, 8, 60, 24);
  Make(frame, WC_BUTTON, "Cancel", WS_VISIBLE | WS_DISABLED, 76, 8, 60, 24);
  // Nothing changes between the two drawings, so a difference would come from the drawing itself,
  // such as memory that was not set. The frame holds a group box, text, a slider and two buttons,
  // so each of their painting paths is covered.
  const pm::Picture first = pm::DrawWindow(frame);
  const pm::Picture second = pm::DrawWindow(frame);
  EXPECT_EQ(first.rgb, second.rgb);
  // If the variable names a folder, the picture is also written there as dialog.png to be looked
  // at; otherwise the test leaves no file.
  if (const char* dir = std::getenv("PM_DRAW_TEST_PNG_DIR")) {
    std::string error;
    EXPECT_TRUE(quvo::test::WritePng(std::string(dir) + "/dialog.png", first, &error)) << error;
  }
}

// Without a font the window system still draws everything but the texts,
// and says once why the texts are missing. Run in a fresh process: the font
// is loaded once per process.
TEST(DrawingWithoutAFont, ControlsStillDrawAndTheMissingFontIsSaidOnce) {
  // In this style the child process runs the test program anew instead of going on from a fork, so
  // a font loaded by an earlier test is not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child registers the class itself, as the fixture does not run here, and reports its pixel
  // checks through the exit code. The matcher compares the whole error output for equality, so a
  // message printed twice fails as surely as a missing one.
  EXPECT_EXIT(
      {
        setenv("PM_FONT_FILE", "/nonexistent/NoSuchFont.ttf", 1);
        WinRegisterClass(Anchor(), kBackgroundOnly, WinDefWindowProc, 0, 0);
        HWND root = WinCreateWindow(HWND_DESKTOP, kBackgroundOnly, "", WS_VISIBLE, 0, 0, 80, 40,
                                    NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
        WinCreateWindow(root, WC_BUTTON, "~OK", WS_VISIBLE, 10, 8, 60, 24, root, HWND_TOP, 2,
                        nullptr, nullptr);
        const pm::Picture once = pm::DrawWindow(root);
        const pm::Picture twice = pm::DrawWindow(root);
        // The bevel is there: the button's corner is unlike the window around it.
        const bool drawn = once.width == 80 && once.rgb == twice.rgb &&
                           DrawnAt(once, 10, 8) != DrawnAt(once, 5, 5) &&
                           DrawnAt(once, 69, 31) != DrawnAt(once, 5, 5);
        std::exit(drawn ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      ::testing::Matcher<const std::string&>(std::string(
          "pmwin: cannot load the font /nonexistent/NoSuchFont.ttf; texts are not drawn\n")));
}

TEST(PngWriter, WritesRgbPixelsThatReadBack) {
  pm::Picture picture{3, 2, {}};
  // Six pixels need 18 bytes. They run from 3 to 241 in steps of 14, so none repeats and a swapped
  // row or channel cannot go unseen.
  for (uint8_t i = 0; i < 18; ++i) picture.rgb.push_back(static_cast<uint8_t>(i * 14 + 3));
  const TempFolder folder("pm-draw-test");
  const std::string path = (folder / "readback.png").string();
  std::string error;
  ASSERT_TRUE(quvo::test::WritePng(path, picture, &error)) << error;

  png_image image;
  // libpng's simplified interface expects a zeroed struct with the version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // At this point the format is what libpng found in the file. It is checked before the next line
  // overwrites it with the format wanted for the pixels.
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "8-bit RGB, no alpha";
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows without padding, so the buffer can be compared directly with
  // the picture's own bytes.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
  EXPECT_EQ(back, picture.rgb);
}

TEST(PngWriter, RefusesMalformedPicturesAndUnwritablePaths) {
  const TempFolder folder("pm-draw-test");
  const std::string dir = folder.path().string() + "/";
  struct Case {
    const char* name;
    pm::Picture picture;
    std::string path;
  };
  // Each case has one fault: no pixels at all, 11 bytes where 2 by 2 pixels need 12, and a sound 1
  // by 1 picture whose folder does not exist.
  const Case cases[] = {
      {"empty", pm::Picture{}, dir + "empty.png"},
      {"short pixels", pm::Picture{2, 2, std::vector<uint8_t>(11)}, dir + "short.png"},
      {"no such folder", pm::Picture{1, 1, std::vector<uint8_t>(3)},
       dir + "no-such-folder/picture.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(quvo::test::WritePng(c.path, c.picture, &error));
    EXPECT_FALSE(error.empty());
    // A refused picture must not leave an empty or half-written file behind either.
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

}  // namespace
