// What a save keeps, as a person meets it: a picture with transparent pixels
// saved as JPEG is flattened onto white only when the person says so, and
// stays changed; Save does nothing while nothing has changed; a JPEG saved
// with changes keeps its own quality and subsampling; a GIF, which is only
// read, goes to Save As with the reason in the dialog's line.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pmhost.h>
#include <pmwin.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialog_finders.h"
#include "editor/editor_ids.h"
#include "editor_person.h"
#include "files.h"
#include "fixtures.h"
#include "image/image.h"

namespace quvo::test {
namespace {

namespace fs = std::filesystem;
using host::FindChild;
using Subsampling = image::ChromaSubsampling;

const std::string kFlatten =
    "JPEG files have no transparency: the transparent pixels will be flattened onto white";
const std::string kSaveFirst = "Save the changes to input.png first?";

// Where the editor's static showing `part` lies in its client.
SWP PlaceOfStatic(const std::string& part) {
  for (HWND w : host::ChildrenOf(WinWindowFromID(EditorFrame(), FID_CLIENT))) {
    SWP swp{};
    if (pm::ClassOf(w) == "#static" && pm::TextOf(w).find(part) != std::string::npos &&
        WinQueryWindowPos(w, &swp))
      return swp;
  }
  ADD_FAILURE() << "no static shows " << part;
  return {};
}

// The top left 16 × 16 pixels are clear, black beneath; the rest opaque.
constexpr int kClear = 16;

class EditorSaving : public EditorTest {
 protected:
  void UseTransparentInput() {
    original_.alpha.assign(static_cast<size_t>(kWidth) * kHeight, 255);
    for (int y = 0; y < kClear; ++y)
      for (int x = 0; x < kClear; ++x) {
        const size_t at = static_cast<size_t>(y) * kWidth + x;
        original_.alpha[at] = 0;
        for (int c = 0; c < 3; ++c) original_.rgb[at * 3 + c] = 0;
      }
    image::WriteImage(input_, original_, image::Format::Png);
  }

