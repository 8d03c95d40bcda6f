/*
 * Runs quvo-host as a child process on an RGB picture and brings back its result, or a BridgeError
 * when a step fails. RunEffect ties the parts together: it makes a PrivateFolder, writes the input
 * with WritePam, asks TellsProgress what the program supports, launches it through Start, polls
 * two pipes until both end, reaps the child and loads the output with ReadNetpbm. After each Start
 * the parent has to close its own write ends, or the reading loops would never see the end of the
 * stream. The rectangle, settings and search functions start no process and can be used on their
 * own.
 */
#include "quvo_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quvo::gimp {

namespace {

bool IsProgram(const std::string& path) {
  // stat follows links, so a link to a program counts. The regular-file test is needed because
  // folders usually carry the execute bit too and would pass access alone.
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string FolderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  // A bare name gives ".", and so does an empty one, which is why FindQuvoHost tests pluginFile
  // for emptiness separately.
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Reads errno, so it has to be called before anything else can overwrite the failed call's value.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

constexpr char kFolderPrefix[] = "quvo-render-bars-";

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

void RemoveFolder(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // Only plain entries are unlinked; there is no descent into subfolders, and rmdir fails on a
      // folder that still holds one. That suffices for folders holding just the files of a run.
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        unlink((path + "/" + entry->d_name).c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

// The folders of this user's runs whose plug-in is gone: one that GIMP
// kills (SIGKILL) has no way to remove its own. Links are left alone.
void RemoveLeftFolders(const std::string& in) {
  DIR* dir = opendir(in.c_str());
  if (!dir) return;
  // Paths are gathered first and removed after closedir, so the listing is not changed while
  // readdir walks it.
  std::vector<std::string> left;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, kFolderPrefix, sizeof kFolderPrefix - 1) != 0) continue;
    char* end = nullptr;
    // Takes the id back out of the name PrivateFolder built: "quvo-render-bars-1234-Ab12Cd" gives
    // 1234 and leaves `end` at the "-" after it. A name without digits there gives 0 and is
    // skipped below.
    const long pid = std::strtol(name + sizeof kFolderPrefix - 1, &end, 10);
    struct stat st {};
    const std::string path = in + "/" + name;
    if (pid <= 0 || *end != '-' || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid())
      continue;
    // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH counts as gone:
    // EPERM means that a process with this id is running, so its folder stays.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) left.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : left) RemoveFolder(path);
}

// A folder of the bridge's own (mode 0700, as mkdtemp makes it) for the
// pictures it passes, named with the process's id and removed with
// everything in it however the run ends.
class PrivateFolder {
 public:
  PrivateFolder() {
    const std::string in = TemporaryFolder();
    RemoveLeftFolders(in);
    std::string pattern = in + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp replaces the six X's inside `pattern` itself, so afterwards the string is the real
    // path. When it fails, the throw leaves the object unconstructed and the destructor does not
    // run on an empty path.
    if (!mkdtemp(pattern.data())) throw BridgeError(SystemError("cannot make a folder in " + in));
    path_ = pattern;
  }
  ~PrivateFolder() { RemoveFolder(path_); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Both ends of a pipe, closed with it; neither goes through exec.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw BridgeError(SystemError("cannot make a pipe"));
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    CloseWrite();
    if (read_ >= 0) close(read_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return read_; }
  int Write() const { return write_; }
  void CloseWrite() {
    if (write_ >= 0) close(write_);
    // The -1 marks the end as closed, so the destructor, which calls this again, cannot close a
    // number that has since been given to another file.
    write_ = -1;
  }

 private:
  int read_ = -1, write_ = -1;
};

// Reads what is there without blocking; false at the end of the stream.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// The status of a child that could not start quvo-host.
constexpr int kCannotRun = 127;

std::string StatusText(int status) {
  // The signal case comes first because WEXITSTATUS means something only for a child that exited
  // by itself.
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return std::string("quvo-host was ended by a signal (") + (name ? name : "?") + ")";
  }
  if (WEXITSTATUS(status) == kCannotRun) return "quvo-host could not be started";
  return "quvo-host failed with status " + std::to_string(WEXITSTATUS(status)) +
         " and said nothing";
}

// Starts `argv` with standard input empty and standard output and error
// to `out` and `err` (-1: nowhere), `steps` as descriptor 3, and no other
// descriptor: GIMP's pipes to the plug-in stay out of quvo-host, so that a
// plug-in that ends never leaves them open. A plug-in ended by GIMP takes
// its quvo-host with it, which then removes what it was writing.
constexpr int kProgressFd = 3;

pid_t Start(const std::vector<char*>& argv, int out, int err, int steps) {
  // Taken before the fork so that the child can compare it with getppid() later.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // Both the parent (a positive id) and a failed fork (-1) leave here; callers test for a negative
  // value.
  if (pid != 0) return pid;
  // Only what is safe between fork and exec: a failure is told by the
  // status.
  const int null = open("/dev/null", O_RDWR);
  // dup2 clears close-on-exec on the copy, so 0 to 3 survive execv although the pipe ends
  // themselves were opened with O_CLOEXEC.
  dup2(null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(err >= 0 ? err : null, 2);
  dup2(steps >= 0 ? steps : null, kProgressFd);
  // Closes everything from descriptor 4 up, so it has to come after the dup2 calls, whose sources
  // may lie in that range.
  close_range(kProgressFd + 1, ~0u, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, no signal will ever come. The child has then been
  // given another parent, which this comparison notices.
  if (getppid() != parent) _exit(kCannotRun);
  execv(argv[0], argv.data());
  _exit(kCannotRun);
}

// Reads `fd` to its end into `into`; false, the program `pid` killed, when
// `limitTenths` tenths of a second run out first.
bool ReadAll(pid_t pid, int fd, std::string& into, int limitTenths) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  // Each poll waits at most 100 ms and counts as one tenth, so 50 passes never wait more than
  // about five seconds in all.
  for (int tenths = 0; tenths < limitTenths; ++tenths) {
    // revents starts at 0, so a poll cut short by a signal is not mistaken for data.
    pollfd watched = {fd, POLLIN, 0};
    if (poll(&watched, 1, 100) < 0 && errno != EINTR) break;
    if (watched.revents && !Drain(fd, into)) return true;
  }
  kill(pid, SIGKILL);
  return false;
}

// Whether quvo-host tells its progress to a descriptor, as its --help says
// (programs older than --progress-fd do not); a --help that takes more
// than five seconds says no.
bool TellsProgress(const std::string& quvoHost) {
  Pipe out;
  std::vector<char*> argv = {const_cast<char*>(quvoHost.c_str()), const_cast<char*>("--help"),
                             nullptr};
  const pid_t pid = Start(argv, out.Write(), -1, -1);
  if (pid < 0) return false;
  out.CloseWrite();
  std::string help;
  const bool whole = ReadAll(pid, out.Read(), help, 50);
  int status = 0;
  // Reaps the child on both paths, whether it ended by itself or ReadAll killed it, so that no
  // zombie is left. The loop repeats only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return whole && help.find("--progress-fd") != std::string::npos;
}

// The last whole "progress P" line's P as a fraction, or a negative number.
double LastProgress(const std::string& lines) {
  double fraction = -1;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    int percent = 0;
    // "progress 37" gives 0.37 and "progress 140" is held to 1.0. Lines of another form leave the
    // earlier value, so -1 comes back only when none matched.
    if (std::sscanf(line.c_str(), "progress %d", &percent) == 1)
      fraction = std::clamp(percent, 0, 100) / 100.0;
  }
  return fraction;
}

}  // namespace

std::optional<std::string> CheckSettings(const Settings& s) {
  const struct {
    const char* name;
    int32_t value, high;
  } ranges[] = {{"red", s.red, kMaxPosition},
                {"green", s.green, kMaxPosition},
                {"blue", s.blue, kMaxPosition},
                {"spacing", s.spacing, kMaxPosition},
                {"variation", s.variation, kMaxVariation},
                {"keep-colour", s.keepColour, 1}};
  for (const auto& r : ranges) {
    // The first value out of range is the one reported: red at 120 gives "red is 120, not from 0
    // to 99".
    if (r.value < 0 || r.value > r.high)
      return std::string(r.name) + " is " + std::to_string(r.value) + ", not from 0 to " +
             std::to_string(r.high);
  }
  return std::nullopt;
}

Rect Intersect(const Rect& a, const Rect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  // Right and bottom edges are exclusive, so rectangles that merely touch do not overlap. Every
  // miss returns the same all-zero Rect, which keeps == usable on results.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect PartNeeded(const Rect& box, const Rect& view) {
  const Rect seen = Intersect(box, view);
  if (seen.Empty()) return {};
  // With box {10, 10, 100, 80} and view {50, 0, 30, 40}, `seen` is {50, 10, 30, 30} and the result
  // {10, 10, 70, 80}: x from 10 to 80, y from 10 to 90.
  return {box.x, seen.y, seen.x + seen.width - box.x, box.y + box.height - seen.y};
}

std::optional<std::vector<uint8_t>> PixelsOf(const std::vector<uint8_t>& pixels, const Rect& outer,
                                             const Rect& inner, size_t bytesPerPixel) {
  // `outer` holds `inner` exactly when their intersection is `inner` itself. The length of
  // `pixels` is not checked: it must cover all of `outer`.
  if (inner.Empty() || Intersect(outer, inner) != inner) return std::nullopt;
  const size_t row = static_cast<size_t>(inner.width) * bytesPerPixel;
  std::vector<uint8_t> part;
  part.reserve(row * static_cast<size_t>(inner.height));
  for (int y = inner.y; y < inner.y + inner.height; ++y) {
    // Offset of the row's first wanted byte. For outer {10, 10, 70, 80}, inner {50, 10, 30, 30}
    // and 3 bytes a pixel, the first row starts at (0 * 70 + 40) * 3 = 120 and gives 90 bytes; the
    // next starts at 330.
    const auto from =
        pixels.begin() + static_cast<ptrdiff_t>(
                             (static_cast<size_t>(y - outer.y) * static_cast<size_t>(outer.width) +
                              static_cast<size_t>(inner.x - outer.x)) *
                             bytesPerPixel);
    part.insert(part.end(), from, from + static_cast<ptrdiff_t>(row));
  }
  return part;
}

std::string FindQuvoHost(const char* variable, const std::string& pluginFile, const char* path) {
  if (variable && *variable) {
    if (IsProgram(variable)) return variable;
    // A variable that is set but unusable is an error, not a reason to search on, so that a
    // mistyped path does not quietly run some other quvo-host.
    throw BridgeError(std::string("QUVO_HOST names '") + variable +
                      "', which is not a program that can be run");
  }
  const std::string beside = FolderOf(pluginFile) + "/quvo-host";
  if (!pluginFile.empty() && IsProgram(beside)) return beside;
  // In the build tree, the plug-in is build/gimp/quvo-render-bars and the
  // program build/bin/quvo-host.
  const std::string built = FolderOf(pluginFile) + "/../bin/quvo-host";
  if (!pluginFile.empty() && IsProgram(built)) return built;
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty entry, which shells take as the current folder, is skipped, so the folder GIMP
    // happens to run in is not searched that way.
    if (!folder.empty() && IsProgram(folder + "/quvo-host")) return folder + "/quvo-host";
  }
  throw BridgeError("quvo-host was not found beside the plug-in (" + beside +
                    ") nor on PATH: install it, or set QUVO_HOST to its path");
}

