/*
 * Finds where the user's state and cache belong, makes folders and replaces files. The two lookups
 * only build a path and touch no folder; they give nothing when neither the XDG variable nor a
 * home can be used. Both kinds of write go through posix::WriteWhole, whose FileError comes out as
 * a StateError naming the target.
 */
#include "user_state.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "posix/posix_file.h"

namespace quvo::host {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  // Holds the strings `entry` points to, so the path is copied out before it goes. An entry too
  // long for it makes getpwuid_r fail, which counts as no home.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with `found` null means the user has no entry.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

[[noreturn]] void CannotWrite(const fs::path& target, int error) {
  throw StateError("cannot write " + target.string() + ": " + posix::SystemText(error));
}

}  // namespace

std::optional<fs::path> UserStateFolder() {
  // XDG: a relative path in the variable is not to be used.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return fs::path(state) / "quvo-host";
  const std::optional<fs::path> home = HomeFolder();
  if (!home) return std::nullopt;
  return *home / ".local" / "state" / "quvo-host";
}

std::optional<fs::path> UserCacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    return fs::path(cache) / "quvo-host";
  const std::optional<fs::path> home = HomeFolder();
  if (!home) return std::nullopt;
  return *home / ".cache" / "quvo-host";
}

void MakePrivateFolder(const fs::path& folder) {
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    // A part already there keeps its mode; only those made here get 0700.
    if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
    throw StateError("cannot make the folder " + made.string() + ": " + posix::SystemText(errno));
  }
  // mkdir gives EEXIST for a plain file too, so this check tells whether the path ends in a
  // folder. stat follows links, so a link to a folder will do.
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw StateError("cannot make the folder " + folder.string() + ": " +
                     posix::SystemText(ENOTDIR));
}

void WriteStateFile(const fs::path& target, const fs::path& temporary,
                    std::span<const std::span<const uint8_t>> pieces) {
  try {
    posix::WriteWhole(target, pieces, {.temporary = temporary, .mode = 0600, .sync = false});
  } catch (const posix::FileError& e) {
    CannotWrite(target, e.error());
  }
}

void WriteStateFile(const fs::path& target, const fs::path& temporary,
                    const std::function<int(int fd)>& write) {
  // Only a FileError is reworded; any other exception from `write` goes on to the caller.
  try {
    posix::WriteWhole(target, write, {.temporary = temporary, .mode = 0600, .sync = false});
  } catch (const posix::FileError& e) {
    CannotWrite(target, e.error());
  }
}

void WriteStateFile(const fs::path& target, std::span<const std::span<const uint8_t>> pieces) {
  WriteStateFile(target, fs::path(), pieces);
}

}  // namespace quvo::host
