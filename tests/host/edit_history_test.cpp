// Undo and Redo on their own: pictures and states moving between the shown
// picture and the two histories, and room made for an effect by letting go
// of the steps to redo first, then the oldest to undo.
#include "editor/edit_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