std::vector<std::string> ApplyArguments(const Settings& s, const std::string& input,
                                        const std::string& output) {
  // "apply" has to stay first: RunEffect inserts the progress option right after it.
  std::vector<std::string> args = {"apply",
                                   "--red",
                                   std::to_string(s.red),
                                   "--green",
                                   std::to_string(s.green),
                                   "--blue",
                                   std::to_string(s.blue),
                                   "--spacing",
                                   std::to_string(s.spacing),
                                   "--preview",
                                   std::to_string(s.variation)};
  if (s.keepColour) {
    args.push_back("--transparent");
    args.push_back(std::to_string(s.colour[0]) + "," + std::to_string(s.colour[1]) + "," +
                   std::to_string(s.colour[2]));
  }
  args.push_back(input);
  args.push_back("-o");
  args.push_back(output);
  return args;
}

void WritePam(const std::string& path, const RgbPicture& picture) {
  const std::string header = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                             std::to_string(picture.height) +
                             "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(picture.pixels.data()),
            static_cast<std::streamsize>(picture.pixels.size()));
  // Closing flushes the last buffered bytes, so the test comes after it; a disk that fills up at
  // that point is still reported.
  out.close();
  if (!out) throw BridgeError(SystemError("cannot write " + path));
}

RgbPicture ReadNetpbm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BridgeError(SystemError("cannot read quvo-host's result " + path));
  const auto bad = [&] {
    return BridgeError("quvo-host's result " + path + " is not a picture the bridge reads");
  };
  std::string magic;
  in >> magic;
  // The next word of a P5/P6 header, comments skipped.
  const auto word = [&] {
    std::string w;
    for (;;) {
      in >> std::ws;
      // Loops because several comment lines may follow one another, with blanks between them.
      if (in.peek() != '#') break;
      std::getline(in, w);
    }
    in >> w;
    return w;
  };
  int width = 0, height = 0, depth = 0, maxval = 0;
  try {
    if (magic == "P5" || magic == "P6") {
      width = std::stoi(word());
      height = std::stoi(word());
      maxval = std::stoi(word());
      depth = magic == "P6" ? 3 : 1;
      in.get();  // the one blank before the pixels
    } else if (magic == "P7") {
      std::string line;
      // Consumes the rest of the "P7" line, so that the loop starts at the first header field.
      std::getline(in, line);
      while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream fields(line);
        std::string key, value;
        fields >> key >> value;
        if (key == "WIDTH") width = std::stoi(value);
        if (key == "HEIGHT") height = std::stoi(value);
        if (key == "DEPTH") depth = std::stoi(value);
        if (key == "MAXVAL") maxval = std::stoi(value);
      }
    }
  } catch (const std::exception&) {
    // stoi throws on an empty or non-numeric word, which is how a header that is cut short ends up
    // here.
    throw bad();
  }
  // An unknown magic leaves all four at 0 and is refused here too. A maxval of 255 guarantees one
  // byte per sample, which the size computed below relies on.
  if (width <= 0 || height <= 0 || maxval != 255 || depth < 1 || depth > 4) throw bad();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> raw(count * static_cast<size_t>(depth));
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (static_cast<size_t>(in.gcount()) != raw.size()) throw bad();
  RgbPicture picture{width, height, std::vector<uint8_t>(count * 3)};
  // Grey (and grey with alpha) is spread over the three channels; alpha is
  // the layer's own business and dropped.
  const bool grey = depth < 3;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* from = &raw[i * static_cast<size_t>(depth)];
    // At depth 1 or 2, byte 0 goes to all three channels: grey 80 becomes 80, 80, 80. At depth 3
    // or 4, bytes 0 to 2 are copied and a fourth is ignored.
    for (int c = 0; c < 3; ++c) picture.pixels[i * 3 + static_cast<size_t>(c)] = from[grey ? 0 : c];
  }
  return picture;
}

