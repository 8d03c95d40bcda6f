// Where Undo keeps the older steps' pixels when memory is short: a folder of
// this editor's own in the user's cache folder, locked (an fcntl record
// lock, held by this process alone and never passed to a child) for as long
// as the editor runs and removed when it ends. A folder whose lock nobody
// holds was left by an editor that was killed; the next one removes it.
// Each step is one file, compressed in pieces on the host's pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "image/image.h"
#include "posix/file_lock.h"

namespace quvo::host {

// Why a step cannot be kept or read back, in words for the person.
class StepCacheError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StepCache {
 public:
  // Folders in `root` that no editor holds are removed, then one of this
  // editor's own made there. StepCacheError when it cannot be made.
  explicit StepCache(const std::filesystem::path& root);
  // Its folder goes, with every step in it.
  ~StepCache();
  StepCache(const StepCache&) = delete;
  StepCache& operator=(const StepCache&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // The picture's pixels and alpha in a file of the cache; the number to
  // take them back by. StepCacheError (nothing left behind) when they cannot
  // be written: no folder, a full disk.
  uint64_t Put(const image::Image& picture);
  // The pixels and alpha of step `id` back into `picture`, and the step gone
  // from the cache; `progress` from 0 to 1 on the way. StepCacheError when
  // they cannot be read back whole: the step is gone all the same.
  void Take(uint64_t id, image::Image& picture, const std::function<void(double)>& progress = {});
  // Step `id` no longer wanted.
  void Forget(uint64_t id);

 private:
  std::filesystem::path FileOf(uint64_t id) const;

  std::filesystem::path folder_;
  posix::FileLock lock_;  // held while the cache lives
  uint64_t next_ = 1;
};

// The pixels and alpha in the cache's form, and back: for a bench that
// times them without a disk. `write` takes each piece in turn.
void CompressStep(const image::Image& picture,
                  const std::function<void(const void*, size_t)>& write);
// `read(buffer, n)` fills the next n bytes; false at the end of the data.
void DecompressStep(image::Image& picture, const std::function<bool(void*, size_t)>& read,
                    const std::function<void(double)>& progress = {});

}  // namespace quvo::host
