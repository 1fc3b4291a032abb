// The growth check in words: one line per declared population for "log.txt" and `--check`, and a
// warning for each population that shrinks wherever it starts.
#ifndef MICROCOSM_DRIVER_GROWTH_REPORT_H
#define MICROCOSM_DRIVER_GROWTH_REPORT_H

#include <string>
#include <vector>

#include "dynamics/growth_check.h"

namespace microcosm {

// "P1 producer" (the declared number, and the name when there is one).
std::string populationLabel(const PopulationGrowth& growth);
// "P1 producer: +2.1 % per step (median; -1 … +3 % over 100 starting cells; first step +57 %);
// limited by death (...)".
std::string growthLine(const PopulationGrowth& growth);
// "P1 producer: shrinks 4.1 % per step in all 100 starting cells; limited by nonspecific
// substrate 1 (concentration 0.5, needs about 2 to hold its size)".
std::string shrinkWarning(const PopulationGrowth& growth);
// The header line and one line per population, each ending in a line break; the warnings follow
// as "Warning! growth: ..." lines.
std::string growthReport(const std::vector<PopulationGrowth>& growth);

}  // namespace microcosm

#endif
