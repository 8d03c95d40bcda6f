// What GIMP made of batch.scm's cases (run_gimp.sh ran it first), held
// pixel for pixel to `quvo-host apply` on the same pixels: the whole
// picture, a rectangle and a feathered selection, a layer at an offset, a
// kept colour, a layer with alpha; and what GIMP said of calls it refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "image/image.h"
#include "program.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;

// Set when the tests are built; the pictures and logs below are read from here and never written,
// so this folder must be filled before any test starts.
const fs::path kRun = QUVO_GIMP_RUN;

struct Box {
  int x, y, width, height;
  // Half-open on both axes: a box of 40,30 sized 50 x 40 holds x from 40 to 89 and y from 30 to
  // 69, so px - x and py - y always fall within a picture of the box's size.
  bool Holds(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

image::Image Case(const std::string& name) {
  return image::ReadImage(kRun / "cases" / (name + ".png"));
}

// The box must lie wholly inside `from`: nothing is clipped, and a box too wide would run on into
// the next row's pixels. Only rgb is copied, not alpha.
image::Image Crop(const image::Image& from, const Box& box) {
  image::Image part;
  part.width = box.width;
  part.height = box.height;
  for (int y = box.y; y < box.y + box.height; ++y) {
    // Rows are packed, three bytes to a pixel. For a picture 120 wide and a box at 20,20 the first
    // row starts at byte (20 * 120 + 20) * 3 = 7260.
    const auto row = from.rgb.begin() + (static_cast<ptrdiff_t>(y) * from.width + box.x) * 3;
    part.rgb.insert(part.rgb.end(), row, row + box.width * 3);
  }
  return part;
}

// What quvo-host apply makes of `picture` with these options.
image::Image Applied(const image::ImageView& picture, const std::vector<std::string>& options) {
  TempFolder folder("quvo-gimp-test");
  image::WriteImage(folder / "in.png", picture, image::Format::Png);
  std::vector<std::string> args = {"apply", (folder / "in.png").string(), "-o",
                                   (folder / "out.png").string()};
  args.insert(args.end(), options.begin(), options.end());
  const ProcessResult ran = RunProgram(QUVO_HOST_PATH, args);
  // ASSERT_EQ cannot be used in a function that returns a value, so after a failed run this goes
  // on to read out.png all the same.
  EXPECT_EQ(ran.status, 0) << ran.err;
  // The image is read before `folder` goes out of scope, while its files are still needed.
  return image::ReadImage(folder / "out.png");
}

// The pointer is into the picture's own buffer, so the picture must outlive it; x and y are not
// checked, which is left to the caller.
const uint8_t* Pixel(const image::Image& picture, int x, int y) {
  return &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
}

// Every pixel of `after` in `box` is `inside`'s (at the box's place), every
// other one `before`'s; the first few that are not told.
::testing::AssertionResult InsideAndOutside(const image::Image& after, const image::Image& before,
                                            const Box& box, const image::Image& inside) {
  // Comes before the loop because Pixel would read past the end of a smaller `before`.
  if (after.width != before.width || after.height != before.height)
    return ::testing::AssertionFailure() << "size changed";
  int wrong = 0;
  auto failure = ::testing::AssertionFailure();
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x) {
      const bool in = box.Holds(x, y);
      // For a box at 40,30 the pixel 45,32 is held to pixel 5,2 of `inside`, which must be at
      // least as large as the box.
      const uint8_t* want = in ? Pixel(inside, x - box.x, y - box.y) : Pixel(before, x, y);
      // `wrong` goes up only when the pixels differ, and then every time, so the total is complete
      // though only the first five are listed.
      if (!std::equal(want, want + 3, Pixel(after, x, y)) && wrong++ < 5)
        failure << "\n  pixel " << x << "," << y << (in ? " (inside)" : " (outside)") << " differs";
    }
  if (wrong) return failure << "\n  " << wrong << " pixels in all";
  return ::testing::AssertionSuccess();
}

TEST(GimpBatch, TheWholePictureIsQuvoHostsResult) {
  const image::Image before = Case("whole-in");
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"whole-a", {"--red", "99", "--green", "60", "--blue", "10", "--spacing", "30"}},
      {"whole-b",
       {"--red", "5", "--green", "80", "--blue", "40", "--spacing", "3", "--preview", "4"}},
      {"whole-c",
       {"--red", "0", "--green", "0", "--blue", "99", "--spacing", "99", "--preview", "17"}},
  };
  for (const auto& c : cases) {
    const image::Image after = Case(c.name);
    EXPECT_EQ(after.rgb, Applied(before, c.options).rgb) << c.name;
    // If GIMP and quvo-host both left the picture as it was, the check above would pass; this one
    // would not.
    EXPECT_NE(after.rgb, before.rgb) << c.name;
  }
}

