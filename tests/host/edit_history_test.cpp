// Undo and Redo on their own: pictures and states moving between the shown
// picture and the two histories, and room made for an effect by letting go
// of the steps to redo first, then the oldest to undo.
#include "editor/edit_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "files.h"
#include "flat_image.h"

namespace quvo::host {
namespace {

using quvo::test::Flat;

TEST(EditHistory, UndoAndRedoMovePicturesAndStatesBothWays) {
  EditHistory history;
  image::Image shown = Flat(4, 1);
  uint64_t state = 1;
  EXPECT_FALSE(history.Undo({shown, state}));
  history.Keep(shown, state, "First");
  shown = Flat(4, 2), state = 2;
  history.Keep(shown, state, "Second");
  shown = Flat(4, 3), state = 3;
  EXPECT_EQ(history.UndoName(), "Second");
  EXPECT_EQ(history.BeforeLastStep()->rgb, Flat(4, 2).rgb);
  EXPECT_EQ(history.StateBeforeLastStep(), 2u);

  EXPECT_EQ(history.Undo({shown, state}), "Second");
  EXPECT_EQ(shown.rgb, Flat(4, 2).rgb);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(history.Undo({shown, state}), "First");
  EXPECT_EQ(state, 1u);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.RedoName(), "First");
  EXPECT_EQ(history.Redo({shown, state}), "First");
  EXPECT_EQ(shown.rgb, Flat(4, 2).rgb);
  EXPECT_EQ(state, 2u);

  // A new step drops what there was to redo.
  history.Keep(shown, state, "Third");
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.UndoName(), "Third");
  history.Clear();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.UndoName(), "");
}

// Pictures of 30 bytes each: three kept to undo (oldest 10), one to redo,
// one shown.
TEST(EditHistory, RoomIsMadeFromTheRedoStepsThenTheOldestUndo) {
  const struct {
    uint64_t budget;
    size_t redo, undo;  // dropped
  } cases[] = {
      {200, 0, 0},  // 150 held, 50 needed: fits
      {170, 1, 0},  // the redo step goes first
      {140, 1, 1},
      {60, 1, 3},  // the shown picture alone is left, though it does not fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    EditHistory history;
    image::Image shown = Flat(10, 10);
    uint64_t state = 10;
    for (uint8_t v : {11, 12, 13, 14}) {
      history.Keep(shown, state, "Step " + std::to_string(v));
      shown = Flat(10, v), state = v;
    }
    history.Undo({shown, state});
    const EditHistory::Dropped dropped = history.MakeRoom(50, shown, c.budget);
    EXPECT_EQ(dropped.redo, c.redo);
    EXPECT_EQ(dropped.undo, c.undo);
    EXPECT_EQ(history.CanRedo(), c.redo == 0);
    // The newest steps to undo are the ones kept.
    if (c.undo < 3) {
      EXPECT_EQ(history.UndoName(), "Step 13");
      EXPECT_EQ(history.Undo({shown, state}), "Step 13");
    }
  }
}

// The same pictures with a cache: the oldest go to disk rather than away,
// the one Undo brings back next last of all, and each comes back exactly.
TEST(EditHistory, WithACacheTheOldestStepsGoToDiskTheNextLastOfAll) {
  const struct {
    uint64_t budget;
    size_t onDisk;
  } cases[] = {{200, 0}, {170, 1}, {110, 3}, {60, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    test::TempFolder cache;
    EditHistory history;
    history.UseCache(std::make_unique<StepCache>(cache.path()));
    image::Image shown = Flat(10, 10);
    uint64_t state = 10;
    for (uint8_t v : {11, 12, 13, 14}) {
      history.Keep(shown, state, "Step " + std::to_string(v));
      shown = Flat(10, v), state = v;
    }
    const EditHistory::Dropped dropped = history.MakeRoom(50, shown, c.budget);
    EXPECT_EQ(dropped.undo + dropped.redo, 0u);
    EXPECT_EQ(history.StepsOnDisk(), c.onDisk);
    EXPECT_EQ(history.BytesInMemory(), 30 * (4 - c.onDisk));
    EXPECT_EQ(history.BeforeLastStep() != nullptr, c.onDisk < 4);
    for (uint8_t v = 13; v >= 10; --v) {
      ASSERT_TRUE(history.Undo({shown, state}));
      EXPECT_EQ(shown.rgb, Flat(10, v).rgb);
      EXPECT_EQ(state, v);
    }
  }
}

// After Undo, the steps beyond the next of each way go to disk until the
// history fits; the next ones stay, though they do not fit.
TEST(EditHistory, SettlingKeepsTheNextStepEachWayInMemory) {
  test::TempFolder cache;
  EditHistory history;
  history.UseCache(std::make_unique<StepCache>(cache.path()));
  image::Image shown = Flat(10, 10);
  uint64_t state = 10;
  for (uint8_t v : {11, 12, 13, 14, 15}) {
    history.Keep(shown, state, "Step " + std::to_string(v));
    shown = Flat(10, v), state = v;
  }
  history.Undo({shown, state});
  history.Undo({shown, state});  // 13 shown; 10, 11, 12 to undo; 15, 14 to redo
  history.Settle(shown, 0);
  EXPECT_EQ(history.StepsOnDisk(), 3u);
  EXPECT_EQ(history.BytesInMemory(), 60u);
  EXPECT_EQ(history.BeforeLastStep()->rgb, Flat(10, 12).rgb);
  for (uint8_t v : {14, 15}) {
    ASSERT_TRUE(history.Redo({shown, state}));
    EXPECT_EQ(shown.rgb, Flat(10, v).rgb);
  }
  for (uint8_t v = 14; v >= 10; --v) {
    ASSERT_TRUE(history.Undo({shown, state}));
    EXPECT_EQ(shown.rgb, Flat(10, v).rgb);
  }
}

TEST(EditHistory, BytesOfAPictureCountItsAlphaAndMetadata) {
  image::Image picture = Flat(5, 0);
  picture.alpha.assign(5, 255);
  picture.metadata.icc.assign(7, 0);
  picture.metadata.exif.assign(11, 0);
  picture.metadata.xmp = "abc";
  picture.metadata.iptc.assign(2, 0);
  EXPECT_EQ(BytesOf(picture), 15u + 5 + 7 + 11 + 3 + 2);
}

}  // namespace
}  // namespace quvo::host
