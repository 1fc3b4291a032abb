// What the genetic-event commands and the stochastic events share.
#ifndef MICROCOSM_DYNAMICS_EVENT_SUPPORT_H
#define MICROCOSM_DYNAMICS_EVENT_SUPPORT_H

#include <cstddef>
#include <string>

#include "core/cell_index.h"
#include "dynamics/lattice_cell.h"
#include "genetics/polymorph_population.h"

namespace microcosm {

class Simulation;

namespace events {

// Smallest population that an event creates or changes.
constexpr double kMinEventSize = 10.0;
// Share of the source that a stochastic event moves, and the most it ever moves.
constexpr double kStochasticShare = 0.001;
constexpr double kStochasticCap = 1000000.0;

// "(x,y,z)" with 1-based coordinates.
std::string cellText(const CellIndex& cell);
// Records "Cell: (x,y,z); " + text as an event of the current iteration.
void recordEvent(Simulation& simulation, const CellIndex& cell, const std::string& text);
std::string geneCountsText(const char* prefix, const char* verb, std::size_t n, std::size_t s,
                           std::size_t p);
// Adds genome `genome` of size `size` to the declared community and to the cell, taken from
// `source`. Returns whether the declared community gained a new population.
bool addDerived(Simulation& simulation, LatticeCell& cell, const PopulationGenome& genome,
                double size, PolymorphPopulation& source);

}  // namespace events
}  // namespace microcosm

#endif
