// What an ordinary user is refused (a folder it cannot read, a namespace of
// attributes it may not set) tested as one also when the suite runs as
// root, as CI runs it: the work runs in a forked child that drops to
// nobody, and does everything itself, against fixtures in a folder that
// user can reach. Nothing is executed from the build tree, which may sit
// under a home only its owner may enter.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quvo::test {

// Who the work runs as: nobody where this process is root, else this
// process's own user.
struct OrdinaryUser {
  uid_t uid;
  gid_t gid;
};
OrdinaryUser TheOrdinaryUser();

// A new folder the ordinary user owns, in a folder every user may pass
// through (the system's temporary folder, else /tmp), removed with all in it
// afterwards.
class OrdinaryUserFolder {
 public:
  explicit OrdinaryUserFolder(const std::string& prefix = "quvo-user");
  ~OrdinaryUserFolder();
  OrdinaryUserFolder(const OrdinaryUserFolder&) = delete;
  OrdinaryUserFolder& operator=(const OrdinaryUserFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `path` and everything in it the ordinary user's (where this process
// may give them away; as that user they are its already).
void HandOver(const std::filesystem::path& path);

// Who some work runs as: a user, its group and its supplementary groups.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups = {};
};

// Runs `work` in a forked child as `user`, as AsOrdinaryUser does; only
// root can become another user ("cannot become uid 4242" otherwise).
std::string AsUser(const User& user, const std::function<void()>& work);

// Runs `work` in a forked child as the ordinary user: its supplementary
// groups cleared, then its group and user set. GoogleTest's checks work in
// it as anywhere (their failures are printed as they happen); what comes
// back is empty when the child ran `work` through without a failed check,
// else what went wrong ("a check failed as uid 65534", "ended by signal
// 11").
std::string AsOrdinaryUser(const std::function<void()>& work);

}  // namespace quvo::test
