/*
 * Helpers shared by the genetic events. They format a cell position and a gene-count message, and
 * record an event tagged with its cell. They also add a derived genome to both the declared
 * community and the cell while shrinking the source population.
 */
#include "dynamics/event_support.h"

#include <sstream>

#include "dynamics/cell_community.h"
#include "dynamics/simulation.h"

namespace microcosm::events {

std::string cellText(const CellIndex& cell) {
    std::ostringstream out;
    // Indices are held 0-based, so cell (0,2,4) prints as "(1,3,5)".
    out << "(" << cell.x + 1 << "," << cell.y + 1 << "," << cell.z + 1 << ")";
    return out.str();
}

void recordEvent(Simulation& simulation, const CellIndex& cell, const std::string& text) {
    simulation.recordEvent("Cell: " + cellText(cell) + "; " + text);
}

std::string geneCountsText(const char* prefix, const char* verb, std::size_t n, std::size_t s,
                           std::size_t p) {
    std::ostringstream out;
    out << prefix << "Population with " << verb << " genes (NS utilization - " << n
        << " genes, SS utilization - " << s << " genes, SS synthesis - " << p
        << " genes) was added.";
    return out.str();
}

bool addDerived(Simulation& simulation, LatticeCell& cell, const PopulationGenome& genome,
                double size, PolymorphPopulation& source) {
    const std::size_t nsCount = simulation.nonspecificCount();
    const std::size_t ssCount = simulation.specificCount();
    // Only the declared community's result decides the return value; the cell's result is not
    // looked at.
    const int created = simulation.declaredCommunity().addNewPopulation(
        genome, size, source, nsCount, ssCount, simulation.log());
    cell.community->addNewPopulation(genome, size, source, nsCount, ssCount, simulation.log());
    // The derived size leaves the source: a source of 500 that gives 100 keeps 400.
    source.setSize(source.getSize() - size);
    return created == 1;
}

}  // namespace microcosm::events
