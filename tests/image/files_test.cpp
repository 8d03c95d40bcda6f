// Reading and writing image files: errors from the file system and from
// content, and writes that replace a file whole or leave it alone.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "ordinary_user.h"
#include "posix/descriptor.h"

namespace quvo::image::test {
namespace {

namespace fs = std::filesystem;

using quvo::test::ReadBytes;
using quvo::test::WriteBytes;

// gtest builds a new fixture object for each test, so folder_ is constructed afresh each time.
// Comparing the whole Listing() then also catches stray files, such as a temporary left behind.
class ImageFiles : public testing::Test {
 protected:
  // The names in the folder, sorted: what a write left behind.
  std::vector<std::string> Listing() const { return folder_.Listing(); }

  quvo::test::TempFolder folder_{"quvo-image-test"};
};

using Names = std::vector<std::string>;

TEST_F(ImageFiles, EachFormatThroughAFile) {
  const Image image = Pattern(7, 5, true);
  const struct {
    const char* name;
    Format format;
  } files[] = {{"a.bmp", Format::Bmp},
               {"b.jpg", Format::Jpeg},
               {"c.png", Format::Png},
               {"d.ppm", Format::Ppm}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    WriteImage(folder_ / file.name, image, file.format);
    const Image back = ReadImage(folder_ / file.name);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    if (file.format == Format::Jpeg) {
      EXPECT_LT(MeanError(back, image), 40.0);  // tiny and busy: a rough likeness
    } else {
      // The other three formats lose nothing, so the samples must match exactly.
      EXPECT_EQ(back.rgb, image.rgb);
    }
    // Only PNG brings the alpha back, though the picture written had it for each format.
    EXPECT_EQ(back.alpha.empty(), file.format != Format::Png);
  }
  EXPECT_EQ(Listing(), (Names{"a.bmp", "b.jpg", "c.png", "d.ppm"}));
}

// From a descriptor that stands part way into its file (standard input
// after a shell's reads), the picture is what follows, however the format
// reads: whole, a header looked for anywhere (TIFF's), or a raster as it
// comes (Netpbm's).
TEST_F(ImageFiles, FromADescriptorTheFileIsReadFromWhereItStands) {
  // Noise, so that every file goes past the first read and TIFF seeks.
  Image image = Pattern(400, 300);
  uint32_t state = 1;
  for (uint8_t& v : image.rgb)
    v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  for (Format format : {Format::Png, Format::Tiff, Format::Ppm}) {
    SCOPED_TRACE(FormatName(format));
    Bytes file(1000, 'x');
    const Bytes picture = EncodeImage(image, format);
    ASSERT_GT(picture.size(), size_t{1} << 16);
    file.insert(file.end(), picture.begin(), picture.end());
    WriteBytes(folder_ / "after-junk", file);
    const quvo::posix::Descriptor fd(open((folder_ / "after-junk").c_str(), O_RDONLY));
    ASSERT_EQ(lseek(fd.get(), 1000, SEEK_SET), 1000);
    EXPECT_EQ(ReadImageFrom(fd.get()).rgb, image.rgb);
  }
}

TEST_F(ImageFiles, ReadErrorsSayWhatIsWrong) {
  WriteBytes(folder_ / "empty.png", {});
  const Bytes png = EncodeImage(Pattern(7, 5), Format::Png);
  WriteBytes(folder_ / "cut.png", Bytes(png.begin(), png.begin() + 40));
  fs::create_directory(folder_ / "folder.png");
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"missing.png", "No such file or directory"},
      {"folder.png", "Is a directory"},
      {"text.png", "not a PNG file"},
      {"text.JPG", "not a JPEG file"},
      {"text.bmp", "not a BMP file"},
      {"text.pnm", "not a PPM file"},
      // Named as Netpbm files are only read, but Netpbm files all the same.
      {"text.pgm", "not a PPM file"},
      {"text.PBM", "not a PPM file"},
      {"text.pam", "not a PPM file"},
      {"text.gif", "not a GIF file"},
      {"text.txt", "not a PNG, JPEG, BMP, PPM, TIFF, WebP or GIF file"},
      {"empty.png", "empty file"},
      {"cut.png", "truncated"},
  };
  for (const auto& c : cases)
    if (std::string_view(c.name).starts_with("text."))
      WriteBytes(folder_ / c.name, FromString("just some text"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf([&] { ReadImage(folder_ / c.name); }), c.message);
  }
}

