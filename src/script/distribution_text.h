// Reading the GRAD and user_defined distribution texts of substances and populations into the
// records the lattice is built from.
#ifndef MICROCOSM_SCRIPT_DISTRIBUTION_TEXT_H
#define MICROCOSM_SCRIPT_DISTRIBUTION_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "script/scenario.h"

namespace microcosm {

// The items of a user_defined text, in their order; any other text has none. `kind` ('N', 'S'
// or 'P') and the 0-based `index` name the entry in the messages; a population's items are
// read into CellValueRecord::populationValue.
std::vector<CellValueRecord> readCellValues(const std::string& text, char kind, std::size_t index,
                                            int dimension, Diagnostics& log);

// The coefficients of a text starting with "GRAD"; without them the record is flat.
GradientRecord readGradient(const std::string& text, char kind, std::size_t index, int dimension,
                            Diagnostics& log);

}  // namespace microcosm

#endif
