// What a file written over keeps of the one it replaces, as `cp
// --preserve=all` keeps it: the new file is a new inode, so everything the
// old one carried besides its bytes is given to it again.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace quvo::posix {

// Gives the new file `fd` what the regular file at `old` (as lstat found it:
// `status`) has: its owner and group where this process may give them (as
// root, or as its owner, then only a group it is in), its permissions
// without the set-user-ID, set-group-ID and sticky bits, its access ACL,
// and its extended attributes: the user. ones always, the others where this
// process may read and set them. A file's capabilities (security.capability)
// are not kept: they are for the program that was there, not for what
// replaces it; nor are its integrity measurements (security.ima and
// security.evm), which are of the old bytes. FileError when the permissions, the ACL or a user. attribute
// cannot be given, since the file would then be open to more than the old
// one was, or lose what its owner put on it.
void KeepAttributes(int fd, const std::filesystem::path& old, const struct stat& status);

}  // namespace quvo::posix