TEST(GimpBatch, ARectangleSelectionIsTheCropsResultInsideAndUnchangedOutside) {
  const image::Image before = Case("whole-in");
  const Box box{40, 30, 50, 40};
  // The effect is run on the crop alone, so its 0,0 is the rectangle's corner and not the
  // picture's.
  const image::Image inside = Applied(
      Crop(before, box),
      {"--red", "70", "--green", "20", "--blue", "90", "--spacing", "12", "--preview", "2"});
  EXPECT_TRUE(InsideAndOutside(Case("rectangle"), before, box, inside));
}

TEST(GimpBatch, ALayerAtAnOffsetTakesTheSelectionInItsOwnPixels) {
  // The layer, 120 x 80 at 30,40, under a selection from 50,60 past its
  // far corner: its pixels from 20,20 to its own far corner.
  const image::Image before = Case("offset-in");
  // 50,60 less the layer's offset 30,40 gives 20,20; what remains to the far corner is 120 - 20 =
  // 100 by 80 - 20 = 60.
  const Box box{20, 20, 100, 60};
  const image::Image inside =
      Applied(Crop(before, box),
              {"--red", "20", "--green", "99", "--blue", "50", "--spacing", "8", "--preview", "1"});
  EXPECT_TRUE(InsideAndOutside(Case("offset"), before, box, inside));
}

TEST(GimpBatch, AKeptColourStaysAsQuvoHostKeepsIt) {
  const image::Image before = Case("keep-in");
  const image::Image after = Case("keep");
  EXPECT_EQ(after.rgb, Applied(before, {"--red", "99", "--green", "60", "--blue", "10", "--spacing",
                                        "30", "--transparent", "12,200,34"})
                           .rgb);
  const uint8_t kept[3] = {12, 200, 34};
  // Names the colour outright, since the comparison above would also pass if both sides had
  // painted over it.
  EXPECT_TRUE(std::equal(kept, kept + 3, Pixel(after, 20, 20)));
}

TEST(GimpBatch, ALayersAlphaIsKeptAndItsPixelsAreQuvoHostsResult) {
  const image::Image before = Case("alpha-in");
  const image::Image after = Case("alpha");
  // The fixture has both: pixels fully transparent and translucent.
  ASSERT_FALSE(before.alpha.empty());
  // With an opaque layer the alpha comparisons below would prove little, so the fixture itself is
  // checked first.
  EXPECT_TRUE(std::count(before.alpha.begin(), before.alpha.end(), 0) > 0);
  EXPECT_TRUE(std::any_of(before.alpha.begin(), before.alpha.end(),
                          [](uint8_t a) { return a > 0 && a < 255; }));

  const image::Image expected = Applied(before, {"--red", "99", "--green", "60", "--blue", "10",
                                                 "--spacing", "30", "--preview", "3"});
  EXPECT_EQ(after.alpha, before.alpha);
  EXPECT_EQ(after.alpha, expected.alpha);
  EXPECT_EQ(after.rgb, expected.rgb);
}

