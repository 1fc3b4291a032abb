/*
 * Helpers shared by the script's genetic events. They write a cell as 1-based coordinates, record
 * an event line in the processor's history when there is one, and build the text that counts the
 * genes of each type. They also add a derived genotype to the declared community and to the cell,
 * moving its size out of the source population.
 */
#include "genetics/event_support.h"

#include <cstdint>
#include <sstream>

#include "driver/ec_processor.h"
#include "dynamics/cell_community.h"
#include "history/ec_history.h"

namespace microcosm::events {

std::string cellText(const CellIndex& cell) {
    std::ostringstream out;
    // Coordinates are held 0-based and shown 1-based, so the cell (0,2,4) reads "(1,3,5)".
    out << "(" << cell.x + 1 << "," << cell.y + 1 << "," << cell.z + 1 << ")";
    return out.str();
}

void recordEvent(ECProcessor3D& processor, const CellIndex& cell, const std::string& text) {
    // Without a history the event is silently not recorded.
    if (processor.history) {
        processor.history->recordEvent("Cell: " + cellText(cell) + "; " + text,
                                       static_cast<std::uint32_t>(processor.iteration));
    }
}

std::string geneCountsText(const char* prefix, const char* verb, std::size_t n, std::size_t s,
                           std::size_t p) {
    std::ostringstream out;
    out << prefix << "Population with " << verb << " genes (NS utilization - " << n
        << " genes, SS utilization - " << s << " genes, SS synthesis - " << p
        << " genes) was added.";
    return out.str();
}

bool addDerived(ECProcessor3D& processor, LatticeCell& cell, const PopulationGenome& genome,
                double size, PolymorphPopulation& source) {
    int created = processor.declaredCommunity.addNewPopulation(
        genome, size, source, processor.nsCount, processor.ssCount);
    cell.community->addNewPopulation(genome, size, source, processor.nsCount, processor.ssCount);
    // The size moves from the source to the new population, so the cell's total is kept.
    source.setSize(source.getSize() - size);
    // Callers use this to choose between the "added" text and the "appended as a subpopulation"
    // text.
    return created == 1;
}

}  // namespace microcosm::events
