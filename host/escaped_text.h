// Texts from outside the program (a module's names and messages, a file's
// name) as the terminal should show them: on one line, doing nothing to the
// terminal, and telling apart what was there.
#pragma once

#include <string>
#include <string_view>

namespace quvo::host {

// `text` with its control characters (C0, DEL and C1), its backslashes and
// every byte that is not part of UTF-8 escaped: \t, \n, \r, \\ and \xHH
// (one for each byte). Printable UTF-8 stays as it is.
std::string EscapedText(std::string_view text);

}  // namespace quvo::host