TEST_F(ImageFiles, ContentDecidesOverTheName) {
  const Image image = Pattern(7, 5);
  WriteBytes(folder_ / "really-a-bmp.png", EncodeImage(image, Format::Bmp));
  EXPECT_EQ(ReadImage(folder_ / "really-a-bmp.png").rgb, image.rgb);
}

TEST_F(ImageFiles, ReadOptionsApply) {
  WriteImage(folder_ / "a.png", Pattern(7, 5), Format::Png);
  // 35 pixels against a limit of 20.
  EXPECT_EQ(MessageOf([&] { ReadImage(folder_ / "a.png", {.maxPixels = 20}); }),
            "7 \u00d7 5 pixels is more than --max-pixels allows (20)");
}

TEST_F(ImageFiles, WriteIntoAFolderThatCannotHoldItLeavesNothing) {
  fs::create_directory(folder_ / "existing.png");
  WriteBytes(folder_ / "plain-file", FromString("keep me"));
  // The last path ends in a separator, which appending an empty name adds; it must fail just as
  // the folder's plain name does.
  const struct {
    fs::path path;
    const char* message;
  } cases[] = {
      {folder_ / "missing" / "a.png", "cannot write: No such file or directory"},
      {folder_ / "plain-file" / "a.png", "cannot write: Not a directory"},
      {folder_ / "existing.png", "cannot write: Is a directory"},
      {folder_ / "existing.png" / "", "cannot write: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(MessageOf([&] { WriteImage(c.path, Pattern(7, 5), Format::Png); }), c.message);
  }
  EXPECT_EQ(Listing(), (Names{"existing.png", "plain-file"}));
  // Listing() shows the top level only, so a file left inside this folder needs its own check.
  EXPECT_TRUE(fs::is_empty(folder_ / "existing.png"));
  EXPECT_EQ(ReadBytes(folder_ / "plain-file"), FromString("keep me"));
}

// A write that fails part way, here on the file-size limit, leaves the old
// file as it was and no temporary beside it.
TEST_F(ImageFiles, FailedWriteLeavesTheOldFileIntact) {
  const fs::path path = folder_ / "picture.ppm";
  WriteImage(path, Pattern(7, 5), Format::Ppm);
  const Bytes old = ReadBytes(path);

  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit drops, so the saved one can be put back without privileges. 4096 bytes
  // hold the old picture's 105 bytes of samples but not the 30,000 of the new one.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
  // EFBIG, the "File too large" expected below.
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message =
      MessageOf([&] { WriteImage(path, Pattern(100, 100), Format::Ppm); });  // 30 kB
  // Limit and handler belong to the whole process, so both are restored before the checks.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(message, "cannot write: File too large");
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(Listing(), Names{"picture.ppm"});
}

TEST_F(ImageFiles, ImageThatCannotBeEncodedTouchesNothing) {
  const fs::path path = folder_ / "picture.jpg";
  WriteImage(path, Pattern(7, 5), Format::Jpeg);
  const Bytes old = ReadBytes(path);
  // One refused write aims at an existing file and the other at a new name, so the checks below
  // cover both an old file altered and a new one left behind.
  EXPECT_THROW(WriteImage(path, Pattern(7, 5), Format::Jpeg, {.jpegQuality = 0}), ImageError);
  EXPECT_THROW(WriteImage(folder_ / "new.png", Image{}, Format::Png), ImageError);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(Listing(), Names{"picture.jpg"});
}

TEST_F(ImageFiles, OverwritesTheFileItWasReadFrom) {
  const fs::path path = folder_ / "picture.bmp";
  WriteImage(path, Pattern(7, 5), Format::Bmp);
  Image image = ReadImage(path);
  // Inverted samples differ from the old ones everywhere, and BMP keeps them exactly, so the last
  // read shows whether the new pixels arrived.
  for (uint8_t& sample : image.rgb) sample = static_cast<uint8_t>(255 - sample);
  WriteImage(path, image, Format::Bmp);
  EXPECT_EQ(ReadImage(path).rgb, image.rgb);
  EXPECT_EQ(Listing(), Names{"picture.bmp"});
}

TEST_F(ImageFiles, NewFileHasTheModeOfAnyNewFile) {
  // The modes expected are 0644, 0640 and 0600: 0666 without the bits of each mask.
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    // Each mask needs a name of its own, since a file written over keeps its mode. The number is
    // in decimal: 022 gives mask18.png.
    const fs::path path = folder_ / ("mask" + std::to_string(mask) + ".png");
    const mode_t saved = umask(mask);
    WriteImage(path, Pattern(7, 5), Format::Png);
    umask(saved);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  }
}

