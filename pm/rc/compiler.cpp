// The statement parser: one handler per statement keyword, each reading its
// statement from the preprocessed token stream. A new statement (e.g. a
// dialog template) is a new handler and a line in FindStatement.
#include <pmres.h>

#include <algorithm>
#include <map>
#include <new>
#include <utility>

#include "codepage.h"
#include "error.h"
#include "expr.h"
#include "preprocessor.h"
#include "rc.h"

namespace pmrc {

namespace detail {
namespace {

constexpr int64_t kDefaultCodePage = 437;
constexpr int64_t kMaxId = 0xFFFF;
// The length byte counts the terminating NUL.
constexpr size_t kMaxStringBytes = 254;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool IsKeyword(const Token& t, std::string_view keyword) {
  return t.kind == TokenKind::Identifier && EqualsIgnoreCase(t.text, keyword);
}

bool IsBlockBegin(const Token& t) { return IsKeyword(t, "BEGIN") || t.isPunct("{"); }
bool IsBlockEnd(const Token& t) { return IsKeyword(t, "END") || t.isPunct("}"); }

// Load and memory options: meaningful to the original loader, not to ours.
bool IsResourceOption(const Token& t) {
  static constexpr std::string_view kOptions[] = {"PRELOAD",  "LOADONCALL",  "FIXED",
                                                  "MOVEABLE", "DISCARDABLE", "SEGALIGN"};
  for (std::string_view o : kOptions) {
    if (IsKeyword(t, o)) return true;
  }
  return false;
}

std::string Quoted(const Token& t) {
  return t.kind == TokenKind::End ? "end of file" : "'" + Describe(t) + "'";
}

class Compiler {
 public:
  Compiler(std::string_view text, std::string fileName, const Options& options)
      : pp_(text, std::move(fileName), options) {}

  std::vector<Resource> Run();

 private:
  using Handler = void (Compiler::*)(const Token& keyword);
  static Handler FindStatement(std::string_view keyword);

  void CodePage(const Token& keyword);
  void StringTable(const Token& keyword);
  void DlgInclude(const Token& keyword);

  void StringEntry(int tableLine);
  void DefineString(uint32_t id, std::string_view utf8, int line);

  [[noreturn]] void Fail(int line, std::string reason) {
    detail::Fail(pp_.fileName(), line, std::move(reason));
  }
  Token Take();
  int64_t Expression() {
    return EvaluateExpression(pp_, pp_.macros(), ExprMode::Statement, pp_.fileName());
  }
  uint32_t Id(std::string_view what);

  struct StringDef {
    std::string bytes;  // in the bundle's code page
    int line;
  };
  struct BundleInfo {
    int64_t codePage;
    int line;  // of its first string
  };
  struct DlgIncludeDef {
    std::string path;
    int line;
  };

