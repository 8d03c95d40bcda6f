/*
 * Evaluates an integer expression from a token stream by recursive descent, on 64-bit values.
 * Ternary calls Binary, which climbs operator precedence over Unary and Primary, and a parenthesis
 * leads back to Ternary. Tokens come from the caller's source or from a stack of macro expansions
 * laid over it, both read through PeekRaw and NextRaw. A live flag is passed down so that operands
 * C would skip are still parsed but may divide by zero. Errors are thrown, and tokens after a
 * complete expression stay in the source for the caller.
 */
#include "expr.h"

#include <optional>
#include <utility>

#include "error.h"

namespace pmrc::detail {

VectorSource::VectorSource(std::vector<Token> tokens, int endLine) : tokens_(std::move(tokens)) {
  end_.line = endLine;
}

// Past the last token, Peek and Next both give end_ however often they are called, so callers can
// look ahead without a bounds check.
const Token& VectorSource::Peek() { return pos_ < tokens_.size() ? tokens_[pos_] : end_; }

Token VectorSource::Next() { return pos_ < tokens_.size() ? tokens_[pos_++] : end_; }

namespace {

// Bounds that keep hostile input from exhausting the stack or the clock.
constexpr int kMaxNesting = 200;
constexpr size_t kMaxExpansionFrames = 256;
// This total covers a whole evaluation. If each macro adds the previous one to itself, 20
// definitions already give over a million tokens while the depth stays near 20, so the frame limit
// alone would not stop it.
constexpr size_t kMaxExpandedTokens = 100000;

struct CastType {
  int bits;
  bool isSigned;
};

// The integer types a cast in a header may name, e.g. (ULONG)0x8000 or
// (unsigned short)-1, among them the window system's handles and message
// parameters, e.g. HWND_DESKTOP ((HWND)1); modules are 32-bit, so are these.
// Other casts, such as (PCSZ), are not integers.
std::optional<CastType> TypedefCast(std::string_view name) {
  static constexpr std::pair<std::string_view, CastType> kTypes[] = {
      {"ULONG", {32, false}},    {"LONG", {32, true}},       {"USHORT", {16, false}},
      {"SHORT", {16, true}},     {"UCHAR", {8, false}},      {"CHAR", {8, true}},
      {"BYTE", {8, false}},      {"BOOL", {32, true}},       {"UINT", {32, false}},
      {"INT", {32, true}},       {"uint32_t", {32, false}},  {"int32_t", {32, true}},
      {"uint16_t", {16, false}}, {"int16_t", {16, true}},    {"uint8_t", {8, false}},
      {"int8_t", {8, true}},     {"uintptr_t", {32, false}}, {"intptr_t", {32, true}},
      {"LHANDLE", {32, false}},  {"HWND", {32, false}},      {"HAB", {32, false}},
      {"HMQ", {32, false}},      {"HMODULE", {32, false}},   {"HPOINTER", {32, false}},
      {"MPARAM", {32, false}},   {"MRESULT", {32, false}},
  };
  for (const auto& [n, type] : kTypes) {
    if (n == name) return type;
  }
  return std::nullopt;
}

// These words can combine, as in unsigned short, so they have no fixed type of their own;
// Parenthesised adds them up.
bool IsTypeKeyword(std::string_view name) {
  return name == "int" || name == "long" || name == "short" || name == "char" ||
         name == "unsigned" || name == "signed";
}

// Keeps the low bits, then copies the sign bit upwards for signed types: 0xFFFF cast to USHORT
// stays 65535, but cast to SHORT it becomes -1.
int64_t ApplyCast(int64_t value, CastType type) {
  // The mask below would need a shift by 64, which is undefined.
  if (type.bits >= 64) return value;
  const uint64_t mask = (uint64_t{1} << type.bits) - 1;
  uint64_t v = static_cast<uint64_t>(value) & mask;
  if (type.isSigned && (v >> (type.bits - 1)) != 0) v |= ~mask;
  return static_cast<int64_t>(v);
}

// A higher number binds tighter, and 0 means "not a binary operator", which ends the loop in
// Binary. '?' is absent because Ternary handles it.
int Precedence(const Token& t) {
  if (t.kind != TokenKind::Punct) return 0;
  static constexpr std::pair<std::string_view, int> kOps[] = {
      {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
      {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
      {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
  };
  for (const auto& [op, p] : kOps) {
    if (t.text == op) return p;
  }
  return 0;
}

// State of a single evaluation. It keeps references to the source, macros and file name, so these
// must outlive it.
class Evaluator {
 public:
  Evaluator(TokenSource& source, const MacroTable& macros, ExprMode mode, const std::string& file)
      : source_(source), macros_(macros), mode_(mode), file_(file) {}

  int64_t Run() {
    line_ = source_.Peek().line;
    const int64_t value = Ternary(true);
    // PeekRaw drops used-up frames, so a frame left after it still holds tokens. With a macro
    // value of "1 2", the 1 completes the expression and the 2 is reported.
    const Token& rest = PeekRaw();
    if (!frames_.empty()) {
      Fail(rest.line,
           "unexpected " + Quoted(rest) + " in the expansion of '" + frames_.front().name + "'",
           false);
    }
    return value;
  }

 private:
  // A macro value being read. Its tokens join the surrounding expression without implied
  // parentheses, as in C: with A defined as 1+2, A*3 gives 7.
  struct Frame {
    std::string name;
    std::vector<Token> tokens;
    size_t pos = 0;
  };

  // Ternary and Unary each take a level, so one pair of parentheses costs two, and 99 nested pairs
  // around a number just fit into 200.
  class NestingGuard {
   public:
    explicit NestingGuard(Evaluator& e) : e_(e) {
      if (++e_.nesting_ > kMaxNesting) e_.Fail(e_.line_, "expression is nested too deeply");
    }
    ~NestingGuard() { --e_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    Evaluator& e_;
  };

  [[noreturn]] void Fail(int line, std::string reason, bool inExpansion = true) {
    // The front frame is the outermost macro, the one named in the source text itself, which is
    // where a reader has to start looking.
    if (inExpansion && !frames_.empty())
      reason += " (in the expansion of '" + frames_.front().name + "')";
    detail::Fail(file_, line, std::move(reason));
  }

  std::string Quoted(const Token& t) const {
    if (t.kind == TokenKind::End)
      return mode_ == ExprMode::Conditional ? "end of line" : "end of file";
    return "'" + Describe(t) + "'";
  }

  // The next token, macros not expanded.
  const Token& PeekRaw() {
    // Used-up frames go here, from the top down, so reading resumes right after the macro name
    // that opened them.
    while (!frames_.empty() && frames_.back().pos >= frames_.back().tokens.size())
      frames_.pop_back();
    if (!frames_.empty()) return frames_.back().tokens[frames_.back().pos];
    return source_.Peek();
  }

  // Returns a copy, since a later read may pop the frame that holds the token.
  Token NextRaw() {
    PeekRaw();
    Token t = frames_.empty() ? source_.Next() : frames_.back().tokens[frames_.back().pos++];
    line_ = t.line;
    return t;
  }

  // A used-up frame beneath another one still counts. If A is defined as B and B as A, the frame
  // of A is still there when B's value names A again.
  bool Expanding(const std::string& name) const {
    for (const Frame& f : frames_) {
      if (f.name == name) return true;
    }
    return false;
  }

  // The next token where a number must start: object-like macros are
  // replaced by their values first. A macro is not expanded again inside its
  // own expansion, so self-reference ends instead of looping.
  const Token& PeekOperand() {
    while (true) {
      const Token& t = PeekRaw();
      if (t.kind != TokenKind::Identifier) return t;
      // Must come before the macro lookup, or a macro called "defined" would replace the operator.
      if (mode_ == ExprMode::Conditional && t.text == "defined") return t;
      auto it = macros_.find(t.text);
      if (it == macros_.end() || it->second.functionLike || Expanding(t.text)) return t;
      // The name is consumed before its value is pushed; otherwise it would be read again once the
      // frame is used up.
      const Token use = NextRaw();
      Frame frame{use.text, LexLine(it->second.value), 0};
      // Errors inside the value then point to the line that uses the macro.
      for (Token& e : frame.tokens) e.line = use.line;
      // The extra 1 makes macros with empty values count towards the limit too.
      expandedTokens_ += frame.tokens.size() + 1;
      if (frames_.size() >= kMaxExpansionFrames || expandedTokens_ > kMaxExpandedTokens) {
        Fail(use.line, "expression expands too far");
      }
      frames_.push_back(std::move(frame));
    }
  }

  void Expect(std::string_view punct, std::string_view after) {
    const Token t = PeekRaw();
    if (!t.isPunct(punct)) {
      // An Error token carries its message in text, which tells more than "expected ...".
      if (t.kind == TokenKind::Error) Fail(t.line, t.text);
      Fail(t.line,
           "expected '" + std::string(punct) + "' " + std::string(after) + ", found " + Quoted(t));
    }
    NextRaw();
  }

  // Both branches are parsed, as the tokens must be consumed either way, but just the chosen one
  // is live: 1 ? 2 : 1/0 gives 2.
  int64_t Ternary(bool live) {
    NestingGuard guard(*this);
    const int64_t condition = Binary(1, live);
    if (!PeekRaw().isPunct("?")) return condition;
    NextRaw();
    const int64_t a = Ternary(live && condition != 0);
    Expect(":", "in '?:'");
    const int64_t b = Ternary(live && condition == 0);
    return condition != 0 ? a : b;
  }

  // Precedence climbing. The right side is parsed with p + 1, so equal operators group to the
  // left: in 10-4-3 the first right side stops at 4, giving 6, and the loop then subtracts 3.
  int64_t Binary(int minPrecedence, bool live) {
    int64_t lhs = Unary(live);
    while (true) {
      const Token& t = PeekRaw();
      const int p = Precedence(t);
      if (p == 0 || p < minPrecedence) return lhs;
      const std::string op = t.text;
      NextRaw();
      // Saved before the right side is read, which moves line_ on, so that a failure names the
      // operator's line.
      const int line = line_;
      if (op == "&&") {
        // A left side of 0 settles the result, so the right side is parsed as not live.
        const int64_t rhs = Binary(p + 1, live && lhs != 0);
        lhs = (lhs != 0 && rhs != 0) ? 1 : 0;
      } else if (op == "||") {
        const int64_t rhs = Binary(p + 1, live && lhs == 0);
        lhs = (lhs != 0 || rhs != 0) ? 1 : 0;
      } else {
        lhs = Apply(op, lhs, Binary(p + 1, live), live, line);
      }
    }
  }

  int64_t Apply(const std::string& op, int64_t a, int64_t b, bool live, int line) {
    // Arithmetic wraps on 64 bits, as unsigned C arithmetic does.
    const auto ua = static_cast<uint64_t>(a);
    const auto ub = static_cast<uint64_t>(b);
    if (op == "|") return static_cast<int64_t>(ua | ub);
    if (op == "^") return static_cast<int64_t>(ua ^ ub);
    if (op == "&") return static_cast<int64_t>(ua & ub);
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    // Comparisons are signed on 64 bits. A value cast to ULONG has been masked to 32 bits and is
    // not negative here, so (ULONG)-1 > 0 holds.
    if (op == "<") return a < b;
    if (op == ">") return a > b;
    if (op == "<=") return a <= b;
    if (op == ">=") return a >= b;
    if (op == "+") return static_cast<int64_t>(ua + ub);
    if (op == "-") return static_cast<int64_t>(ua - ub);
    if (op == "*") return static_cast<int64_t>(ua * ub);
    if (op == "<<" || op == ">>") {
      // C++ leaves such shifts undefined, so they are caught even in a skipped operand, where the
      // 0 returned does not affect the result.
      if (b < 0 || b >= 64) {
        if (live) Fail(line, "shift count " + std::to_string(b) + " is out of range");
        return 0;
      }
      return op == "<<" ? static_cast<int64_t>(ua << b) : (a >> b);
    }
    // "/" and "%"
    if (b == 0) {
      if (live) Fail(line, "division by zero");
      return 0;
    }
    if (b == -1)
      return op == "/" ? static_cast<int64_t>(0 - ua) : 0;  // INT64_MIN / -1 must not trap
    return op == "/" ? a / b : a % b;
  }

  int64_t Unary(bool live) {
    NestingGuard guard(*this);
    // Expands macros up to the first token that is not one, so Primary then reads a token that is
    // already expanded.
    const Token& t = PeekOperand();
    if (t.kind == TokenKind::Punct &&
        (t.text == "-" || t.text == "+" || t.text == "~" || t.text == "!")) {
      const char op = t.text[0];
      NextRaw();
      const int64_t v = Unary(live);
      switch (op) {
        case '-':
          // Negating as unsigned keeps INT64_MIN from overflowing; it stays unchanged.
          return static_cast<int64_t>(0 - static_cast<uint64_t>(v));
        case '~':
          return ~v;
        case '!':
          return v == 0;
        default:
          return v;
      }
    }
    return Primary(live);
  }

  int64_t Primary(bool live) {
    const Token t = NextRaw();
    switch (t.kind) {
      case TokenKind::Number:
        return t.value;
      case TokenKind::Error:
        Fail(t.line, t.text);
      case TokenKind::Identifier:
        return Identifier(t);
      case TokenKind::Punct:
        if (t.text == "(") return Parenthesised(live);
        break;
      default:
        break;
    }
    Fail(t.line, "expected a number, found " + Quoted(t));
  }

  // Gets the names that PeekOperand left alone: "defined", macros with parameters, macros within
  // their own expansion and unknown names. Outside conditionals these fail even in a skipped
  // operand, as live is not passed in.
  int64_t Identifier(const Token& t) {
    if (mode_ == ExprMode::Conditional && t.text == "defined") return Defined();
    auto it = macros_.find(t.text);
    if (it != macros_.end() && it->second.functionLike) {
      // As in C, the name of a macro with parameters is an ordinary identifier unless "(" follows.
      if (mode_ == ExprMode::Conditional && !PeekRaw().isPunct("(")) return 0;
      Fail(t.line, "'" + t.text + "' is a macro with parameters, which cannot be used here");
    }
    if (mode_ == ExprMode::Conditional) return 0;  // as in C, an unknown name in #if is 0
    if (it != macros_.end()) Fail(t.line, "'" + t.text + "' is defined in terms of itself");
    Fail(t.line, "unknown symbol '" + t.text + "'");
  }

  // Reads with NextRaw, so the name is tested as written and not replaced by its value.
  int64_t Defined() {
    Token name = NextRaw();
    const bool parenthesised = name.isPunct("(");
    if (parenthesised) name = NextRaw();
    if (name.kind != TokenKind::Identifier)
      Fail(name.line, "'defined' needs a macro name, found " + Quoted(name));
    if (parenthesised) Expect(")", "after 'defined(" + name.text + "'");
    return macros_.count(name.text) != 0 ? 1 : 0;
  }

  // A macro of the same name wins over the type, so its parentheses are then read as a plain
  // expression.
  bool IsCastWord(const Token& t) const {
    return t.kind == TokenKind::Identifier && macros_.count(t.text) == 0 &&
           (TypedefCast(t.text).has_value() || IsTypeKeyword(t.text));
  }

  int64_t Parenthesised(bool live) {
    if (!IsCastWord(PeekRaw())) {
      const int64_t v = Ternary(live);
      Expect(")", "to close '('");
      return v;
    }
    // A cast: (ULONG), (unsigned short), ...
    CastType type{32, true};
    bool isUnsigned = false;
    int longs = 0;
    while (IsCastWord(PeekRaw())) {
      const Token w = NextRaw();
      if (auto typedefType = TypedefCast(w.text)) {
        type = *typedefType;
        isUnsigned = !type.isSigned;
      } else if (w.text == "unsigned") {
        isUnsigned = true;
      } else if (w.text == "char") {
        type.bits = 8;
      } else if (w.text == "short") {
        type.bits = 16;
      } else if (w.text == "long" && ++longs == 2) {
        type.bits = 64;
      }
    }
    // Set after the loop because "unsigned" may stand before or after the size word.
    type.isSigned = !isUnsigned;
    Expect(")", "to close the cast");
    // Unary makes the cast bind tighter than binary operators: (UCHAR)255+1 is 256, not 0.
    return ApplyCast(Unary(live), type);
  }

  TokenSource& source_;
  const MacroTable& macros_;
  ExprMode mode_;
  const std::string& file_;
  // Innermost expansion last; empty while reading directly from the source.
  std::vector<Frame> frames_;
  // Not reduced when a frame is popped.
  size_t expandedTokens_ = 0;
  int nesting_ = 0;
  // Line of the token last taken by NextRaw.
  int line_ = 0;
};

}  // namespace

int64_t EvaluateExpression(TokenSource& source, const MacroTable& macros, ExprMode mode,
                           const std::string& file) {
  return Evaluator(source, macros, mode, file).Run();
}

}  // namespace pmrc::detail