TEST_F(ImageFiles, FileWrittenOverKeepsItsMode) {
  const fs::path path = folder_ / "private.png";
  WriteImage(path, Pattern(7, 5), Format::Png);
  // 0600 differs from the 0644 a new file gets under the common umask of 022, so a mode lost in
  // the second write would show.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  WriteImage(path, Pattern(3, 3), Format::Png);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The new width proves that the second write did replace the content.
  EXPECT_EQ(ReadImage(path).width, 3);
}

TEST_F(ImageFiles, WritesThroughASymbolicLink) {
  fs::create_directory(folder_ / "real");
  WriteImage(folder_ / "real" / "picture.png", Pattern(7, 5), Format::Png);
  // A relative target is resolved from the link's own folder, not from the current one.
  fs::create_symlink("real/picture.png", folder_ / "link.png");
  WriteImage(folder_ / "link.png", Pattern(3, 3), Format::Png);
  // Renaming a finished file onto the link's path would replace the link itself, so the link must
  // still be one and the new picture must be in the file it points to.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "link.png")));
  EXPECT_EQ(ReadImage(folder_ / "real" / "picture.png").width, 3);
  EXPECT_EQ(Listing(), (Names{"link.png", "real"}));
  EXPECT_EQ(fs::directory_entry(folder_ / "real" / "picture.png").exists(), true);
}

TEST_F(ImageFiles, BareFileNameIsInTheCurrentFolder) {
  const fs::path saved = fs::current_path();
  // A bare name has an empty parent path, which has to work as the current folder. That folder is
  // process-wide, so it is put back before the checks.
  fs::current_path(folder_.path());
  WriteImage("here.ppm", Pattern(7, 5), Format::Ppm);
  const Image back = ReadImage("here.ppm");
  fs::current_path(saved);
  EXPECT_EQ(back.rgb, Pattern(7, 5).rgb);
  EXPECT_EQ(Listing(), Names{"here.ppm"});
}

// ---- What a file written over keeps ----------------------------------------

// Everything `cp --preserve=all` keeps, written over by root and by the
// file's owner, an ordinary user: its ACL, whose mask (rwx, as the mode's
// group bits show) is wider than the owning group's r-x, so that losing the
// ACL would let the group write; its user. attributes, an empty one too;
// and, where the writer may read them, the others (trusted. for root). Set-ID
// bits and capabilities are for the program that was there and dropped.
struct KeptCase {
  const char* name;
  bool byOrdinaryUser;
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class FileWrittenOver : public testing::TestWithParam<KeptCase> {};

std::vector<std::string> AttributeNames(const fs::path& path) {
  char names[4096];
  const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
  std::vector<std::string> all;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(all.back().size()) + 1)
    all.emplace_back(names + at);
  std::sort(all.begin(), all.end());
  return all;
}

std::string AttributeValue(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, static_cast<size_t>(size));
}

std::string AclText(const fs::path& path) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return "(none)";
  char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
  std::string kept = text ? text : "(none)";
  acl_free(text);
  acl_free(acl);
  return kept;
}

