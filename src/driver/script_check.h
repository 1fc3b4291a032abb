// The check of a script without a run: it is read whole, the lattice is built and every command
// parsed; nothing runs and no file is written.
#ifndef MICROCOSM_DRIVER_SCRIPT_CHECK_H
#define MICROCOSM_DRIVER_SCRIPT_CHECK_H

#include <ostream>
#include <string>

#include "driver/ec_processor.h"

namespace microcosm {

// Every problem of the script goes to `problems`, each with its location, and one summary line
// to `summary` (left out when `options.quiet`). Returns the exit status: 0 when the script is
// clean, 1 when it has errors (or, with `options.strict`, warnings), when it cannot be read or
// when its lattice cannot be built.
int checkScript(const std::string& text, const RunOptions& options, std::ostream& problems,
                std::ostream& summary);
// The same for the file at `options.script.fileName`.
int checkScriptFile(const RunOptions& options, std::ostream& problems, std::ostream& summary);

}  // namespace microcosm

#endif
