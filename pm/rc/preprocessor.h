// Internal: runs the directives (#include, #define, #if, ...) of a script and
// the headers it includes, and hands the statement parser the tokens of the
// script's remaining lines. Lines are read on demand, so a directive takes
// effect exactly for the statements after it.
#ifndef PMRC_PREPROCESSOR_H
#define PMRC_PREPROCESSOR_H

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "expr.h"
#include "lexer.h"
#include "rc.h"
#include "source.h"

namespace pmrc::detail {

// The whole contents of a file, or nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);

class Preprocessor : public TokenSource {
 public:
  Preprocessor(std::string_view text, std::string fileName, const Options& options);
  ~Preprocessor() override;

  // Statement tokens of the script. The End token comes once the script is
  // exhausted; reaching it checks that comments and #if groups were closed.
  const Token& Peek() override;
  Token Next() override;

  // Reads the peeked token and what follows it up to the next white space as
  // raw text, e.g. an unquoted path that is no sequence of tokens.
  std::string RawWord();

  const MacroTable& macros() const { return macros_; }
  const std::vector<std::filesystem::path>& includedFiles() const { return includedFiles_; }
  const std::string& fileName() const;

 private:
  struct File;

  bool LoadStatementLine();
  // Runs lines of `file` until one is a statement line of an active group
  // (returned) or the file ends (nullopt, after checking it is balanced).
  std::optional<size_t> Advance(File& file);
  void Directive(File& file, size_t index, size_t hash);
  void Include(File& file, std::string_view argument, int line);
  void Define(File& file, std::string_view argument, int line);
  int64_t Condition(File& file, size_t index, size_t argumentOffset, int line);

  const Options& options_;
  std::unique_ptr<File> main_;
  MacroTable macros_;
  std::set<std::filesystem::path> onceFiles_;
  std::vector<std::filesystem::path> includedFiles_;
  int includeDepth_ = 0;

  std::vector<Token> lineTokens_;
  size_t tokenPos_ = 0;
  size_t currentLine_ = 0;
  Token end_;
  bool atEnd_ = false;
};

}  // namespace pmrc::detail

#endif  // PMRC_PREPROCESSOR_H
