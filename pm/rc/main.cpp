// pm-rc [-I DIR]... INPUT.rc -o OUTPUT.cpp [-d DEPFILE] [--table NAME]
//
// Exit status: 0 done, 1 the script is malformed or the output cannot be
// written (no output is left behind), 2 wrong usage.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rc.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: pm-rc [-I DIR]... INPUT.rc -o OUTPUT.cpp [-d DEPFILE] [--table NAME]\n"
    "Compiles a resource script into a C++ source file defining the module's\n"
    "resource table.\n"
    "  -I DIR        also look for #include files in DIR (after the including file's folder)\n"
    "  -o FILE       the C++ file to write\n"
    "  -d FILE       also write, in make's form, the files the output depends on:\n"
    "                the script and every file it includes\n"
    "  --table NAME  name the table NAME and keep it inside the library it is\n"
    "                linked into, instead of exporting the module's table\n"
    "  --help        show this text\n";

struct Arguments {
  std::vector<fs::path> includeDirs;
  std::optional<fs::path> input;
  std::optional<fs::path> output;
  std::optional<fs::path> depfile;
  std::optional<std::string> table;
  bool help = false;
};

std::optional<Arguments> Parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view option) -> std::optional<std::string_view> {
      if (arg.size() > option.size()) return arg.substr(option.size());  // -IDIR
      if (i + 1 < argc) return std::string_view(argv[++i]);
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--table") {
      if (i + 1 >= argc || args.table || !pmrc::IsIdentifier(argv[i + 1])) return std::nullopt;
      args.table = argv[++i];
    } else if (arg.starts_with("-I")) {
      auto dir = value("-I");
      if (!dir) return std::nullopt;
      args.includeDirs.emplace_back(*dir);
    } else if (arg.starts_with("-o")) {
      auto file = value("-o");
      if (!file || args.output) return std::nullopt;
      args.output = fs::path(*file);
    } else if (arg.starts_with("-d")) {
      auto file = value("-d");
      if (!file || args.depfile) return std::nullopt;
      args.depfile = fs::path(*file);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;
    } else {
      if (args.input) return std::nullopt;
      args.input = fs::path(arg);
    }
  }
  return args;
}

// A file created next to the output and renamed onto it once complete, so
// that an interrupted or failed run never leaves a partial output behind.
class TempFile {
 public:
  explicit TempFile(const fs::path& target) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = mkstemp(pattern.data());
    if (fd_ >= 0) path_ = pattern;
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool CommitTo(const fs::path& target) {
    // mkstemp makes the file private; the output is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) return false;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return false;
    if (rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

int WriteOutput(const fs::path& output, const std::string& text) {
  TempFile temp(output);
  if (!temp.ok() || !temp.Write(text) || !temp.CommitTo(output)) {
    std::fprintf(stderr, "pm-rc: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
    return kExitError;
  }
  return 0;
}

// A path as make reads it in a rule: spaces, '#' and '$' escaped, as
// compilers write their depfiles.
std::string MakePath(const fs::path& path) {
  std::string out;
  for (const char c : path.string()) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

std::string DepfileText(const fs::path& output, const fs::path& script,
                        const std::vector<fs::path>& included) {
  std::string text = MakePath(output) + ": " + MakePath(script);
  for (const fs::path& file : included) text += " \\\n  " + MakePath(file);
  return text + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = Parse(argc, argv);
  if (args && args->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!args || !args->input || !args->output) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  pmrc::Options options;
  options.includeDirs = args->includeDirs;
  const pmrc::Result result = pmrc::CompileFile(*args->input, options);
  if (result.error) {
    std::fprintf(stderr, "%s\n", pmrc::FormatDiagnostic(*result.error).c_str());
    // A stale output from an earlier run would look up to date; remove it.
    std::error_code ec;
    fs::remove(*args->output, ec);
    return kExitError;
  }
  // The depfile first: an output without it would look up to date with
  // headers the build never learnt of.
  if (args->depfile) {
    const int status =
        WriteOutput(*args->depfile, DepfileText(*args->output, *args->input, result.includedFiles));
    if (status != 0) return status;
  }
  return WriteOutput(*args->output,
                     pmrc::EmitCpp(result.resources, args->input->filename().string(),
                                   args->table.value_or(std::string())));
}
