/*
 * Runs a script's directives while handing out the tokens of its other lines. Peek loads a line
 * when the current tokens run out; Advance then walks the script, passing # lines to Directive,
 * until it meets a line to return. An #include opens the header as a File of its own and runs
 * Advance over it to the end before the including file goes on. Macros, once-only files and the
 * list of included files are shared by all of them, while #if groups belong to a single File.
 */
#include "preprocessor.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "error.h"

namespace pmrc::detail {

namespace fs = std::filesystem;

namespace {

// Counts nested headers without the script itself: a chain of 32 is accepted, and an #include that
// would open another inside the 32nd fails. This ends the recursion of a header that includes
// itself.
constexpr int kMaxIncludeDepth = 32;

// C library headers that C headers include for their own declarations. A
// script needs none of their contents, so they may be absent.
bool IsCLibraryHeader(std::string_view name) {
  // Consulted only for the <name> form and only after the search has failed, so a header of this
  // name that is found is still read.
  static constexpr std::string_view kHeaders[] = {
      "assert.h", "ctype.h",  "errno.h",   "float.h",  "inttypes.h", "limits.h",
      "math.h",   "stdarg.h", "stdbool.h", "stddef.h", "stdint.h",   "stdio.h",
      "stdlib.h", "string.h", "time.h",    "wchar.h",
  };
  for (std::string_view h : kHeaders) {
    if (h == name) return true;
  }
  return false;
}

size_t SkipSpace(std::string_view text, size_t i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

std::string_view Trim(std::string_view text) {
  const size_t b = SkipSpace(text, 0);
  size_t e = text.size();
  while (e > b && IsSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// The identifier at the start of `text` (after white space), or empty.
std::string_view LeadingIdentifier(std::string_view text, size_t* end = nullptr) {
  size_t b = SkipSpace(text, 0);
  size_t e = b;
  if (e < text.size() && IsIdentStart(text[e])) {
    while (e < text.size() && IsIdentChar(text[e])) ++e;
  }
  // Counted from the start of `text`, white space included: "  define X" gives "define" and end 8.
  // With no identifier it is the position after the white space.
  if (end != nullptr) *end = e;
  return text.substr(b, e - b);
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

std::optional<std::string> ReadFileBytes(const fs::path& path) {
  // Binary mode keeps the bytes as they are, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The reading state of one open file. Since the groups live here, a header can neither close nor
// continue an #if of the file that includes it.
struct Preprocessor::File {
  struct Group {
    int line;               // of the #if, #ifdef or #ifndef
    std::string directive;  // which of them
    bool parentActive;
    bool taken;  // some branch has been chosen
    bool active;
    bool inElse;
  };

  File(std::string n, fs::path d, fs::path c, std::string_view text, bool h)
      : name(std::move(n)), dir(std::move(d)), canonical(std::move(c)), source(text), header(h) {}

  // The innermost group is enough, because Directive makes a group active only when the one around
  // it is.
  bool active() const { return groups.empty() || groups.back().active; }

  int lineOf(size_t index, size_t offset) const {
    return source.physicalLine(source.lineBegin(index) + offset);
  }

  std::string name;  // as diagnostics show it
  fs::path dir;      // searched first by its own #include
  fs::path canonical;
  SourceText source;
  bool header;  // only directives count
  size_t nextLine = 0;
  std::vector<Group> groups;
};

// `options` is kept by reference and read at each #include, so it must outlive this object.
Preprocessor::Preprocessor(std::string_view text, std::string fileName, const Options& options)
    : options_(options) {
  // Taken before fileName is moved into the File, which needs the folder and the canonical path as
  // well.
  fs::path path(fileName);
  main_ =
      std::make_unique<File>(std::move(fileName), path.parent_path(), Canonical(path), text, false);
  // Lets a shared header hide C declarations from a resource script.
  macros_["RC_INVOKED"] = Macro{"1", false};
}

// Defined here, where File is complete; the unique_ptr cannot delete it from the header's forward
// declaration.
Preprocessor::~Preprocessor() = default;

const std::string& Preprocessor::fileName() const { return main_->name; }

// Peeking past the last token of a line runs the directives up to the next statement line, so
// macros() may change. The returned reference lasts only until another line is loaded or RawWord
// replaces the tokens.
const Token& Preprocessor::Peek() {
  while (tokenPos_ >= lineTokens_.size()) {
    if (atEnd_ || !LoadStatementLine()) {
      // Remembered so that later calls return End without running Advance again.
      atEnd_ = true;
      return end_;
    }
  }
  return lineTokens_[tokenPos_];
}

Token Preprocessor::Next() {
  Peek();
  // End is never consumed, so Next can be called repeatedly at the end of the script.
  if (tokenPos_ >= lineTokens_.size()) return end_;
  return lineTokens_[tokenPos_++];
}

// Goes back to the text of the current line because its tokens may have split the word or stopped
// inside it. For res\app.ico the tokens are "res" and an error at the backslash; the raw word is
// the whole path. Returns an empty string at the end of the script.
std::string Preprocessor::RawWord() {
  Peek();
  if (tokenPos_ >= lineTokens_.size()) return {};
  const std::string_view text = main_->source.line(currentLine_);
  const size_t begin = lineTokens_[tokenPos_].offset;
  size_t end = begin;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  // The old tokens after the word are useless if an error cut them short, so the rest of the line
  // is lexed afresh. Starting at `end` in the full line keeps the offsets valid for lineOf and for
  // another RawWord.
  std::vector<Token> rest = LexLine(text, end);
  for (Token& t : rest) {
    t.line = main_->lineOf(currentLine_, t.offset);
    t.lineIndex = currentLine_;
  }
  lineTokens_ = std::move(rest);
  tokenPos_ = 0;
  return std::string(text.substr(begin, end - begin));
}

bool Preprocessor::LoadStatementLine() {
  const std::optional<size_t> index = Advance(*main_);
  if (!index) {
    const std::string_view text = main_->source.text();
    // End is reported on the line of the last byte; an empty script has none, and size() - 1 would
    // wrap around.
    end_.line = text.empty() ? 1 : main_->source.physicalLine(text.size() - 1);
    return false;
  }
  lineTokens_ = LexLine(main_->source.line(*index));
  for (Token& t : lineTokens_) {
    t.line = main_->lineOf(*index, t.offset);
    t.lineIndex = *index;
  }
  tokenPos_ = 0;
  currentLine_ = *index;
  return true;
}

std::optional<size_t> Preprocessor::Advance(File& file) {
  while (file.nextLine < file.source.lineCount()) {
    // Moved on before the line is handled, so the next call resumes after it.
    const size_t index = file.nextLine++;
    const std::string_view text = file.source.line(index);
    const size_t first = SkipSpace(text, 0);
    // Directives are passed on even in a skipped group, since nested #if and #endif must still be
    // paired.
    if (first < text.size() && text[first] == '#') {
      Directive(file, index, first);
      continue;
    }
    // A header's own statement lines are dropped here, so for a header Advance returns only at its
    // end.
    if (first == text.size() || file.header || !file.active()) continue;
    return index;
  }
  // Checked before the groups, because an open comment can swallow the #endif and would otherwise
  // be reported as a missing one.
  if (auto line = file.source.unterminatedComment()) Fail(file.name, *line, "unterminated comment");
  if (!file.groups.empty()) {
    const File::Group& open = file.groups.back();
    Fail(file.name, open.line, "#" + open.directive + " without #endif");
  }
  return std::nullopt;
}

void Preprocessor::Directive(File& file, size_t index, size_t hash) {
  const std::string_view text = file.source.line(index);
  const int line = file.lineOf(index, hash);
  size_t nameEnd = 0;
  const std::string_view afterHash = text.substr(hash + 1);
  const std::string name(LeadingIdentifier(afterHash, &nameEnd));
  // Offsets are kept relative to the whole line: in "  #if X" the hash is at 2, the name ends 2
  // after it, and the argument starts at 5.
  const size_t argumentOffset = hash + 1 + nameEnd;
  const std::string_view argument = text.substr(argumentOffset);
  auto& groups = file.groups;

  if (name == "if" || name == "ifdef" || name == "ifndef") {
    bool value = false;
    if (file.active()) {
      if (name == "if") {
        value = Condition(file, index, argumentOffset, line) != 0;
      } else {
        const std::string_view macro = LeadingIdentifier(argument);
        if (macro.empty()) Fail(file.name, line, "#" + name + " needs a macro name");
        value = (macros_.count(std::string(macro)) != 0) == (name == "ifdef");
      }
      groups.push_back({line, name, true, value, value, false});
    } else {
      // `taken` starts out true, so no #elif or #else can activate a group nested in skipped text.
      // Its condition is not evaluated, so it cannot raise an error either.
      groups.push_back({line, name, false, true, false, false});
    }
    return;
  }
  if (name == "elif" || name == "else" || name == "endif") {
    if (groups.empty()) Fail(file.name, line, "#" + name + " without #if");
    File::Group& group = groups.back();
    if (name == "endif") {
      groups.pop_back();
      return;
    }
    if (group.inElse) Fail(file.name, line, "#" + name + " after #else");
    if (name == "else") {
      group.inElse = true;
      // Traced for #if 0, #elif 1, #else: the #if leaves `taken` false, the #elif sets `active`
      // and `taken`, and the #else then finds `taken` set and stays inactive.
      group.active = group.parentActive && !group.taken;
      group.taken = true;
      return;
    }
    group.active = false;
    // Once a branch has been taken, later conditions are not even evaluated.
    if (group.parentActive && !group.taken) {
      group.active = Condition(file, index, argumentOffset, line) != 0;
      group.taken = group.active;
    }
    return;
  }
  // Must come after the conditionals above, or a skipped group could never reach its #endif.
  if (!file.active()) return;  // anything else in a skipped group is ignored

  if (name == "define") {
    Define(file, argument, line);
  } else if (name == "undef") {
    const std::string_view macro = LeadingIdentifier(argument);
    if (macro.empty()) Fail(file.name, line, "#undef needs a macro name");
    macros_.erase(std::string(macro));
  } else if (name == "include") {
    Include(file, argument, line);
  } else if (name == "error") {
    Fail(file.name, line, "#error " + std::string(Trim(argument)));
  } else if (name == "pragma") {
    if (LeadingIdentifier(argument) == "once") onceFiles_.insert(file.canonical);
  } else if (name == "line" || name == "warning" || name == "ident") {
    // Nothing a resource table depends on.
  } else if (name.empty()) {
    // A # alone on its line is accepted and does nothing; "# 5" is reported.
    if (!Trim(afterHash).empty())
      Fail(file.name, line, "unknown directive '#" + std::string(Trim(afterHash)) + "'");
  } else {
    Fail(file.name, line, "unknown directive '#" + name + "'");
  }
}

int64_t Preprocessor::Condition(File& file, size_t index, size_t argumentOffset, int line) {
  // Lexed from an offset in the full line and not from a substring, so that lineOf finds the right
  // physical line for each token.
  std::vector<Token> tokens = LexLine(file.source.line(index), argumentOffset);
  for (Token& t : tokens) {
    t.line = file.lineOf(index, t.offset);
    t.lineIndex = index;
  }
  if (tokens.empty()) Fail(file.name, line, "#if needs an expression");
  VectorSource source(std::move(tokens), line);
  const int64_t value = EvaluateExpression(source, macros_, ExprMode::Conditional, file.name);
  const Token& rest = source.Peek();
  // An Error token carries its own message, which says more than "unexpected" would.
  if (rest.kind == TokenKind::Error) Fail(file.name, rest.line, rest.text);
  if (rest.kind != TokenKind::End)
    Fail(file.name, rest.line, "unexpected '" + Describe(rest) + "' after the condition");
  return value;
}

void Preprocessor::Define(File& file, std::string_view argument, int line) {
  size_t nameEnd = 0;
  const std::string name(LeadingIdentifier(argument, &nameEnd));
  if (name.empty()) Fail(file.name, line, "#define needs a macro name");
  if (name == "defined") Fail(file.name, line, "'defined' cannot be defined as a macro");
  Macro macro;
  std::string_view value = argument.substr(nameEnd);
  // Only a parenthesis that touches the name counts: "A(x) x+1" is function-like with value "x+1",
  // while "A (1)" is a plain macro with value "(1)".
  if (!value.empty() && value[0] == '(') {
    // Parameters directly after the name make a function-like macro, which
    // is kept only so that using it can be reported.
    const size_t close = value.find(')');
    if (close == std::string_view::npos)
      Fail(file.name, line, "missing ')' in the parameters of '" + name + "'");
    macro.functionLike = true;
    value.remove_prefix(close + 1);
  }
  macro.value = Trim(value);
  // Replaces an earlier definition without complaint. The value is a copy, so it outlives the
  // header text it came from.
  macros_[name] = std::move(macro);
}

void Preprocessor::Include(File& file, std::string_view argument, int line) {
  const std::string_view arg = Trim(argument);
  const char open = arg.empty() ? '\0' : arg[0];
  // No macros are expanded here; an argument that starts with neither " nor < leaves `close` at
  // '\0' and is rejected below.
  const char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
  const size_t closeAt = close == '\0' ? std::string_view::npos : arg.find(close, 1);
  if (closeAt == std::string_view::npos)
    Fail(file.name, line, "#include expects \"file\" or <file>");
  const std::string name(arg.substr(1, closeAt - 1));
  if (name.empty()) Fail(file.name, line, "#include names no file");
  if (!Trim(arg.substr(closeAt + 1)).empty()) {
    Fail(file.name, line,
         "unexpected '" + std::string(Trim(arg.substr(closeAt + 1))) + "' after #include");
  }

  const fs::path relative(name);
  std::vector<fs::path> candidates;
  if (relative.is_absolute()) {
    candidates.push_back(relative);
  } else {
    // Both forms search the including file's folder first, then the include directories in order;
    // the first regular file wins.
    candidates.push_back(file.dir / relative);
    for (const fs::path& dir : options_.includeDirs) candidates.push_back(dir / relative);
  }
  std::optional<fs::path> found;
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      found = candidate;
      break;
    }
  }
  if (!found) {
    if (open == '<' && IsCLibraryHeader(name)) return;
    Fail(file.name, line, "cannot find include file '" + name + "'");
  }
  fs::path canonical = Canonical(*found);
  if (onceFiles_.count(canonical) != 0) return;
  if (includeDepth_ >= kMaxIncludeDepth) {
    Fail(file.name, line, "#include nested too deeply (does '" + name + "' include itself?)");
  }

  const std::optional<std::string> contents = ReadFileBytes(*found);
  if (!contents) Fail(file.name, line, "cannot read include file '" + found->string() + "'");

  if (std::find(includedFiles_.begin(), includedFiles_.end(), *found) == includedFiles_.end())
    includedFiles_.push_back(*found);
  File header(found->string(), found->parent_path(), std::move(canonical), *contents, true);
  ++includeDepth_;
  // Macros defined by the header stay in macros_ for the lines after the #include. The result can
  // be ignored, since a header yields no statement line.
  Advance(header);
  --includeDepth_;
}

}  // namespace pmrc::detail