  // Save As with the keyboard, the name typed, Enter: the question follows.
  void SaveAsTyped(const fs::path& file) {
    ChooseByKeys('f', 'a');
    ExpectDialogShowing("Save As");
    TypeFileName(file);
    person_.Then("Enter", [] { PushKey(SDLK_RETURN); });
  }
};

// The flatten question: Cancel writes nothing; Flatten and Save (the
// default) writes white where the picture is clear, and the picture stays
// changed, so Quit still asks about its changes.
TEST_F(EditorSaving, ATransparentPictureSavedAsJpegIsFlattenedOntoWhiteAndStaysChanged) {
  UseTransparentInput();
  const Bytes input = ReadBytes(input_);
  const fs::path jpeg = folder_ / "flat.jpg";
  ApplyEffect();
  SaveAsTyped(jpeg);
  Take({SeeQuestion("Save", kFlatten), Key("Esc", SDLK_ESCAPE)});
  person_.Then("see nothing written, still changed", [&] {
    EXPECT_FALSE(fs::exists(jpeg));
    EXPECT_NE(StatusLine().find("(changed)"), std::string::npos) << StatusLine();
  });
  SaveAsTyped(jpeg);
  Take({SeeQuestion("Save", kFlatten), Key("Enter", SDLK_RETURN)});
  person_.Then("see it written, the picture still changed", [&] {
    EXPECT_TRUE(fs::exists(jpeg));
    const std::string status = StatusLine();
    EXPECT_TRUE(status.starts_with("input.png  ")) << status;
    EXPECT_NE(status.find("(changed)"), std::string::npos) << status;
    EXPECT_NE(status.find("flattened into flat.jpg"), std::string::npos) << status;
    EXPECT_FALSE(MenuItemDisabled(IDM_SAVE));
    // With no bar showing, the status line has the bar's room too, up to
    // the zoom's part.
    const SWP line = PlaceOfStatic(" pixels"), zoom = PlaceOfStatic("%");
    EXPECT_GE(line.x + line.cx, zoom.x - 8);
  });
  Quit();
  Take({SeeQuestion("Quit", kSaveFirst), Key("Alt+N", SDLK_n, KMOD_LALT)});
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  EXPECT_EQ(ReadBytes(input_), input);
  const image::Image saved = image::ReadImage(jpeg);
  ASSERT_EQ(saved.width, kWidth);
  // Clear pixels are white, never the black beneath them.
  for (int y = 0; y < kClear - 2; ++y)
    for (int x = 0; x < kClear - 2; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_GE(saved.rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c], 245) << x << "," << y;
}

// Nothing changed since the picture was opened, or since it went back to
// that state: Save is disabled and Ctrl+S leaves the file as it is, byte
// for byte (written again, a JPEG would be coded anew).
TEST_F(EditorSaving, SaveWithNothingChangedIsDisabledAndWritesNothing) {
  input_ = folder_ / "input.jpg";
  image::WriteImage(input_, original_, image::Format::Jpeg,
                    {.jpegQuality = 92, .jpegSubsampling = Subsampling::S420});
  const Bytes input = ReadBytes(input_);
  person_.Then("see Save disabled, Ctrl+S", [] {
    EXPECT_TRUE(MenuItemDisabled(IDM_SAVE));
    EXPECT_FALSE(MenuItemDisabled(IDM_SAVEAS));
    PushKey(SDLK_s, KMOD_LCTRL);
  });
  ApplyEffect();
  person_.Then("see Save enabled, Ctrl+Z, Ctrl+S", [] {
    EXPECT_FALSE(MenuItemDisabled(IDM_SAVE));
    PushKey(SDLK_z, KMOD_LCTRL);
    PushKey(SDLK_s, KMOD_LCTRL);
  });
  person_.Then("see Save disabled again", [] { EXPECT_TRUE(MenuItemDisabled(IDM_SAVE)); });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  EXPECT_EQ(ReadBytes(input_), input);
}

// A q92 4:2:0 JPEG changed and saved comes back q92 4:2:0; --quality and
// --subsampling given on the command line win over the file's own.
struct JpegSave {
  const char* name;
  std::optional<int> quality;
  std::optional<Subsampling> subsampling;
  int savedQuality;
  Subsampling savedSubsampling;
};

class EditorJpegSave : public EditorSaving, public ::testing::WithParamInterface<JpegSave> {};

TEST_P(EditorJpegSave, ChangesSavedOverAJpegKeepItsCodingUnlessTheCommandLineSays) {
  const JpegSave& c = GetParam();
  input_ = folder_ / "input.jpg";
  image::WriteImage(input_, original_, image::Format::Jpeg,
                    {.jpegQuality = 92, .jpegSubsampling = Subsampling::S420});
  if (c.quality) {
    options_.writing.jpegQuality = *c.quality;
    options_.jpegQualityGiven = true;
  }
  if (c.subsampling) {
    options_.writing.jpegSubsampling = *c.subsampling;
    options_.jpegSubsamplingGiven = true;
  }
  ApplyEffect();
  person_.Then("Ctrl+S", [] { PushKey(SDLK_s, KMOD_LCTRL); });
  person_.Then("see it saved", [] {
    EXPECT_EQ(StatusLine().find("(changed)"), std::string::npos) << StatusLine();
  });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  const image::Image saved = image::ReadImage(input_);
  ASSERT_TRUE(saved.jpegCoding);
  EXPECT_EQ(saved.jpegCoding->quality, c.savedQuality);
  EXPECT_EQ(saved.jpegCoding->subsampling, c.savedSubsampling);
}

const JpegSave kJpegSaves[] = {
    {"ItsOwn", std::nullopt, std::nullopt, 92, Subsampling::S420},
    {"QualityGiven", 70, std::nullopt, 70, Subsampling::S420},
    {"SubsamplingGiven", std::nullopt, Subsampling::S444, 92, Subsampling::S444},
};

INSTANTIATE_TEST_SUITE_P(Saves, EditorJpegSave, ::testing::ValuesIn(kJpegSaves),
                         [](const auto& info) { return std::string(info.param.name); });

// 2 × 2 pixels of one colour, each code after a clear code.
const Bytes kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00,
                    0x20, 0x60, 0xa0, 0xff, 0xff, 0xff, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
                    0x02, 0x00, 0x00, 0x02, 0x04, 0x04, 0x41, 0x10, 0x05, 0x00, 0x3b};

// Ctrl+S on a GIF, which is read and not written, opens Save As with the
// reason in its line; the name chosen there is saved, and the GIF stays.
TEST_F(EditorSaving, SaveOfAGifGoesToSaveAsWithTheReason) {
  input_ = folder_ / "input.gif";
  WriteBytes(input_, kGif);
  const fs::path png = folder_ / "input.png";
  fs::remove(png);
  ApplyEffect();
  person_.Then("Ctrl+S", [] { PushKey(SDLK_s, KMOD_LCTRL); });
  person_.Then("see Save As give the reason", [] {
    const HWND dialog = ShowingFrameTitled("Save As");
    ASSERT_TRUE(dialog) << "Save As is not showing";
    EXPECT_TRUE(
        FindChild(dialog, "#static", "GIF files are read, not written: choose a type to save in."));
    // Offered under the first type's extension, so Enter saves it.
    EXPECT_EQ(pm::TextOf(WinQueryFocus(HWND_DESKTOP)), "input.png");
    PushKey(SDLK_RETURN);
  });
  person_.Then("see it saved", [&] {
    EXPECT_TRUE(fs::exists(png));
    EXPECT_TRUE(StatusLine().starts_with("input.png  ")) << StatusLine();
    EXPECT_EQ(StatusLine().find("(changed)"), std::string::npos) << StatusLine();
  });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  EXPECT_EQ(ReadBytes(input_), kGif);
  EXPECT_EQ(image::ReadImage(png).width, 2);
}

// A save over the file that cannot be written (its folder went away
// meanwhile) opens Save As with the reason in its line, and the name chosen
// there is saved.
TEST_F(EditorSaving, ASaveThatCannotBeWrittenGoesToSaveAsWithTheReason) {
  const fs::path gone = folder_ / "gone";
  fs::create_directory(gone);
  input_ = gone / "input.png";
  image::WriteImage(input_, original_, image::Format::Png);
  const fs::path elsewhere = folder_ / "elsewhere.png";
  ApplyEffect();
  person_.Then("the folder removed, Ctrl+S", [&] {
    fs::remove_all(gone);
    PushKey(SDLK_s, KMOD_LCTRL);
  });
  person_.Then("see Save As give the reason", [] {
    const HWND dialog = ShowingFrameTitled("Save As");
    ASSERT_TRUE(dialog) << "Save As is not showing";
    EXPECT_TRUE(
        FindChild(dialog, "#static",
                  "input.png could not be saved: cannot write: No such file or directory."));
  });
  TypeFileName(elsewhere);
  person_.Then("Enter", [] { PushKey(SDLK_RETURN); });
  person_.Then("see it saved", [&] {
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_EQ(StatusLine().find("(changed)"), std::string::npos) << StatusLine();
  });
  Quit();
  RunEditor();
  EXPECT_TRUE(EndedByItself());
  EXPECT_TRUE(pm::MessageBoxesShown().empty());
  EXPECT_GE(AngleOf(image::ReadImage(elsewhere), SliderPositions{}), 0);
}

}  // namespace
}  // namespace quvo::test
