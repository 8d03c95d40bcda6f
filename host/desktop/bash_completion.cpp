/*
 * Builds the completion script as one string, joining fixed shell text with parts made from the
 * tables of options, commands and format extensions. The text is appended in the order the shell
 * runs it: the first word, the command's own options, files after a bare --, the value of the
 * option before the cursor, then options still on offer and files. Earlier parts of the script
 * return once they have answered, so moving a part changes what gets completed. Table words land
 * between single quotes or in case patterns, so they must hold no quote or other character that
 * the shell would read there.
 */
#include "desktop/bash_completion.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image/formats.h"
#include "options.h"
#include "text/listed.h"

namespace quvo::host {

namespace {

std::string Words(const std::vector<std::string>& words) { return text::Listed(words, " ", " "); }

// An extended glob's alternatives, for _filedir (which adds their capitals).
std::string Alternatives(const std::vector<std::string>& extensions) {
  return text::Listed(extensions, "|", "|");
}

// What one option's value completes to, as the lines of a case branch.
std::string ValueBranch(const OptionSpelling& option, const std::string& inputs,
                        const std::string& outputs) {
  // Typed and None give no lines. The caller passes neither here, as both would leave a branch
  // with nothing to complete.
  switch (option.value) {
    case OptionValue::Module:
      return "            _filedir so\n";
    case OptionValue::Input:
      return "            _filedir '" + inputs + "'\n";
    case OptionValue::Output:
      return "            _filedir '" + outputs + "'\n";
    case OptionValue::Folder:
      return "            _filedir -d\n";
    case OptionValue::Choice:
      return "            COMPREPLY=($(compgen -W '" + Words(option.choices) + "' -- \"$cur\"))\n";
    case OptionValue::Typed:
    case OptionValue::None:
      break;
  }
  return "";
}

// The short form is left out when empty, since a case pattern that starts with a bare | is a
// syntax error in bash.
std::string Pattern(const OptionSpelling& option) {
  return option.shortForm.empty() ? option.longForm : option.shortForm + " | " + option.longForm;
}

// The case branches that note an option on the line as given: each form
// alone, with its value joined ("--quality=90", "-oout.png"), or after it.
std::string GivenBranches(const std::vector<OptionSpelling>& options) {
  std::string branches;
  for (const OptionSpelling& option : options) {
    // A repeatable option stays on offer however often it is given, and one that belongs to no
    // command is in no command's list, so neither needs noting.
    if (option.repeatable || option.commands.empty()) continue;
    std::string pattern = option.longForm;
    std::string forms = option.longForm;
    if (!option.shortForm.empty()) {
      pattern = option.shortForm + " | " + pattern;
      // The ?* asks for at least one character after the short form, so -oout.png counts as -o.
      // The long form needs no such pattern: the script cuts each word at its first = before
      // matching, and --quality=90 arrives as --quality.
      if (option.value != OptionValue::None) pattern = option.shortForm + "?* | " + pattern;
      // Both forms are noted whichever was typed, so giving -o also takes the long form off the
      // list.
      forms = option.shortForm + " " + forms;
    }
    // The space after the forms, with the one that `given` starts with, puts a space on both sides
    // of each form. The script looks for " $option " with its spaces, so --red is not taken as
    // given because --reduce was.
    branches += "                " + pattern + ") given+='" + forms + " ' ;;\n";
  }
  return branches;
}

}  // namespace

std::string BashCompletion() {
  const std::string inputs = Alternatives(image::FileExtensions(/*writtenOnly=*/false));
  const std::string outputs = Alternatives(image::FileExtensions(/*writtenOnly=*/true));
  const std::vector<OptionSpelling> options = OptionSpellings();
  const std::vector<CommandSpelling> commands = CommandSpellings();

  // What may come first: a command, or an option that stands for one.
  std::vector<std::string> first;
  for (const CommandSpelling& command : commands) first.push_back(command.name);
  for (const OptionSpelling& option : options) {
    if (!option.insteadOfCommand) continue;
    first.push_back(option.longForm);
    if (!option.shortForm.empty()) first.push_back(option.shortForm);
  }

  // With -s, _init_completion splits --option=value, so that `prev` is the option, `cur` the value
  // and `split` is true. Word 0 is the program, which makes word 1 the command.
  std::string s =
      "# bash completion for quvo-host                            -*- shell-script -*-\n"
      "# Made by the build from the program's own table of options.\n"
      "\n"
      "_quvo_host()\n"
      "{\n"
      "    local cur prev words cword split\n"
      "    _init_completion -s || return\n"
      "\n"
      "    if ((cword == 1)); then\n"
      "        COMPREPLY=($(compgen -W '" +
      Words(first) +
      "' -- \"$cur\"))\n"
      "        return\n"
      "    fi\n"
      "\n"
      "    local command=${words[1]} takes_files= options= i\n"
      "    case $command in\n";
  for (const CommandSpelling& command : commands) {
    std::vector<std::string> own;
    for (const OptionSpelling& option : options) {
      // An option is offered under the commands its own list names, so one shared by two commands
      // is written into both branches.
      if (std::ranges::find(option.commands, command.name) == option.commands.end()) continue;
      own.push_back(option.longForm);
      if (!option.shortForm.empty()) own.push_back(option.shortForm);
    }
    s += "        " + command.name + ")\n";
    s += "            options='" + Words(own) + "'\n";
    // Left unset, takes_files stays empty, which the script's [[ $takes_files ]] tests as false.
    if (command.takesFiles) s += "            takes_files=1\n";
    s += "            ;;\n";
  }
  // The loop stops before cword, so a -- still being typed does not count. It has to run before
  // the case on $prev: after --, a word such as -o is a file name and must not ask for a value.
  s += "        *) return ;;\n"
       "    esac\n"
       "\n"
       "    # After --, every word is a file.\n"
       "    for ((i = 2; i < cword; i++)); do\n"
       "        if [[ ${words[i]} == -- ]]; then\n"
       "            [[ $takes_files ]] && _filedir '" +
       inputs +
       "'\n"
       "            return\n"
       "        fi\n"
       "    done\n"
       "\n"
       "    case $prev in\n";
  // Values typed whole (numbers, colours, labels) complete to nothing.
  std::vector<std::string> typed;
  for (const OptionSpelling& option : options) {
    // An option without a value gets no branch, so the word after it is completed as if the option
    // were not there.
    if (option.value == OptionValue::None) continue;
    if (option.value == OptionValue::Typed) {
      typed.push_back(Pattern(option));
      continue;
    }
    s += "        " + Pattern(option) + ")\n";
    s += ValueBranch(option, inputs, outputs);
    // Returning here keeps options and input files from being added to the value's own
    // completions.
    s += "            return\n";
    s += "            ;;\n";
  }
  // With no typed options the branch would have an empty pattern, which bash refuses, so it is
  // left out whole.
  if (!typed.empty())
    s += "        " + text::Listed(typed, " | ", " | ") + ")\n            return\n            ;;\n";
  // A split word that matched no branch above ends here, so files are not offered as the value of
  // an option that takes none.
  s += "    esac\n"
       "    $split && return\n"
       "\n"
       "    if [[ $cur == -* ]]; then\n"
       "        # An option is given once, in either of its forms (but those\n"
       "        # given for each of many, as --slider is).\n"
       "        local given=' ' offered= option\n"
       "        for ((i = 2; i < cword; i++)); do\n"
       "            case ${words[i]%%=*} in\n" +
       GivenBranches(options) +
       "            esac\n"
       "        done\n"
       "        for option in $options; do\n"
       "            [[ $given == *\" $option \"* ]] || offered+=\" $option\"\n"
       "        done\n"
       "        COMPREPLY=($(compgen -W \"$offered\" -- \"$cur\"))\n"
       "        return\n"
       "    fi\n"
       "    [[ $takes_files ]] && _filedir '" +
       inputs +
       "'\n"
       "} &&\n"
       "    complete -F _quvo_host quvo-host\n";
  return s;
}

}  // namespace quvo::host
