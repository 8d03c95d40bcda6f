// quvo-host's completion for bash, made from the command line's own table of
// options and the table of formats, so that an option added there is
// completed with no list kept here.
#pragma once

#include <string>

namespace quvo::host {

// The script bash-completion loads for quvo-host: the commands first, then
// each command's options, their fixed values, and file names by the
// extensions of the formats read (inputs) and written (-o).
std::string BashCompletion();

}  // namespace quvo::host
