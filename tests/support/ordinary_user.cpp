/*
 * Runs test work under an unprivileged identity and prepares files that identity can use.
 * TheOrdinaryUser picks the ids that HandOver gives files to and that AsOrdinaryUser passes to
 * AsUser, so fixtures and work agree on the owner. AsUser forks, changes identity in the child
 * alone, and turns the child's exit status into a message, empty for success. Whatever the work
 * changes in memory stays in the child.
 */
#include "ordinary_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quvo::test {

namespace fs = std::filesystem;

OrdinaryUser TheOrdinaryUser() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry also returns 0, with found left null, so both are tested.
  if (getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return {found->pw_uid, found->pw_gid};
  return {65534, 65534};  // nobody's usual numbers, where the database lacks it
}

namespace {

// Whether every user may pass through each folder on the way to `folder`.
bool Reachable(const fs::path& folder) {
  fs::path at;
  for (const fs::path& part : fs::absolute(folder)) {
    // For /tmp/a this checks /, /tmp and then /tmp/a itself; a folder that cannot be examined
    // counts as closed.
    at /= part;
    struct stat status;
    if (::stat(at.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH)) return false;
  }
  return true;
}

}  // namespace

OrdinaryUserFolder::OrdinaryUserFolder(const std::string& prefix) {
  fs::path parent = fs::temp_directory_path();
  if (!Reachable(parent)) parent = "/tmp";
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards. It creates the
  // folder with mode 0700, which the chmod below opens for passing through.
  if (!mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
  path_ = pattern;
  ::chmod(path_.c_str(), 0711);
  HandOver(path_);
}

OrdinaryUserFolder::~OrdinaryUserFolder() {
  // The user's work may have left folders it took its own leave to read.
  std::error_code ignored;
  // Each folder is visited before its contents, so the chmod takes effect before increment tries
  // to open it.
  for (auto i = fs::recursive_directory_iterator(path_, ignored);
       i != fs::recursive_directory_iterator(); i.increment(ignored))
    if (i->is_directory(ignored) && !i->is_symlink(ignored)) ::chmod(i->path().c_str(), 0700);
  fs::remove_all(path_, ignored);
}

void HandOver(const fs::path& path) {
  if (::geteuid() != 0) return;
  const OrdinaryUser user = TheOrdinaryUser();
  auto give = [&](const fs::path& p) {
    // lchown changes a symbolic link itself, never the file it points to.
    if (::lchown(p.c_str(), user.uid, user.gid) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot hand over " + p.string());
  };
  give(path);
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

std::string AsOrdinaryUser(const std::function<void()>& work) {
  const OrdinaryUser user = TheOrdinaryUser();
  return AsUser({user.uid, user.gid}, work);
}

std::string AsUser(const User& user, const std::function<void()>& work) {
  // Nothing buffered is written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::string("cannot fork: ") + std::strerror(errno);
  if (child == 0) {
    int status = 0;
    const bool already = ::geteuid() == user.uid && ::getegid() == user.gid;
    // The user is changed last: once root is given up, setting the groups would be refused.
    if (!already && (::setgroups(user.groups.size(), user.groups.data()) != 0 ||
                     ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
      std::fprintf(stderr, "cannot become uid %u: %s\n", unsigned(user.uid), std::strerror(errno));
      status = 3;
    } else {
      try {
        work();
        // The child's test results vanish with it, so a failed check reaches the parent only as
        // this status.
        if (::testing::Test::HasFailure()) status = 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        status = 2;
      }
    }
    // _exit does not flush stdio, so messages still buffered would be lost.
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return std::string("cannot wait: ") + std::strerror(errno);
  const std::string who = "uid " + std::to_string(user.uid);
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case 0:
      return "";
    case 1:
      return "a check failed as " + who;
    case 2:
      return "an exception as " + who + " (above)";
    case 3:
      return "cannot become " + who;
    default:
      return "exited with " + std::to_string(WEXITSTATUS(status));
  }
}

}  // namespace quvo::test
