// Internal: integer constant expressions, as used for resource ids, code
// pages and #if conditions. Macros are expanded token by token, as a C
// preprocessor does, but only here: a #define whose value is not a number is
// harmless until something tries to use it as one.
#ifndef PMRC_EXPR_H
#define PMRC_EXPR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lexer.h"

namespace pmrc::detail {

struct Macro {
  std::string value;  // the replacement text, lexed only when used
  bool functionLike = false;
};

using MacroTable = std::unordered_map<std::string, Macro>;

// Where an expression's tokens come from. Peek must not consume.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual const Token& Peek() = 0;
  virtual Token Next() = 0;
};

// The tokens of one line, then End (at `endLine`).
class VectorSource : public TokenSource {
 public:
  VectorSource(std::vector<Token> tokens, int endLine);
  const Token& Peek() override;
  Token Next() override;

 private:
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Token end_;
};

enum class ExprMode {
  Statement,    // an unknown identifier is an error
  Conditional,  // #if: defined(X) works and unknown identifiers are 0
};

// Reads one expression from `source`, leaving the first token that cannot
// continue it. Throws CompileError (file `file`) when it is malformed.
int64_t EvaluateExpression(TokenSource& source, const MacroTable& macros, ExprMode mode,
                           const std::string& file);

}  // namespace pmrc::detail

#endif  // PMRC_EXPR_H