TEST_P(FileWrittenOver, KeepsItsAclAndAttributesAndDropsSetIdBitsAndCapabilities) {
  const bool root = geteuid() == 0;
  const bool byOrdinaryUser = GetParam().byOrdinaryUser;
  // A user's own folder where the writer is one; else one on the build
  // tree's disk.
  std::optional<quvo::test::OrdinaryUserFolder> users;
  std::optional<quvo::test::TempFolder> disk;
  const fs::path folder = byOrdinaryUser ? users.emplace().path()
                                         : disk.emplace("quvo-kept", QUVO_TEST_DISK_DIR).path();
  const fs::path path = folder / "picture.ppm";
  WriteImage(path, Pattern(7, 5), Format::Ppm);
  if (byOrdinaryUser) quvo::test::HandOver(path);

  if (lsetxattr(path.c_str(), "user.comment", "kept", 4, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes: " << strerror(errno);
  ASSERT_EQ(lsetxattr(path.c_str(), "user.empty", "", 0, 0), 0);
  acl_t acl = acl_from_text("u::rw-,u:12345:rwx,g::r-x,m::rwx,o::---");
  ASSERT_NE(acl, nullptr);
  const int set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
  acl_free(acl);
  if (set != 0) GTEST_SKIP() << "this file system keeps no ACLs: " << strerror(errno);
  if (root) {
    ASSERT_EQ(lsetxattr(path.c_str(), "trusted.note", "root's", 6, 0), 0);
    // Version 2 file capabilities: CAP_NET_RAW permitted.
    const uint32_t capability[5] = {0x02000000, 1u << 13, 0, 0, 0};
    ASSERT_EQ(lsetxattr(path.c_str(), "security.capability", capability, sizeof capability, 0), 0);
  }
  // After the ACL, whose mask chmod rewrites.
  ASSERT_EQ(chmod(path.c_str(), 06670), 0);
  const std::string aclBefore = AclText(path);
  ASSERT_EQ(aclBefore, "user::rw-,user:12345:rwx,group::r-x,mask::rwx,other::---");

  auto write = [&] { WriteImage(path, Pattern(3, 3), Format::Ppm); };
  if (byOrdinaryUser)
    EXPECT_EQ(quvo::test::AsOrdinaryUser(write), "");
  else
    write();

  EXPECT_EQ(ReadImage(path).width, 3);
  EXPECT_EQ(AclText(path), aclBefore);
  EXPECT_EQ(quvo::test::ModeOf(path), 0670u) << "set-ID bits dropped, the mask as the group's";
  EXPECT_EQ(AttributeValue(path, "user.comment"), "kept");
  EXPECT_EQ(AttributeValue(path, "user.empty"), "");
  std::vector<std::string> expected = {"system.posix_acl_access", "user.comment", "user.empty"};
  if (root && !byOrdinaryUser) expected.insert(expected.begin() + 1, "trusted.note");
  EXPECT_EQ(AttributeNames(path), expected);
  if (byOrdinaryUser) {
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, quvo::test::TheOrdinaryUser().uid);
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, FileWrittenOver,
                         testing::Values(KeptCase{"ByThisProcess", false},
                                         KeptCase{"ByItsOwnerAnOrdinaryUser", true}),
                         [](const auto& info) { return info.param.name; });

// ---- The owner and group of a file written over ----------------------------

// The file written over belongs to 4242, group 4343; it is written by root,
// or by a child become that owner in that group or outside it, or someone
// else. Root and the owner give the new file the old one's owner and the
// group where they may; the mode stays in every case, and a hard link to the
// old file keeps the old contents.
constexpr uid_t kOwner = 4242;
constexpr gid_t kGroup = 4343;
constexpr uid_t kSomeoneElse = 4444;

struct OwnerCase {
  const char* name;
  std::optional<quvo::test::User> writer;  // none: this process (root)
  uid_t owner;
  gid_t group;
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class FileOfAnotherUser : public testing::TestWithParam<OwnerCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  }
};

TEST_P(FileOfAnotherUser, KeepsItsModeAndItsOwnerAndGroupWhereTheWriterMayGiveThem) {
  const OwnerCase& c = GetParam();
  quvo::test::OrdinaryUserFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);  // for any user to write in
  const fs::path path = folder / "out.png";
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(path, old);
  ASSERT_EQ(chown(path.c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(link(path.c_str(), (folder / "old.png").c_str()), 0);

  auto write = [&] { WriteImage(path, Pattern(3, 3), Format::Png); };
  if (c.writer)
    EXPECT_EQ(quvo::test::AsUser(*c.writer, write), "");
  else
    write();

  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, c.owner);
  EXPECT_EQ(status.st_gid, c.group);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadImage(path).width, 3);
  EXPECT_EQ(ReadBytes(folder / "old.png"), old);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, FileOfAnotherUser,
    testing::Values(OwnerCase{"ByRoot", std::nullopt, kOwner, kGroup},
                    OwnerCase{"ByItsOwnerInItsGroup", quvo::test::User{kOwner, kOwner, {kGroup}},
                              kOwner, kGroup},
                    OwnerCase{"ByItsOwnerOutsideItsGroup", quvo::test::User{kOwner, kOwner}, kOwner,
                              kOwner},
                    OwnerCase{"BySomeoneElse", quvo::test::User{kSomeoneElse, kSomeoneElse},
                              kSomeoneElse, kSomeoneElse}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quvo::image::test