std::string FailureLine(const std::string& standardError, int status) {
  std::istringstream in(standardError);
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // rfind with position 0 is a prefix test. After "quvo-host: warning: a", a line "quvo-host: b"
    // is returned at once; with no such line, the last non-empty one serves, even a warning.
    if (line.rfind("quvo-host: ", 0) == 0 && line.rfind("quvo-host: warning: ", 0) != 0)
      return line;
    last = line;
  }
  return last.empty() ? StatusText(status) : last;
}

RgbPicture RunEffect(const std::string& quvoHost, const Settings& settings,
                     const RgbPicture& picture, const std::function<void(double)>& tick) {
  // Declared first so that it is destroyed last, on a throw as well as on return.
  PrivateFolder folder;
  const std::string input = folder.Path() + "/in.pam", output = folder.Path() + "/out.ppm";
  WritePam(input, picture);

  std::vector<std::string> args = ApplyArguments(settings, input, output);
  const bool progress = TellsProgress(quvoHost);
  if (progress) args.insert(args.begin() + 1, {"--progress-fd", std::to_string(kProgressFd)});
  std::vector<char*> argv = {const_cast<char*>(quvoHost.c_str())};
  // argv points into the strings of `args`, so `args` must not change from here until Start has
  // returned; the insertion above has to come before.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Pipe errors, steps;
  const pid_t pid = Start(argv, -1, errors.Write(), steps.Write());
  if (pid < 0) throw BridgeError(SystemError("cannot start quvo-host"));
  errors.CloseWrite();
  steps.CloseWrite();
  fcntl(errors.Read(), F_SETFL, O_NONBLOCK);
  fcntl(steps.Read(), F_SETFL, O_NONBLOCK);

  std::string errorText, stepText;
  bool errorsOpen = true, stepsOpen = true;
  const auto wait = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  // Both pipes are drained throughout the run, since a child writing to a full pipe would block
  // and never finish.
  while (errorsOpen || stepsOpen) {
    pollfd fds[2] = {{errors.Read(), POLLIN, 0}, {steps.Read(), POLLIN, 0}};
    // poll ignores a negative descriptor. Left in, an ended pipe would report its hang-up at once
    // each time and turn the wait into a busy loop.
    if (!errorsOpen) fds[0].fd = -1;
    if (!stepsOpen) fds[1].fd = -1;
    const int ready = poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    if (errorsOpen && fds[0].revents) errorsOpen = Drain(errors.Read(), errorText);
    if (stepsOpen && fds[1].revents) stepsOpen = Drain(steps.Read(), stepText);
    try {
      if (tick) tick(progress ? LastProgress(stepText) : -1);
    } catch (...) {
      // The caller gave up on this run: it is ended, and its folder goes.
      kill(pid, SIGKILL);
      // Waiting for the killed child before rethrowing makes sure that it no longer writes when
      // the folder is removed.
      wait();
      throw;
    }
  }
  const int status = wait();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw BridgeError(FailureLine(errorText, status));
  // The format is taken from the file's magic, not from the name out.ppm.
  RgbPicture result = ReadNetpbm(output);
  if (result.width != picture.width || result.height != picture.height)
    throw BridgeError("quvo-host gave back a picture of another size");
  return result;
}

}  // namespace quvo::gimp
