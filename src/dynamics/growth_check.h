// Whether the declared populations can grow where they start: every starting cell is copied and
// the copy stepped alone with the model's own cell step and exchange, then stepped again with
// one factor relaxed at a time to find what holds a population back.
#ifndef MICROCOSM_DYNAMICS_GROWTH_CHECK_H
#define MICROCOSM_DYNAMICS_GROWTH_CHECK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace microcosm {

class Simulation;

enum class GrowthFactor {
    kNone,           // no single factor changes the growth
    kNonspecific,    // the concentration of a nonspecific substrate
    kSpecific,       // the concentration of a specific substrate
    kConsumptionNs,  // CCONS_NSP
    kConsumptionSs,  // CCONS_SP
    kVolume,         // the occupied-volume scale: the cell is full
    kDeath,          // K_DEATH
    kFlow,           // the wash-out by FLOW (times K_FLOW)
    kNeighbours,     // the other populations of the cell (its total T)
    kTooFew,         // fewer than 10 individuals never grow
};

struct GrowthLimit {
    GrowthFactor factor = GrowthFactor::kNone;
    std::uint32_t substrate = 0;  // counted from 0, for the two substrate factors
    // The value as built: the concentration, the constant, VOLUME, K_DEATH as declared, the
    // largest FLOW component; 0 for the others.
    double value = 0.0;
    // Whether holding the size needs a larger value (false: a smaller one).
    bool raise = true;
    // The value at which the population holds its size, when one was found between the value as
    // built and the relaxed one.
    std::optional<double> holding;
    // The net change per step with this factor relaxed.
    double relaxedRate = 0.0;
};

struct PopulationGrowth {
    std::size_t population = 0;  // declared index
    std::string name;
    std::size_t startingCells = 0;
    // The relative net change of the size per iteration once the uptake record has settled
    // (from the third growth on), over the starting cells: median and range.
    double median = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    // The median change over the first iteration, where the uptake record is still whole.
    double firstStep = 0.0;
    std::size_t growingCells = 0;
    // Whether it holds its size in some starting cell once the cell's other populations are
    // taken away: a population that shrinks only because others outgrow it is competition at
    // work, not a scenario that cannot work.
    bool growsAlone = false;
    // In the starting cell of median growth: the growth without death and flow, and what death
    // and the wash-out take of it (gross - death - washout is the median).
    double gross = 0.0;
    double death = 0.0;
    double washout = 0.0;
    // What holds it back most in the starting cell of median growth.
    GrowthLimit limit;

    bool shrinksEverywhere() const { return startingCells > 0 && highest < 0.0 && !growsAlone; }
};

// For every declared population that is neither a phage nor infected, in declared order. The
// simulation is left untouched (its random source included).
std::vector<PopulationGrowth> checkGrowth(const Simulation& simulation);

}  // namespace microcosm

#endif
