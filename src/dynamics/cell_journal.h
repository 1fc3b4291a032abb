// What the step and the random events of one cell leave for the run as a whole: the lines for
// the log, the strategy failures, the populations to register in the declared community and
// the events, kept in the order they came. Cells step on any thread, each into its own
// journal; the run then takes the journals in cell order, so the declared community, the events
// and the log come out the same at every thread count.
#ifndef MICROCOSM_DYNAMICS_CELL_JOURNAL_H
#define MICROCOSM_DYNAMICS_CELL_JOURNAL_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/diagnostics.h"
#include "genetics/polymorph_population.h"
#include "metabolism/strategy_faults.h"

namespace microcosm {

class CellJournal final : public Diagnostics {
  public:
    // A finished piece of text for the log.
    struct Text {
        std::string text;
    };
    // A failed strategy call; `message` is logged only when it is the strategy's first.
    struct Fault {
        StrategyFault fault;
        std::string message;
    };
    // A population that the cell step created, as it was then: registered in the declared
    // community unless its genotype is there already.
    struct Registration {
        std::unique_ptr<PolymorphPopulation> population;
    };
    // A genotype that a random event derived from `source`, for the declared community; whether
    // it was new there chooses the text of the next event that depends on it.
    struct Derived {
        PopulationGenome genome;
        double size = 0.0;
        std::unique_ptr<PolymorphPopulation> source;
    };
    // An event of the iteration; when `afterDerived`, `otherwise` replaces `text` if the last
    // derived genotype was not new to the declared community.
    struct Event {
        std::string text;
        std::string otherwise;
        bool afterDerived = false;
    };
    using Entry = std::variant<Text, Fault, Registration, Derived, Event>;

    void write(std::string_view text) override;
    void noteFault(const StrategyFault& fault, std::string message);
    void registerPopulation(const PolymorphPopulation& created);
    void addDerived(PopulationGenome genome, double size, const PolymorphPopulation& source);
    void recordEvent(std::string text);
    void recordDerivedEvent(std::string ifNew, std::string otherwise);

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries() { return entries_; }
    void clear() { entries_.clear(); }

  private:
    std::vector<Entry> entries_;
};

}  // namespace microcosm

#endif