TEST(GimpBatch, AFeatheredSelectionBlendsTheResultThroughTheMask) {
  const image::Image before = Case("whole-in");
  const image::Image after = Case("feathered");
  const image::Image mask = Case("feathered-mask");
  Box box{};
  // Box starts as zeros, so a missing or unreadable file leaves the width at 0 and the next line
  // ends the test.
  std::ifstream(kRun / "cases" / "feathered-box.txt") >> box.x >> box.y >> box.width >> box.height;
  ASSERT_GT(box.width, 0);
  const image::Image drawn = Applied(
      Crop(before, box), {"--red", "99", "--green", "60", "--blue", "10", "--spacing", "30"});

  // Where the mask is full the effect's pixel, where it is empty the
  // picture's, and between them a blend of the two.
  int full = 0, empty = 0, blended = 0, wrong = 0;
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x) {
      // Only the first of the three bytes is read, so the mask is taken to be grey.
      const uint8_t m = *Pixel(mask, x, y);
      const uint8_t* was = Pixel(before, x, y);
      const uint8_t* is = Pixel(after, x, y);
      if (m == 0) {
        ++empty;
        wrong += !std::equal(was, was + 3, is);
        continue;
      }
      // Must precede the next line, as `drawn` covers the box alone; pixels with an empty mask
      // have already been dealt with and may lie anywhere.
      ASSERT_TRUE(box.Holds(x, y)) << "the mask reaches " << x << "," << y << " outside the box";
      const uint8_t* effect = Pixel(drawn, x - box.x, y - box.y);
      if (m == 255) {
        ++full;
        wrong += !std::equal(effect, effect + 3, is);
        continue;
      }
      bool between = true, apart = false;
      for (int c = 0; c < 3; ++c) {
        const int low = std::min(was[c], effect[c]), high = std::max(was[c], effect[c]);
        // One step of rounding is allowed at either end: between 100 and 140, values from 99 to
        // 141 pass.
        between = between && is[c] + 1 >= low && is[c] <= high + 1;
        // Counts a pixel as truly blended if some channel has ends more than 8 apart and equals
        // neither: between 100 and 140, 120 counts but 100 does not.
        apart = apart || (high - low > 8 && is[c] != was[c] && is[c] != effect[c]);
      }
      wrong += !between;
      blended += apart;
    }
  EXPECT_EQ(wrong, 0);
  // These floors keep the test from passing on a mask that lacks one of the three kinds of pixel.
  EXPECT_GT(full, 100);
  EXPECT_GT(empty, 100);
  EXPECT_GT(blended, 100);
}

TEST(GimpBatch, RefusedAndFailedCallsAreToldInGimpsMessages) {
  const std::string batch = ReadText(kRun / "batch.log");
  // Each text is sought on its own, anywhere in the log; the group's message is in two pieces
  // because what stands between the brackets is not checked.
  for (const char* said : {
           "Calling error for procedure 'plug-in-quvo-render-bars':\nred is 150, not from 0 to 99",
           "is of type 'Grayscale', but an image of type 'RGB color' is expected",
           "Item 'the group' (",
           ") cannot be used because it is a group item",
       })
    EXPECT_NE(batch.find(said), std::string::npos) << said << "\nnot in:\n" << batch;
  const std::string failing = ReadText(kRun / "failing.log");
  EXPECT_NE(
      failing.find("Procedure execution of plug-in-quvo-render-bars failed: quvo-host: in.pam: the "
                   "effect failed"),
      std::string::npos)
      << failing;
  const std::string missing = ReadText(kRun / "missing.log");
  // The path is built from kRun, so the message has to name the plug-in folder of this run's own
  // profile, spelled the same way.
  EXPECT_NE(missing.find("Procedure execution of plug-in-quvo-render-bars failed: quvo-host was "
                         "not found beside the "
                         "plug-in (" +
                         (kRun / "profile/plug-ins/quvo-render-bars/quvo-host").string() +
                         ") nor on PATH"),
            std::string::npos)
      << missing;
}

}  // namespace
}  // namespace quvo::test
