#include "posix/attributes.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "posix/posix_file.h"

namespace quvo::posix {

namespace {

[[noreturn]] void Fail(int error) { throw FileError(error); }

// The file system keeps no such thing, or the file went meanwhile: nothing
// there to keep.
bool NothingThere(int error) { return error == ENOTSUP || error == ENOSYS || error == ENOENT; }

class Acl {
 public:
  explicit Acl(acl_t acl) : acl_(acl) {}
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  ~Acl() {
    if (acl_) acl_free(acl_);
  }
  acl_t get() const { return acl_; }

 private:
  acl_t acl_;
};

// After the permissions: chmod makes an ACL's mask the group's bits, and a
// mask narrower than those is what the old file's ACL may have given.
void KeepAcl(int fd, const std::filesystem::path& old) {
  const Acl acl(acl_get_file(old.c_str(), ACL_TYPE_ACCESS));
  if (!acl.get()) {
    if (NothingThere(errno)) return;
    Fail(errno);
  }
  // One the permissions say in full is there already.
  if (acl_equiv_mode(acl.get(), nullptr) == 0) return;
  if (acl_set_fd(fd, acl.get()) != 0) Fail(errno);
}

// What the *xattr calls put in `buffer` for `ask(nullptr, 0)` then
// `ask(data, size)`, again while it grows meanwhile; -1 with errno set.
template <typename Ask>
ssize_t Fetched(std::vector<char>& buffer, Ask ask) {
  for (;;) {
    const ssize_t size = ask(nullptr, 0);
    if (size <= 0) return size;
    buffer.resize(static_cast<size_t>(size));
    const ssize_t got = ask(buffer.data(), buffer.size());
    if (got >= 0 || errno != ERANGE) return got;
  }
}

bool Skipped(std::string_view name) {
  // The ACL is kept as an ACL; capabilities are dropped; the integrity
  // measurements are of the old bytes, and the kernel's to write.
  return name == "system.posix_acl_access" || name == "system.posix_acl_default" ||
         name == "security.capability" || name == "security.evm" || name == "security.ima";
}

void KeepExtendedAttributes(int fd, const std::filesystem::path& old) {
  std::vector<char> names;
  const ssize_t listed = Fetched(
      names, [&](char* data, size_t size) { return ::llistxattr(old.c_str(), data, size); });
  if (listed < 0) {
    if (NothingThere(errno)) return;
    Fail(errno);
  }
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(listed);) {
    const std::string_view name(names.data() + at);
    at += name.size() + 1;
    if (name.empty() || Skipped(name)) continue;
    const bool users = name.starts_with("user.");
    const ssize_t size = Fetched(value, [&](char* data, size_t room) {
      return ::lgetxattr(old.c_str(), name.data(), data, room);
    });
    if (size < 0 || ::fsetxattr(fd, name.data(), value.data(), static_cast<size_t>(size), 0) != 0) {
      // Another namespace's may be closed to this process (trusted.,
      // security. under a policy); the user's own is not.
      if (users) Fail(errno);
    }
  }
}

}  // namespace

void KeepAttributes(int fd, const std::filesystem::path& old, const struct stat& status) {
  const uid_t self = ::geteuid();
  if (self == 0 || self == status.st_uid)
    (void)::fchown(fd, self == 0 ? status.st_uid : static_cast<uid_t>(-1), status.st_gid);
  // After the owner: a change of owner clears the set-ID bits.
  if (::fchmod(fd, status.st_mode & 0777) != 0) Fail(errno);
  KeepAcl(fd, old);
  KeepExtendedAttributes(fd, old);
}

}  // namespace quvo::posix
