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
//   QUVO_TEST_SIGNAL_IN_WRITE=N  the same with signal N, after which the
//                            write goes on if the process is still there
//   QUVO_TEST_STALL_IN_WRITE=FILE  the same first write writes half, writes
//                            the process's number into FILE, and then waits a
//                            minute before it goes on, for the test to signal
//                            some process meanwhile
//   QUVO_TEST_SIGNAL_AT_LINK=N  signal N sent to the process as soon as
//                            linkat has given a file a hidden name (one
//                            starting with a dot), before it is renamed
//   QUVO_TEST_PROTECTED_SYMLINKS=V  /proc/sys/fs/protected_symlinks reads
//                            V ("absent": there is no such file)
//   QUVO_TEST_CRASH_OPENING  the process that opens a file of this name
//                            (the last part of its path) crashes there, by
//                            SIGSEGV
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool Asked(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

using OpenFunction = int (*)(const char*, int, ...);

// The system's setting as the test gives it, in a file of its own.
int ProtectedSymlinks(const char* value) {
  if (std::strcmp(value, "absent") == 0) {
    errno = ENOENT;
    return -1;
  }
  const int fd = memfd_create("protected_symlinks", MFD_CLOEXEC);
  if (fd < 0) return -1;
  syscall(SYS_write, fd, value, std::strlen(value));
  syscall(SYS_write, fd, "\n", 1);
  lseek(fd, 0, SEEK_SET);
  return fd;
}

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
  if (std::strcmp(path, "/proc/sys/fs/protected_symlinks") == 0 &&
      Asked("QUVO_TEST_PROTECTED_SYMLINKS"))
    return ProtectedSymlinks(std::getenv("QUVO_TEST_PROTECTED_SYMLINKS"));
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
  const int linked = static_cast<int>(syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
  const char* slash = std::strrchr(to, '/');
  if (linked == 0 && (slash ? slash[1] : to[0]) == '.' && Asked("QUVO_TEST_SIGNAL_AT_LINK"))
    kill(getpid(), std::atoi(std::getenv("QUVO_TEST_SIGNAL_AT_LINK")));
  return linked;
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* bytes, size_t count) {
  static bool stalled = false;
  struct stat written;
  if (Asked("QUVO_TEST_STALL_IN_WRITE") && !stalled && count >= 4096 && fstat(fd, &written) == 0 &&
      S_ISREG(written.st_mode)) {
    stalled = true;
    const ssize_t wrote = syscall(SYS_write, fd, bytes, count / 2);
    const int told =
        static_cast<int>(syscall(SYS_openat, AT_FDCWD, std::getenv("QUVO_TEST_STALL_IN_WRITE"),
                                 O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (told >= 0) {
      char number[24];
      const int length = std::snprintf(number, sizeof number, "%d\n", static_cast<int>(getpid()));
      syscall(SYS_write, told, number, static_cast<size_t>(length));
      close(told);
    }
    // Slept in steps, so that a signal's handler runs as it comes.
    for (int step = 0; step < 600; ++step) {
      const timespec pause{0, 100'000'000};
      nanosleep(&pause, nullptr);
    }
    return wrote;
  }
  static bool signalled = false;
  const int signal = Asked("QUVO_TEST_KILL_IN_WRITE") ? SIGKILL
                     : Asked("QUVO_TEST_SIGNAL_IN_WRITE")
                         ? std::atoi(std::getenv("QUVO_TEST_SIGNAL_IN_WRITE"))
                         : 0;
  struct stat status;
  if (signal != 0 && !signalled && count >= 4096 && fstat(fd, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    signalled = true;
    const ssize_t wrote = syscall(SYS_write, fd, bytes, count / 2);
    kill(getpid(), signal);
    return wrote;
  }
  return syscall(SYS_write, fd, bytes, count);
}

}  // extern "C"
