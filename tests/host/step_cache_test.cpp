// The disk cache of Undo's older steps: pixels and alpha back exactly, the
// editor's folder locked while the cache lives and removed after, folders
// killed editors left removed at the next start and those of editors still
// running kept, and a cache that cannot be written or read back told.
#include "editor/step_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "files.h"

namespace quvo::host {
namespace {

namespace fs = std::filesystem;

// Bytes that vary, as a photo's do, and a run of one value, as bars have.
image::Image Varied(size_t pixels, bool withAlpha) {
  image::Image picture;
  picture.width = static_cast<int>(pixels);
  picture.height = 1;
  picture.rgb.resize(pixels * 3);
  uint32_t x = 12345;
  for (size_t i = 0; i < picture.rgb.size(); ++i) {
    x = x * 1103515245 + 12345;
    picture.rgb[i] = i < picture.rgb.size() / 2 ? static_cast<uint8_t>(x >> 24) : 200;
  }
  if (withAlpha) picture.alpha.assign(pixels, 128);
  return picture;
}

// Whether a process other than this one holds a lock on `file`: a child
// asks fcntl for one of its own.
bool LockedByAnother(const fs::path& file) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(file.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    _exit(fd < 0 ? 2 : fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Another editor, running: a child process that holds the lock on `file`
// until the holder ends.
class OtherEditor {
 public:
  explicit OtherEditor(const fs::path& file) {
    int ready[2], done[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(done), 0);
    child_ = fork();
    if (child_ == 0) {
      const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      const char held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &held, 1);
      char end;
      close(done[1]);
      (void)!read(done[0], &end, 1);
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char held = 0;
    EXPECT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    close(ready[0]);
  }
  ~OtherEditor() {
    close(done_);
    waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
  int done_ = -1;
};

TEST(StepCache, PixelsAndAlphaComeBackExactlyAndTheStepLeavesTheDisk) {
  test::TempFolder root;
  StepCache cache(root.path());
  // Several pieces and a last one cut short; none at all.
  for (const size_t pixels : {size_t{5'000'123}, size_t{0}}) {
    SCOPED_TRACE(pixels);
    const image::Image picture = Varied(pixels, true);
    const uint64_t id = cache.Put(picture);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.folder()), fs::directory_iterator()), 2);
    image::Image back;
    std::vector<double> progress;
    cache.Take(id, back, [&](double done) { progress.push_back(done); });
    EXPECT_EQ(back.rgb, picture.rgb);
    EXPECT_EQ(back.alpha, picture.alpha);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    if (pixels) {
      EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.folder()), fs::directory_iterator()), 1)
        << "only the lock is left";
  }
}

TEST(StepCache, ItsFolderIsLockedWhileItLivesAndGoneAfter) {
  test::TempFolder root;
  fs::path folder;
  {
    StepCache cache(root / "quvo-host");
    folder = cache.folder();
    EXPECT_EQ(folder.parent_path(), root / "quvo-host");
    EXPECT_NE(folder.filename().string()[0], '.');
    cache.Put(Varied(1000, false));
    EXPECT_TRUE(LockedByAnother(folder / "lock"));
    // A second cache in the same process (fcntl sees no lock of its own)
    // leaves the first's folder and its lock alone.
    StepCache second(root / "quvo-host");
    EXPECT_TRUE(fs::exists(folder / "lock"));
    EXPECT_TRUE(LockedByAnother(folder / "lock"));
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(root / "quvo-host"));
}

TEST(StepCache, FoldersNoEditorHoldsAreRemovedAtStartAndALiveOnesKept) {
  test::TempFolder root;
  const fs::path killed = root / "101-dead";     // its editor was killed
  const fs::path noLock = root / "102-nolock";   // none to hold
  const fs::path live = root / "103-live";       // an editor runs
  const fs::path making = root / ".104-making";  // being made by another
  for (const fs::path& f : {killed, noLock, live, making}) fs::create_directories(f);
  root.Write("101-dead/lock", "");
  root.Write("101-dead/1.step", "pixels");
  root.Write("102-nolock/1.step", "pixels");
  root.Write("103-live/1.step", "pixels");
  const OtherEditor other(live / "lock");

  const StepCache cache(root.path());
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(noLock));
  EXPECT_TRUE(fs::exists(live / "1.step"));
  EXPECT_TRUE(fs::exists(making));
}

TEST(StepCache, AStepThatCannotBeWrittenOrReadBackIsTold) {
  test::TempFolder root;
  StepCache cache(root.path());
  const image::Image picture = Varied(100'000, false);

  const uint64_t cut = cache.Put(picture);
  const fs::path file = cache.folder() / (std::to_string(cut) + ".step");
  fs::resize_file(file, fs::file_size(file) / 2);
  image::Image back;
  EXPECT_THROW(cache.Take(cut, back), StepCacheError);
  EXPECT_FALSE(fs::exists(file)) << "what cannot be read back is let go";
  EXPECT_TRUE(back.rgb.empty());

  fs::remove_all(cache.folder());
  try {
    cache.Put(picture);
    ADD_FAILURE() << "written without a folder";
  } catch (const StepCacheError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write " + cache.folder().string()),
              std::string::npos)
        << e.what();
  }
}

TEST(StepCache, ARootThatCannotBeMadeIsTold) {
  test::TempFolder root;
  root.Write("file", "x");
  EXPECT_THROW(StepCache(root / "file" / "quvo-host"), StepCacheError);
}

}  // namespace
}  // namespace quvo::host
