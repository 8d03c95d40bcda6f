// The statement parser: one handler per statement keyword, each reading its
// statement from the preprocessed token stream. A new statement is a new
// handler and a line in FindStatement.
#include <pmres.h>
// The style and class constants of the dialog statements come from the window
// system's own header, so that the defaults the compiler adds cannot drift.
#include <pmwin.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <utility>

#include "codepage.h"
#include "dlgtemplate.h"
#include "error.h"
#include "expr.h"
#include "preprocessor.h"
#include "rc.h"

namespace pmrc {

namespace detail {
namespace {

using DialogTemplate = pm::dlgtemplate::Template;
using DialogItem = pm::dlgtemplate::Item;

// Strings and dialog texts use this page until the script's first CODEPAGE statement.
constexpr int64_t kDefaultCodePage = 437;
// Checked before ids are narrowed: a dialog item's id is stored in 16 bits, so 65536 would
// otherwise wrap to 0.
constexpr int64_t kMaxId = 0xFFFF;
// The length byte counts the terminating NUL.
constexpr size_t kMaxStringBytes = 254;
// Texts, class names and control data of a dialog template carry a USHORT
// length, as does its item count.
constexpr size_t kMaxDialogLength = 0xFFFF;
// Positions may be negative, but ItemOperands passes 0 as the lower bound for cx and cy.
constexpr int64_t kMinCoordinate = INT16_MIN;
constexpr int64_t kMaxCoordinate = INT16_MAX;
// Styles and flags are ULONGs; negative values are their two's complement,
// as in C.
constexpr int64_t kMinBits = INT32_MIN;
// With the two bounds together, -1 and 0xFFFFFFFF are both accepted and give the same 32 bits
// after the cast.
constexpr int64_t kMaxBits = UINT32_MAX;
// CTLDATA words are USHORTs, or SHORTs when written negative.
constexpr int64_t kMinWord = INT16_MIN;
constexpr int64_t kMaxWord = UINT16_MAX;

// The statements that make a control, and what each adds to the style that
// is written. CONTROL names its class and adds nothing. A LISTBOX shows
// items, not a text, and is written without one.
struct ControlKind {
  std::string_view keyword;
  std::string_view className;  // empty for CONTROL
  // OR-ed with the written style, so a script can add bits but cannot clear these.
  uint32_t defaultStyle;
  // When false, the statement starts with its id, and no comma is expected before it.
  bool hasText = true;
};

// CTEXT, for example, comes to 0x1 | 0x10000 | 0x80000000 | 0x100 = 0x80010101.
constexpr uint32_t kTextStyle = SS_TEXT | WS_GROUP | WS_VISIBLE;
constexpr uint32_t kPushButtonStyle = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// Searched by FindControl, which hands out pointers into this table. The empty class name is what
// marks CONTROL: it makes the parser read a class operand and permits CTLDATA.
constexpr ControlKind kControls[] = {
    {"CONTROL", {}, 0},
    {"LTEXT", WC_STATIC, kTextStyle | DT_LEFT},
    {"CTEXT", WC_STATIC, kTextStyle | DT_CENTER},
    {"RTEXT", WC_STATIC, kTextStyle | DT_RIGHT},
    {"GROUPBOX", WC_STATIC, SS_GROUPBOX | WS_GROUP | WS_VISIBLE},
    {"PUSHBUTTON", WC_BUTTON, kPushButtonStyle},
    {"DEFPUSHBUTTON", WC_BUTTON, kPushButtonStyle | BS_DEFAULT},
    {"ENTRYFIELD", WC_ENTRYFIELD, WS_TABSTOP | WS_VISIBLE},
    {"LISTBOX", WC_LISTBOX, WS_TABSTOP | WS_VISIBLE, false},
};

// Class names a CONTROL may give instead of a string. They are recognised
// by name, before macro expansion: pmwin.h defines them as string pointers,
// which the expression evaluator cannot read.
constexpr std::pair<std::string_view, std::string_view> kClassNames[] = {
    {"WC_FRAME", WC_FRAME},           {"WC_STATIC", WC_STATIC},
    {"WC_BUTTON", WC_BUTTON},         {"WC_SLIDER", WC_SLIDER},
    {"WC_ENTRYFIELD", WC_ENTRYFIELD}, {"WC_PROGRESSBAR", WC_PROGRESSBAR},
    {"WC_LISTBOX", WC_LISTBOX},       {"WC_SCROLLBAR", WC_SCROLLBAR},
};

// Folds ASCII letters only, independent of the locale. Passing both end iterators makes texts of
// different length unequal, so a keyword's prefix does not match it.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The kind is checked first, so a quoted "END" stays a string and does not close a block.
bool IsKeyword(const Token& t, std::string_view keyword) {
  return t.kind == TokenKind::Identifier && EqualsIgnoreCase(t.text, keyword);
}

// The two spellings are interchangeable, so a block opened with BEGIN may be closed with '}'.
bool IsBlockBegin(const Token& t) { return IsKeyword(t, "BEGIN") || t.isPunct("{"); }
bool IsBlockEnd(const Token& t) { return IsKeyword(t, "END") || t.isPunct("}"); }

// Load and memory options: meaningful to the original loader, not to ours.
bool IsResourceOption(const Token& t) {
  // Accepted between the keyword (or the DLGTEMPLATE id) and the block's opening, in any number
  // and order, and then dropped.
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

// Compiles one script in one pass. Handlers check each statement and store the result by id in the
// maps; Run turns the maps into resources once the whole script has been read. The first error
// ends the pass through Fail, so no handler has to recover or undo what it stored.
class Compiler {
 public:
  Compiler(std::string_view text, std::string fileName, const Options& options)
      : pp_(text, std::move(fileName), options) {}

  std::vector<Resource> Run();
  const std::vector<std::filesystem::path>& includedFiles() const { return pp_.includedFiles(); }

 private:
  using Handler = void (Compiler::*)(const Token& keyword);
  // Returns null for a name that starts no statement. Run uses it to dispatch, and
  // IsStatementStart uses it to notice a forgotten END.
  static Handler FindStatement(std::string_view keyword);

  void CodePage(const Token& keyword);
  void StringTable(const Token& keyword);
  void DlgInclude(const Token& keyword);

  void DlgTemplate(const Token& keyword);

  void StringEntry(int tableLine);
  void DefineString(uint32_t id, std::string_view utf8, int line);

  void OpenBlock(const Token& keyword, std::string_view what);
  Token PeekInBlock(const Token& keyword, std::string_view what);
  bool IsStatementStart(const Token& t);
  const ControlKind* FindControl(const Token& t);

  void Dialog(const Token& keyword, DialogTemplate& dialog);
  void Control(DialogTemplate& dialog);
  DialogItem ItemOperands(const Token& keyword, std::string_view name, bool hasText = true);
  std::string ItemText(const Token& keyword, std::string_view name);
  std::string ClassOperand(const Token& keyword);
  std::vector<uint8_t> CtlData();
  int Comma(const Token& keyword, std::string_view name, std::string_view what);
  int64_t Value(int commaLine, std::string_view name, std::string_view what, int64_t min,
                int64_t max);
  // Reads one ", value" operand. Comma runs first, as its result is an argument of Value, and the
  // comma's line is where a missing value gets reported.
  int64_t Operand(const Token& keyword, std::string_view name, std::string_view what, int64_t min,
                  int64_t max) {
    return Value(Comma(keyword, name, what), name, what, min, max);
  }
  std::string InCodePage(std::string_view utf8, int line, std::string_view what);

  // Does not return, so code after a failed check can rely on the condition having held.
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
  // A bundle has one code page field for its 16 strings, so the page is fixed by the first string
  // that lands in it.
  struct BundleInfo {
    int64_t codePage;
    int line;  // of its first string
  };
  struct DlgIncludeDef {
    std::string path;
    int line;
  };
  struct DialogDef {
    std::vector<uint8_t> data;
    int line;
  };

  Preprocessor pp_;
  // The page in force at this point of the script; a CODEPAGE statement affects what follows it,
  // not what was already converted.
  int64_t codePage_ = kDefaultCodePage;
  std::map<uint32_t, StringDef> strings_;
  // Keyed by bundle number, id / 16 + 1, whereas strings_ is keyed by the string id itself. Each
  // string in strings_ has its bundle here, which is how Run finds them.
  std::map<uint32_t, BundleInfo> bundles_;
  std::map<uint32_t, DlgIncludeDef> dlgIncludes_;
  std::map<uint32_t, DialogDef> dialogs_;
};

Compiler::Handler Compiler::FindStatement(std::string_view keyword) {
  static constexpr std::pair<std::string_view, Handler> kStatements[] = {
      {"CODEPAGE", &Compiler::CodePage},
      {"STRINGTABLE", &Compiler::StringTable},
      {"DLGINCLUDE", &Compiler::DlgInclude},
      {"DLGTEMPLATE", &Compiler::DlgTemplate},
  };
  for (const auto& [name, handler] : kStatements) {
    if (EqualsIgnoreCase(name, keyword)) return handler;
  }
  return nullptr;
}

// Consumes a token and reports it if it is an error token. Elsewhere, "if (kind == Error) Take();"
// after a Peek relies on this: Take reads the same token again and fails with the token's own
// message, so the more general message below it is not reached.
Token Compiler::Take() {
  Token t = pp_.Next();
  if (t.kind == TokenKind::Error) Fail(t.line, t.text);
  return t;
}

uint32_t Compiler::Id(std::string_view what) {
  // Noted before the expression is evaluated, because evaluation consumes its tokens.
  const int line = pp_.Peek().line;
  const int64_t id = Expression();
  if (id < 0 || id > kMaxId) {
    Fail(line, std::string(what) + " " + std::to_string(id) + " is out of range (0 to " +
                   std::to_string(kMaxId) + ")");
  }
  return static_cast<uint32_t>(id);
}

// Reads statements up to the end of the script, then builds the output. Nothing is emitted earlier
// because strings of one bundle may come from several STRINGTABLEs. It is meant to run once per
// object, as the dialog data is moved out of the map at the end.
std::vector<Resource> Compiler::Run() {
  while (pp_.Peek().kind != TokenKind::End) {
    const Token keyword = Take();
    const Handler handler =
        keyword.kind == TokenKind::Identifier ? FindStatement(keyword.text) : nullptr;
    if (handler == nullptr) Fail(keyword.line, "unknown statement '" + Describe(keyword) + "'");
    (this->*handler)(keyword);
  }

  std::vector<Resource> resources;
  // Writes all 16 slots of every bundle that holds at least one string. If only id 17 is defined,
  // as "Hi", bundle 2 covers ids 16 to 31: slot 16 is 01 00, slot 17 is 03 'H' 'i' 00, and the
  // other 14 are again 01 00.
  for (const auto& [bundle, info] : bundles_) {
    Resource r{RT_STRING, bundle, {}};
    // Low byte first: 437 is 0x01B5 and is written as B5 01.
    r.data.push_back(static_cast<uint8_t>(info.codePage & 0xFF));
    r.data.push_back(static_cast<uint8_t>(info.codePage >> 8));
    // Inverts the id / 16 + 1 of DefineString, giving the bundle's lowest id.
    const uint32_t first = (bundle - 1) * PM_STRINGS_PER_BUNDLE;
    for (uint32_t id = first; id < first + PM_STRINGS_PER_BUNDLE; ++id) {
      auto it = strings_.find(id);
      // A view of the bytes held by the map, which does not change in this loop. An undefined id
      // becomes an empty string, so a reader cannot tell it from one defined as "".
      const std::string_view bytes = it == strings_.end() ? std::string_view() : it->second.bytes;
      // Cannot overflow the byte: DefineString limits a string to 254 bytes, so the count with the
      // NUL is at most 255.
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
  for (auto& [id, def] : dialogs_)
    resources.push_back(Resource{RT_DIALOG, id, std::move(def.data)});
  // Orders across the three groups: dialogs (5), then strings (6), then DLGINCLUDEs (14), each by
  // id. The maps hold an id once per type, so no two entries compare equal and the order is fully
  // determined.
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::pair(a.type, a.id) < std::pair(b.type, b.id);
  });
  return resources;
}

void Compiler::CodePage(const Token& keyword) {
  const int64_t codePage = Expression();
  // Checked before it is stored, since later conversions take codePage_ as a known page.
  if (!pm::codepage::IsKnown(codePage))
    Fail(keyword.line, "unknown code page " + std::to_string(codePage));
  codePage_ = codePage;
}

void Compiler::StringTable(const Token& keyword) {
  while (IsResourceOption(pp_.Peek())) pp_.Next();
  OpenBlock(keyword, "STRINGTABLE");
  while (!IsBlockEnd(PeekInBlock(keyword, "STRINGTABLE"))) StringEntry(keyword.line);
  // Consumes the END that the loop condition has only peeked at.
  pp_.Next();
}

void Compiler::OpenBlock(const Token& keyword, std::string_view what) {
  const Token open = Take();
  if (!IsBlockBegin(open)) {
    // At the end of the script the statement's own line is reported, as the last line would not
    // show which block is meant.
    Fail(open.kind == TokenKind::End ? keyword.line : open.line,
         "expected BEGIN or '{' after " + std::string(what) + ", found " + Quoted(open));
  }
}

// The next token of the block `keyword` opened. The script ending, or going
// on with a statement (a forgotten END), before the block's END is reported.
Token Compiler::PeekInBlock(const Token& keyword, std::string_view what) {
  // A copy, so it remains usable when the caller moves on. An error token passes through here and
  // is reported by whoever parses the entry.
  const Token next = pp_.Peek();
  if (next.kind == TokenKind::End) Fail(keyword.line, "missing END for this " + std::string(what));
  if (IsStatementStart(next)) {
    Fail(next.line, "missing END for the " + std::string(what) + " at line " +
                        std::to_string(keyword.line) + " before " + next.text);
  }
  return next;
}

// A name the script has defined as a macro does not count, so such a macro can still be used as an
// id inside a block. As CODEPAGE is a statement, it cannot appear within a block, and one block's
// texts share a page.
bool Compiler::IsStatementStart(const Token& t) {
  return t.kind == TokenKind::Identifier && FindStatement(t.text) != nullptr &&
         pp_.macros().count(t.text) == 0;
}

// Parses one entry: id, an optional comma, then string literals on one line, as in: 17, "Hel"
// "lo". The table's line is passed in for reporting a script that ends in the middle.
void Compiler::StringEntry(int tableLine) {
  const Token first = pp_.Peek();
  // Caught ahead of Id to name the real mistake. It also covers a literal continued on the next
  // line, which is not joined to the entry before it.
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

  // An entry ends at a line break or the block's end. So 1 "a" } is accepted, while 1 "a" 2 "b" on
  // one line is an error.
  const Token& after = pp_.Peek();
  if (after.kind != TokenKind::End && !after.firstOnLine && !IsBlockEnd(after)) {
    if (after.kind == TokenKind::Error) Take();
    Fail(after.line,
         "unexpected " + Quoted(after) + " after the string of id " + std::to_string(id));
  }
  DefineString(id, utf8, first.line);
}

// Stores a string after checking for a duplicate id, converting it and checking its length and its
// bundle's page. The line kept is that of the id, for later duplicate messages.
void Compiler::DefineString(uint32_t id, std::string_view utf8, int line) {
  const std::string idName = "string id " + std::to_string(id);
  if (auto it = strings_.find(id); it != strings_.end()) {
    Fail(line, idName + " is already defined at line " + std::to_string(it->second.line));
  }
  std::string bytes = InCodePage(utf8, line, idName);
  // Measured after conversion, since the table stores code page bytes and their number can differ
  // from that of the UTF-8 text.
  if (bytes.size() > kMaxStringBytes) {
    Fail(line, idName + " is " + std::to_string(bytes.size()) + " bytes long; at most " +
                   std::to_string(kMaxStringBytes) + " fit");
  }
  // Id 35 gives 35 / 16 + 1 = 3, the bundle of ids 32 to 47.
  const uint32_t bundle = id / PM_STRINGS_PER_BUNDLE + 1;
  // Inserts for the bundle's first string and otherwise leaves the existing entry alone, so the
  // comparison below is against the page that string set.
  auto [it, inserted] = bundles_.try_emplace(bundle, BundleInfo{codePage_, line});
  if (!inserted && it->second.codePage != codePage_) {
    const uint32_t first = (bundle - 1) * PM_STRINGS_PER_BUNDLE;
    Fail(line, idName + " is given in code page " + std::to_string(codePage_) +
                   ", but its bundle (ids " + std::to_string(first) + " to " +
                   std::to_string(first + PM_STRINGS_PER_BUNDLE - 1) +
                   ") holds strings in code page " + std::to_string(it->second.codePage) +
                   " since line " + std::to_string(it->second.line));
  }
  strings_.emplace(id, StringDef{std::move(bytes), line});
}

// Converts to the page now in force, or fails with the converter's reason followed by `what`,
// which names the text concerned. Callers check the length themselves, as their limits differ.
std::string Compiler::InCodePage(std::string_view utf8, int line, std::string_view what) {
  std::string why;
  std::optional<std::string> bytes =
      pm::codepage::ToCodePage(utf8, static_cast<int>(codePage_), &why);
  if (!bytes) Fail(line, why + " (" + std::string(what) + ")");
  // Texts are NUL-terminated once loaded.
  if (bytes->find('\0') != std::string::npos)
    Fail(line, "a string cannot hold U+0000 (" + std::string(what) + ")");
  return std::move(*bytes);
}

void Compiler::DlgInclude(const Token& keyword) {
  const uint32_t id = Id("DLGINCLUDE id");
  // The name has to be on the same line as the id; otherwise the first word of the next statement
  // would be taken for it.
  const Token& next = pp_.Peek();
  if (next.kind == TokenKind::End || next.firstOnLine)
    Fail(keyword.line, "DLGINCLUDE needs a file name");
  // The path may be quoted or written bare, as in "DLGINCLUDE 1 dlg.h".
  const std::string path = next.kind == TokenKind::String ? Take().text : pp_.RawWord();
  if (path.empty()) Fail(keyword.line, "DLGINCLUDE needs a file name");
  // The resource is a NUL-terminated path, so an embedded NUL would cut it short for its reader.
  // The bytes are otherwise kept as read, with no code page conversion.
  if (path.find('\0') != std::string::npos)
    Fail(keyword.line, "the DLGINCLUDE file name holds a NUL character");
  if (auto it = dlgIncludes_.find(id); it != dlgIncludes_.end()) {
    Fail(keyword.line, "DLGINCLUDE id " + std::to_string(id) + " is already defined at line " +
                           std::to_string(it->second.line));
  }
  dlgIncludes_.emplace(id, DlgIncludeDef{path, keyword.line});
}

// Reads an id, options and a block that holds exactly one DIALOG. The dialog is built as a
// Template and encoded at once, so the map holds finished bytes.
void Compiler::DlgTemplate(const Token& keyword) {
  const Token& first = pp_.Peek();
  if (first.kind == TokenKind::End || IsBlockBegin(first))
    Fail(keyword.line, "DLGTEMPLATE needs an id");
  const uint32_t id = Id("DLGTEMPLATE id");
  const std::string name = "DLGTEMPLATE " + std::to_string(id);
  if (auto it = dialogs_.find(id); it != dialogs_.end()) {
    Fail(keyword.line, "DLGTEMPLATE id " + std::to_string(id) + " is already defined at line " +
                           std::to_string(it->second.line));
  }
  while (IsResourceOption(pp_.Peek())) pp_.Next();
  OpenBlock(keyword, "DLGTEMPLATE");

  const Token window = PeekInBlock(keyword, "DLGTEMPLATE");
  if (IsBlockEnd(window)) Fail(window.line, name + " has no DIALOG");
  if (IsKeyword(window, "WINDOW") || IsKeyword(window, "FRAME"))
    Fail(window.line, "the window of a DLGTEMPLATE must be a DIALOG, not " + window.text);
  if (!IsKeyword(window, "DIALOG")) {
    if (window.kind == TokenKind::Error) Take();
    Fail(window.line, "expected DIALOG in " + name + ", found " + Quoted(window));
  }
  DialogTemplate dialog;
  // Must be the page InCodePage converts the texts to. No CODEPAGE can come between this line and
  // the dialog's last text.
  dialog.codePage = static_cast<uint16_t>(codePage_);
  Dialog(Take(), dialog);

  const Token end = PeekInBlock(keyword, "DLGTEMPLATE");
  if (!IsBlockEnd(end)) {
    if (IsKeyword(end, "DIALOG")) Fail(end.line, name + " already has its DIALOG");
    if (end.kind == TokenKind::Error) Take();
    Fail(end.line, "expected the END of the DLGTEMPLATE at line " + std::to_string(keyword.line) +
                       ", found " + Quoted(end));
  }
  pp_.Next();
  dialogs_.emplace(id, DialogDef{pm::dlgtemplate::Encode(dialog), keyword.line});
}

// DIALOG "title", id, x, y, cx, cy [, style [, frame creation flags]], then
// its controls in BEGIN ... END. It becomes item 0, the frame.
void Compiler::Dialog(const Token& keyword, DialogTemplate& dialog) {
  DialogItem frame = ItemOperands(keyword, "DIALOG");
  frame.parent = PM_DLG_NO_ITEM;
  frame.className = WC_FRAME;
  // Stays 0 when no flags are written. Flags can be given only after a style, as the operands are
  // told apart by position.
  uint32_t flags = 0;
  if (pp_.Peek().isPunct(",")) {
    frame.style = static_cast<uint32_t>(Operand(keyword, "DIALOG", "style", kMinBits, kMaxBits));
    if (pp_.Peek().isPunct(",")) {
      flags = static_cast<uint32_t>(
          Operand(keyword, "DIALOG", "frame creation flags", kMinBits, kMaxBits));
    }
  }
  // The four bytes are written even for 0, low byte first: title bar, system menu and dialog
  // border (0x0B) become 0B 00 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    frame.ctlData.push_back(static_cast<uint8_t>(flags >> shift));
  if (IsKeyword(pp_.Peek(), "CTLDATA")) {
    Fail(pp_.Peek().line,
         "a DIALOG takes no CTLDATA: its control data are its frame creation flags");
  }
  // Added before any control is read, which gives the frame index 0, the parent index Control
  // writes into each item.
  dialog.items.push_back(std::move(frame));

  OpenBlock(keyword, "DIALOG");
  while (!IsBlockEnd(PeekInBlock(keyword, "DIALOG"))) Control(dialog);
  pp_.Next();
}

// Macro names are excluded for the same reason as in IsStatementStart. Value also calls this, to
// see that an operand is missing because the next control has begun.
const ControlKind* Compiler::FindControl(const Token& t) {
  if (t.kind != TokenKind::Identifier || pp_.macros().count(t.text) != 0) return nullptr;
  for (const ControlKind& kind : kControls) {
    if (EqualsIgnoreCase(kind.keyword, t.text)) return &kind;
  }
  return nullptr;
}

// Parses one control and appends it. Operands are read in script order: text and id, position and
// size, then the class for CONTROL, then the optional style and CTLDATA.
void Compiler::Control(DialogTemplate& dialog) {
  const Token keyword = Take();
  const ControlKind* kind = FindControl(keyword);
  if (kind == nullptr) {
    if (IsKeyword(keyword, "DIALOG") || IsKeyword(keyword, "WINDOW") ||
        IsKeyword(keyword, "FRAME")) {
      Fail(keyword.line, "a " + keyword.text + " inside a DIALOG is not supported");
    }
    if (IsKeyword(keyword, "CTLDATA"))
      Fail(keyword.line, "CTLDATA must follow the CONTROL statement it belongs to");
    if (IsKeyword(keyword, "PRESPARAMS"))
      Fail(keyword.line, "presentation parameters (PRESPARAMS) are not supported");
    Fail(keyword.line, "unknown control statement " + Quoted(keyword));
  }
  const std::string_view name = kind->keyword;
  DialogItem item = ItemOperands(keyword, name, kind->hasText);
  item.parent = 0;
  if (kind->className.empty()) {
    Comma(keyword, name, "class");
    item.className = ClassOperand(keyword);
  } else {
    item.className = kind->className;
  }
  // For CONTROL this is 0, so its style is exactly what the script gives; even WS_VISIBLE has to
  // be written.
  item.style = kind->defaultStyle;
  if (pp_.Peek().isPunct(","))
    item.style |= static_cast<uint32_t>(Operand(keyword, name, "style", kMinBits, kMaxBits));
  // May stand on a line of its own, since this is tested before the check that the statement has
  // ended.
  if (IsKeyword(pp_.Peek(), "CTLDATA")) {
    if (!kind->className.empty()) {
      Fail(pp_.Peek().line,
           "CTLDATA must follow a CONTROL statement; " + std::string(name) + " takes none");
    }
    item.ctlData = CtlData();
  }

  const Token after = pp_.Peek();
  if (after.kind != TokenKind::End && !after.firstOnLine && !IsBlockEnd(after)) {
    if (after.kind == TokenKind::Error) Take();
    Fail(after.line, "unexpected " + Quoted(after) + " after the " + std::string(name));
  }
  // Item 0, the frame, is already in.
  if (dialog.items.size() >= kMaxDialogLength)
    Fail(keyword.line, "a dialog template holds at most 65535 items");
  // The order of appending is the template order, and with it the tab order.
  dialog.items.push_back(std::move(item));
}

// "text", id, x, y, cx, cy: what every window statement starts with (the
// text left out by those that have none).
DialogItem Compiler::ItemOperands(const Token& keyword, std::string_view name, bool hasText) {
  DialogItem item;
  if (hasText) {
    item.text = ItemText(keyword, name);
    item.id = static_cast<uint16_t>(Operand(keyword, name, "id", 0, kMaxId));
  } else {
    const Token first = pp_.Peek();
    if (first.kind == TokenKind::String) {
      Fail(first.line, "a " + std::string(name) + " has no text: " + std::string(name) +
                           " id, x, y, cx, cy [, style]");
    }
    // No comma comes before the id here, so the keyword's line stands in as the place to report a
    // missing one.
    item.id = static_cast<uint16_t>(Value(keyword.line, name, "id", 0, kMaxId));
  }
  // Each operand is its own statement because reading one advances the token stream; their order
  // here is their order in the script.
  item.x = static_cast<int16_t>(Operand(keyword, name, "x", kMinCoordinate, kMaxCoordinate));
  item.y = static_cast<int16_t>(Operand(keyword, name, "y", kMinCoordinate, kMaxCoordinate));
  item.cx = static_cast<int16_t>(Operand(keyword, name, "cx", 0, kMaxCoordinate));
  item.cy = static_cast<int16_t>(Operand(keyword, name, "cy", 0, kMaxCoordinate));
  return item;
}

std::string Compiler::ItemText(const Token& keyword, std::string_view name) {
  const Token first = pp_.Peek();
  if (first.kind == TokenKind::Error) Take();
  if (first.kind != TokenKind::String) {
    // If the next token is on another line, the statement's line is reported, since that is where
    // the text is missing.
    Fail(first.kind == TokenKind::End || first.firstOnLine ? keyword.line : first.line,
         "missing text of the " + std::string(name) + " (expected a string, found " +
             Quoted(first) + ")");
  }
  // Neighbouring literals are joined even across lines, unlike in a STRINGTABLE, because a comma
  // must follow the text anyway.
  std::string utf8;
  while (pp_.Peek().kind == TokenKind::String) utf8 += pp_.Next().text;
  const std::string what = "text of the " + std::string(name);
  std::string bytes = InCodePage(utf8, first.line, what);
  if (bytes.size() > kMaxDialogLength) {
    Fail(first.line, "the " + what + " is " + std::to_string(bytes.size()) +
                         " bytes long; at most " + std::to_string(kMaxDialogLength) + " fit");
  }
  return bytes;
}

std::string Compiler::ClassOperand(const Token& keyword) {
  const Token t = pp_.Peek();
  if (t.kind == TokenKind::End) Fail(keyword.line, "missing class of the CONTROL");
  if (t.kind == TokenKind::Error) Take();
  const std::string bad = "bad class " + Quoted(t) + " of the CONTROL";
  if (t.kind == TokenKind::Identifier) {
    for (const auto& [macro, className] : kClassNames) {
      // Compared exactly, as C macro names are, while statement keywords ignore case.
      if (t.text == macro) {
        pp_.Next();
        return std::string(className);
      }
    }
  }
  if (t.kind != TokenKind::String)
    Fail(t.line, bad +
                     ": expected a string or WC_FRAME, WC_STATIC, WC_BUTTON, WC_SLIDER, "
                     "WC_ENTRYFIELD, WC_PROGRESSBAR, WC_LISTBOX or WC_SCROLLBAR");
  pp_.Next();
  // Also guards the look at the first character further down.
  if (t.text.empty()) Fail(t.line, bad + ": the name is empty");
  if (t.text.size() > kMaxDialogLength) Fail(t.line, bad + ": the name is too long");
  for (char c : t.text) {
    // Bytes above 0x7F are refused whether char is signed (they are below 0x20) or unsigned (they
    // are above 0x7E).
    if (c < 0x20 || c > 0x7E) Fail(t.line, bad + ": class names are printable ASCII");
  }
  // '#' names are the window system's own classes; no other can be registered.
  if (t.text[0] == '#') {
    bool known = false;
    for (const auto& [macro, className] : kClassNames) known = known || t.text == className;
    if (!known) Fail(t.line, bad + ": the window system has no such class");
  }
  return t.text;
}

// CTLDATA word, word, ...: each a USHORT, little-endian.
std::vector<uint8_t> Compiler::CtlData() {
  const Token keyword = Take();
  std::vector<uint8_t> data;
  int commaLine = keyword.line;
  while (true) {
    const auto word =
        static_cast<uint16_t>(Value(commaLine, "CTLDATA", "word", kMinWord, kMaxWord));
    // Tested before adding, so the USHORT length field cannot overflow; as words take two bytes,
    // the most that fits is 65534 bytes.
    if (data.size() + 2 > kMaxDialogLength) {
      Fail(keyword.line, "CTLDATA is longer than " + std::to_string(kMaxDialogLength) + " bytes");
    }
    data.push_back(static_cast<uint8_t>(word & 0xFF));
    data.push_back(static_cast<uint8_t>(word >> 8));
    if (!pp_.Peek().isPunct(",")) return data;
    commaLine = pp_.Next().line;
  }
}

// Consumes the comma and returns its line. When it is missing and the next token starts another
// line, the error points to the statement and not to that unrelated line.
int Compiler::Comma(const Token& keyword, std::string_view name, std::string_view what) {
  const Token t = pp_.Peek();
  if (t.isPunct(",")) return pp_.Next().line;
  if (t.kind == TokenKind::Error) Take();
  Fail(t.kind == TokenKind::End || t.firstOnLine ? keyword.line : t.line,
       "missing " + std::string(what) + " of the " + std::string(name) + " (expected ',', found " +
           Quoted(t) + ")");
}

// The expression after a comma (at `commaLine`), within [min, max].
int64_t Compiler::Value(int commaLine, std::string_view name, std::string_view what, int64_t min,
                        int64_t max) {
  // Looks for tokens that cannot begin an operand before evaluating, so that a dangling comma is
  // reported as a missing value and the following keyword is not read as an expression. The copy
  // also keeps the operand's line for the range error.
  const Token next = pp_.Peek();
  if (next.kind == TokenKind::End || IsBlockEnd(next) || IsStatementStart(next) ||
      FindControl(next) != nullptr || IsKeyword(next, "CTLDATA")) {
    Fail(commaLine, "missing " + std::string(what) + " of the " + std::string(name));
  }
  const int64_t value = Expression();
  if (value < min || value > max) {
    Fail(next.line, std::string(what) + " " + std::to_string(value) + " of the " +
                        std::string(name) + " is out of range (" + std::to_string(min) + " to " +
                        std::to_string(max) + ")");
  }
  return value;
}

}  // namespace
}  // namespace detail

// Turns exceptions into a Result: either resources or an error, not both. Resources are assigned
// after Run has finished, and the included files are filled in only on success.
Result CompileText(std::string_view text, std::string_view fileName, const Options& options) {
  Result result;
  try {
    detail::Compiler compiler(text, std::string(fileName), options);
    result.resources = compiler.Run();
    result.includedFiles = compiler.includedFiles();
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
    // An empty result and an exception are treated alike below; both become "cannot read the
    // script".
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

// Gives "a.rc:12: error: reason", or "a.rc: error: reason" when the line is 0.
std::string FormatDiagnostic(const Diagnostic& d) {
  std::string out = d.file;
  if (d.line > 0) out += ":" + std::to_string(d.line);
  return out + ": error: " + d.reason;
}

}  // namespace pmrc
