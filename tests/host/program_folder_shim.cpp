// Preloaded into quvo-host by the tests of where it looks for plug-ins: a
// system without /proc, as in a chroot or a container that has none, where
// the link /proc/self/exe cannot be read. With QUVO_TEST_NO_EXECFN set, the
// file the program was started from is not known either (as for a program
// started from a descriptor).
#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool IsProgramLink(const char* path) { return path && std::strcmp(path, "/proc/self/exe") == 0; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t readlink(const char* path, char* buffer,
                                                        size_t size) {
  if (IsProgramLink(path)) {
    errno = ENOENT;
    return -1;
  }
  return syscall(SYS_readlink, path, buffer, size);
}

__attribute__((visibility("default"))) ssize_t readlinkat(int folder, const char* path,
                                                          char* buffer, size_t size) {
  if (IsProgramLink(path)) {
    errno = ENOENT;
    return -1;
  }
  return syscall(SYS_readlinkat, folder, path, buffer, size);
}

__attribute__((visibility("default"))) unsigned long getauxval(unsigned long type) {
  const char* unknown = std::getenv("QUVO_TEST_NO_EXECFN");
  if (type == AT_EXECFN && unknown && *unknown) {
    errno = ENOENT;
    return 0;
  }
  using Function = unsigned long (*)(unsigned long);
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, "getauxval"))(type);
}

}  // extern "C"
