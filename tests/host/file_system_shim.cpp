// Preloaded into quvo-host by its end-to-end tests: the file system made to
// behave as others do, or the program killed in the middle of a write, at
// the same point every time. Each behaviour is asked for by a variable:
//   QUVO_TEST_NO_TMPFILE     opening an unnamed file (O_TMPFILE) is refused
//                            with EOPNOTSUPP, as file systems without them do
//   QUVO_TEST_NO_EMPTY_PATH  linkat with AT_EMPTY_PATH fails with ENOENT, as
//                            for a process without CAP_DAC_READ_SEARCH
//   QUVO_TEST_KILL_IN_WRITE  the first write of 4096 bytes or more to a
//                            regular file writes half of them, then the
//                            process gets SIGKILL
//   QUVO_TEST_CRASH_OPENING  the process that opens a file of this name
//                            (the last part of its path) crashes there, by
//                            SIGSEGV
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool Asked(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

using OpenFunction = int (*)(const char*, int, ...);

int Open(const char* real, const char* path, int flags, mode_t mode) {
  if (const char* crashing = std::getenv("QUVO_TEST_CRASH_OPENING"); crashing && *crashing) {
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash ? slash + 1 : path, crashing) == 0) {
      // As a crash would be, whatever handler a sanitizer put in place.
      signal(SIGSEGV, SIG_DFL);
      raise(SIGSEGV);
    }
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && Asked("QUVO_TEST_NO_TMPFILE")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const auto open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, real));
  return open(path, flags, mode);
}

mode_t ModeOf(int flags, va_list arguments) {
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) return va_arg(arguments, mode_t);
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int linkat(int fromFolder, const char* from, int toFolder,
                                                  const char* to, int flags) {
  if ((flags & AT_EMPTY_PATH) && Asked("QUVO_TEST_NO_EMPTY_PATH")) {
    errno = ENOENT;
    return -1;
  }
  return static_cast<int>(syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* bytes, size_t count) {
  struct stat status;
  if (count >= 4096 && Asked("QUVO_TEST_KILL_IN_WRITE") && fstat(fd, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    syscall(SYS_write, fd, bytes, count / 2);
    kill(getpid(), SIGKILL);
  }
  return syscall(SYS_write, fd, bytes, count);
}

}  // extern "C"
