// apply with --output-dir: many pictures, each in a process of its own that
// runs this program's apply of one picture on it (so that each gets what a
// separate run would give it), several at a time, with one progress bar for
// them all on a terminal.
#pragma once

#include "options.h"

namespace quvo::host {

// Each of `options.inputs` (a file named twice once) written into
// `options.outputDir`, `options.jobs` pictures at a time. Returns the status
// the program ends with: 0 when every picture was done; 1 when one failed,
// told in lines naming its input while the others went on, or when the
// batch was refused before any work (an output that would be an input, or
// that two inputs would share), told in one line.
int RunBatch(const Options& options);

// Pictures at a time without -j: one for each core this process may run on.
int DefaultJobs();

}  // namespace quvo::host
