#include "dynamics/cell_journal.h"

#include <utility>

namespace microcosm {

void CellJournal::write(std::string_view text) {
    // Each piece stays a piece: the log's repeat filter counts whole pieces.
    entries_.emplace_back(Text{std::string(text)});
}

void CellJournal::noteFault(const StrategyFault& fault, std::string message) {
    entries_.emplace_back(Fault{fault, std::move(message)});
}

void CellJournal::registerPopulation(const PolymorphPopulation& created) {
    // A copy: the cell's population may change before the run takes the journal.
    entries_.emplace_back(Registration{created.clone()});
}

void CellJournal::addDerived(PopulationGenome genome, double size,
                             const PolymorphPopulation& source) {
    entries_.emplace_back(Derived{std::move(genome), size, source.clone()});
}

void CellJournal::recordEvent(std::string text) {
    entries_.emplace_back(Event{std::move(text), {}, false});
}

void CellJournal::recordDerivedEvent(std::string ifNew, std::string otherwise) {
    entries_.emplace_back(Event{std::move(ifNew), std::move(otherwise), true});
}

}  // namespace microcosm