  Preprocessor pp_;
  int64_t codePage_ = kDefaultCodePage;
  std::map<uint32_t, StringDef> strings_;
  std::map<uint32_t, BundleInfo> bundles_;
  std::map<uint32_t, DlgIncludeDef> dlgIncludes_;
};

Compiler::Handler Compiler::FindStatement(std::string_view keyword) {
  static constexpr std::pair<std::string_view, Handler> kStatements[] = {
      {"CODEPAGE", &Compiler::CodePage},
      {"STRINGTABLE", &Compiler::StringTable},
      {"DLGINCLUDE", &Compiler::DlgInclude},
  };
  for (const auto& [name, handler] : kStatements) {
    if (EqualsIgnoreCase(name, keyword)) return handler;
  }
  return nullptr;
}

Token Compiler::Take() {
  Token t = pp_.Next();
  if (t.kind == TokenKind::Error) Fail(t.line, t.text);
  return t;
}

uint32_t Compiler::Id(std::string_view what) {
  const int line = pp_.Peek().line;
  const int64_t id = Expression();
  if (id < 0 || id > kMaxId) {
    Fail(line, std::string(what) + " " + std::to_string(id) + " is out of range (0 to " +
                   std::to_string(kMaxId) + ")");
  }
  return static_cast<uint32_t>(id);
}

std::vector<Resource> Compiler::Run() {
  while (pp_.Peek().kind != TokenKind::End) {
    const Token keyword = Take();
    const Handler handler =
        keyword.kind == TokenKind::Identifier ? FindStatement(keyword.text) : nullptr;
    if (handler == nullptr) Fail(keyword.line, "unknown statement '" + Describe(keyword) + "'");
    (this->*handler)(keyword);
  }

  std::vector<Resource> resources;
  for (const auto& [bundle, info] : bundles_) {
    Resource r{RT_STRING, bundle, {}};
    r.data.push_back(static_cast<uint8_t>(info.codePage & 0xFF));
    r.data.push_back(static_cast<uint8_t>(info.codePage >> 8));
    const uint32_t first = (bundle - 1) * PM_STRINGS_PER_BUNDLE;
    for (uint32_t id = first; id < first + PM_STRINGS_PER_BUNDLE; ++id) {
      auto it = strings_.find(id);
      const std::string_view bytes = it == strings_.end() ? std::string_view() : it->second.bytes;
      r.data.push_back(static_cast<uint8_t>(bytes.size() + 1));
      r.data.insert(r.data.end(), bytes.begin(), bytes.end());
      r.data.push_back(0);
    }
    resources.push_back(std::move(r));
  }
  for (const auto& [id, def] : dlgIncludes_) {
    Resource r{RT_DLGINCLUDE, id, {def.path.begin(), def.path.end()}};
    r.data.push_back(0);
    resources.push_back(std::move(r));
  }
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::pair(a.type, a.id) < std::pair(b.type, b.id);
  });
  return resources;
}

void Compiler::CodePage(const Token& keyword) {
  const int64_t codePage = Expression();
  if (!IsKnownCodePage(codePage))
    Fail(keyword.line, "unknown code page " + std::to_string(codePage));
  codePage_ = codePage;
}

void Compiler::StringTable(const Token& keyword) {
  while (IsResourceOption(pp_.Peek())) pp_.Next();
  const Token open = Take();
  if (!IsBlockBegin(open)) {
    Fail(open.kind == TokenKind::End ? keyword.line : open.line,
         "expected BEGIN or '{' after STRINGTABLE, found " + Quoted(open));
  }
  while (true) {
    const Token& next = pp_.Peek();
    if (next.kind == TokenKind::End) Fail(keyword.line, "missing END for this STRINGTABLE");
    if (IsBlockEnd(next)) {
      pp_.Next();
      return;
    }
    // A forgotten END shows up as the next statement read as an entry.
    if (next.kind == TokenKind::Identifier && FindStatement(next.text) != nullptr &&
        pp_.macros().count(next.text) == 0) {
      Fail(next.line, "missing END for the STRINGTABLE at line " + std::to_string(keyword.line) +
                          " before " + next.text);
    }
    StringEntry(keyword.line);
  }
}

void Compiler::StringEntry(int tableLine) {
  const Token first = pp_.Peek();
  if (first.kind == TokenKind::String) Fail(first.line, "string " + Quoted(first) + " has no id");
  const uint32_t id = Id("string id");
  if (pp_.Peek().isPunct(",")) pp_.Next();

  const Token text = pp_.Peek();
  if (text.kind == TokenKind::Error) Take();
  if (text.kind != TokenKind::String) {
    if (text.kind == TokenKind::End) Fail(tableLine, "missing END for this STRINGTABLE");
    Fail(text.line,
         "expected a string after string id " + std::to_string(id) + ", found " + Quoted(text));
  }
  pp_.Next();
  std::string utf8 = text.text;
  // Literals side by side on one line are one string.
  while (pp_.Peek().kind == TokenKind::String && pp_.Peek().lineIndex == text.lineIndex)
    utf8 += pp_.Next().text;

  const Token& after = pp_.Peek();
  if (after.kind != TokenKind::End && !after.firstOnLine && !IsBlockEnd(after)) {
    if (after.kind == TokenKind::Error) Take();
    Fail(after.line,
         "unexpected " + Quoted(after) + " after the string of id " + std::to_string(id));
  }
  DefineString(id, utf8, first.line);
}

void Compiler::DefineString(uint32_t id, std::string_view utf8, int line) {
  const std::string idName = "string id " + std::to_string(id);
  if (auto it = strings_.find(id); it != strings_.end()) {
    Fail(line, idName + " is already defined at line " + std::to_string(it->second.line));
  }
  Converted converted = ConvertToCodePage(utf8, codePage_);
  if (converted.error) Fail(line, *converted.error + " (" + idName + ")");
  if (converted.bytes.size() > kMaxStringBytes) {
    Fail(line, idName + " is " + std::to_string(converted.bytes.size()) + " bytes long; at most " +
                   std::to_string(kMaxStringBytes) + " fit");
  }
  const uint32_t bundle = id / PM_STRINGS_PER_BUNDLE + 1;
  auto [it, inserted] = bundles_.try_emplace(bundle, BundleInfo{codePage_, line});
  if (!inserted && it->second.codePage != codePage_) {
    const uint32_t first = (bundle - 1) * PM_STRINGS_PER_BUNDLE;
    Fail(line, idName + " is given in code page " + std::to_string(codePage_) +
                   ", but its bundle (ids " + std::to_string(first) + " to " +
                   std::to_string(first + PM_STRINGS_PER_BUNDLE - 1) +
                   ") holds strings in code page " + std::to_string(it->second.codePage) +
                   " since line " + std::to_string(it->second.line));
  }
  strings_.emplace(id, StringDef{std::move(converted.bytes), line});
}

void Compiler::DlgInclude(const Token& keyword) {
  const uint32_t id = Id("DLGINCLUDE id");
  const Token& next = pp_.Peek();
  if (next.kind == TokenKind::End || next.firstOnLine)
    Fail(keyword.line, "DLGINCLUDE needs a file name");
  // The path may be quoted or written bare, as in "DLGINCLUDE 1 dlg.h".
  const std::string path = next.kind == TokenKind::String ? Take().text : pp_.RawWord();
  if (path.empty()) Fail(keyword.line, "DLGINCLUDE needs a file name");
  if (path.find('\0') != std::string::npos)
    Fail(keyword.line, "the DLGINCLUDE file name holds a NUL character");
  if (auto it = dlgIncludes_.find(id); it != dlgIncludes_.end()) {
    Fail(keyword.line, "DLGINCLUDE id " + std::to_string(id) + " is already defined at line " +
                           std::to_string(it->second.line));
  }
  dlgIncludes_.emplace(id, DlgIncludeDef{path, keyword.line});
}

}  // namespace
}  // namespace detail

Result CompileText(std::string_view text, std::string_view fileName, const Options& options) {
  Result result;
  try {
    detail::Compiler compiler(text, std::string(fileName), options);
    result.resources = compiler.Run();
  } catch (detail::CompileError& e) {
    result.resources.clear();
    result.error = std::move(e.diagnostic());
  } catch (const std::bad_alloc&) {
    result.resources.clear();
    result.error = Diagnostic{std::string(fileName), 0, "out of memory"};
  } catch (const std::exception& e) {
    result.resources.clear();
    result.error = Diagnostic{std::string(fileName), 0, e.what()};
  }
  return result;
}

Result CompileFile(const std::filesystem::path& script, const Options& options) {
  const std::string name = script.string();
  std::optional<std::string> text;
  try {
    text = detail::ReadFileBytes(script);
  } catch (const std::exception&) {
    text.reset();
  }
  if (!text) {
    Result result;
    result.error = Diagnostic{name, 0, "cannot read the script"};
    return result;
  }
  return CompileText(*text, name, options);
}

std::string FormatDiagnostic(const Diagnostic& d) {
  std::string out = d.file;
  if (d.line > 0) out += ":" + std::to_string(d.line);
  return out + ": error: " + d.reason;
}

}  // namespace pmrc
