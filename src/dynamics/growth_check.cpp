/*
 * Measures how each declared polymorph population changes in size where it starts, using copies of
 * the lattice cells rather than the cells themselves. Each copy is put alone in a one-cell lattice
 * and run through cellStep, latticeStep and applyExchange, with sizes reset to their built values
 * at the start of every growth period. checkGrowth groups cells with equal keys, steps a sample of
 * representatives, and summarises each population by median, range and first-iteration change. For
 * the cell of median growth, findLimit relaxes one factor at a time through a Trial and bisects
 * for the value where the rate crosses zero. Further runs without death, and without flow, split
 * the median into gross growth, death and wash-out.
 */
#include "dynamics/growth_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <utility>

#include "core/diagnostics.h"
#include "core/random_source.h"
#include "dynamics/cell_community.h"
#include "dynamics/cell_journal.h"
#include "dynamics/cell_step.h"
#include "dynamics/lattice.h"
#include "dynamics/simulation.h"

namespace microcosm {

namespace {

// Beyond this many different starting cells, an even sample of them is stepped.
constexpr std::size_t kMostCopies = 512;
// Far enough to show whether a factor matters at all.
constexpr double kRelaxation = 100.0;
// Each step halves the bracket, so 40 steps leave about 2^-40 of its width (or of its ratio, when
// geometric).
constexpr int kBisectionSteps = 40;
// Matches the extinction size in applyCell, where a size of 10 or less is set to 0 after the
// exchange; findLimit reports kTooFew below it without trying any factor.
constexpr double kSmallestGrowingSize = 10.0;

// One factor of a copy changed for a trial; the defaults leave the copy as built.
struct Trial {
    // Index into the copy's community; an index past its end leaves the copy unchanged, as
    // communityFor returns early.
    std::size_t target = 0;
    GrowthFactor factor = GrowthFactor::kNone;
    // Read only by the kNonspecific and kSpecific factors: the substrate index and the
    // concentration held there.
    std::uint32_t substrate = 0;
    double concentration = 0.0;
    double scale = 1.0;  // of the constant, the volume, the death rate or the flow
    // Besides the factor: the cell without death (for the target) or without flow.
    bool deathless = false;
    bool flowless = false;
};

// Indexed by population; `first` is the change over iteration 1, `settled` the per-iteration
// change over the third growth period.
struct Rates {
    std::vector<double> first;
    std::vector<double> settled;
};

// The dimension goes to the one-cell lattice, where it decides which axes carry flow in
// substrateDelta.
struct Environment {
    Settings settings;
    int dimension = 1;
};

// Per-iteration factor over `period` iterations: before 100, after 121, period 2 gives 1.21^0.5 -
// 1 = 0.1. A non-positive (or NaN) start gives 0; dying out gives -1.
double relativeChange(double before, double after, double period) {
    if (!(before > 0.0)) {
        return 0.0;
    }
    if (!(after > 0.0)) {
        return -1.0;
    }
    return std::pow(after / before, 1.0 / period) - 1.0;
}

// Fixed at `count` entries so that populations added during a step are cut off and missing ones
// read 0.
std::vector<double> sizesOf(const CellCommunity& community, std::size_t count) {
    std::vector<double> sizes(count, 0.0);
    for (std::size_t i = 0; i < count && i < community.count(); ++i) {
        sizes[i] = community.at(i).getSize();
    }
    return sizes;
}

// Copies the community and applies the trial to its target; communityFor leaves the original
// untouched.
std::unique_ptr<CellCommunity> communityFor(const CellCommunity& original, const Trial& trial) {
    auto community = std::make_unique<CellCommunity>(original);
    if (trial.target >= community->count()) {
        return community;
    }
    PolymorphPopulation& target = community->at(trial.target);
    if (trial.deathless) {
        // Applied before the switch, so a kDeath scale on a deathless target still multiplies 0.
        target.setDeathRate(0.0f);
    }
    switch (trial.factor) {
        case GrowthFactor::kDeath:
            // The death rate is stored as float; scale 0 (the relaxed kDeath trial) removes death.
            target.setDeathRate(static_cast<float>(target.getDeathRate() * trial.scale));
            break;
        case GrowthFactor::kConsumptionNs:
            target.setConsumptionConstants(target.getNsConsumptionConstant() * trial.scale,
                                           target.getSsConsumptionConstant());
            break;
        case GrowthFactor::kConsumptionSs:
            target.setConsumptionConstants(target.getNsConsumptionConstant(),
                                           target.getSsConsumptionConstant() * trial.scale);
            break;
        case GrowthFactor::kNeighbours:
            // Phages keep their sizes; every other population except the target is emptied.
            for (std::size_t i = 0; i < community->count(); ++i) {
                if (i != trial.target && community->at(i).getKind() != kPhage) {
                    community->at(i).setSize(0.0);
                }
            }
            break;
        default:
            break;
    }
    return community;
}

// The nonspecific substrates stay as built (or as the trial sets one), as if the medium around
// the cell kept them; the specific ones follow the cell's own production and wash-out unless the
// trial holds one.
void holdSubstrates(LatticeCell& cell, const std::vector<float>& nonspecific, const Trial& trial) {
    // Runs before every cell step, so uptake never depletes the nonspecific substrates, while the
    // specific ones change with the step.
    std::vector<float>& ns = cell.substrates.nsConcentrationsRef();
    // Copies only the shorter of the two lengths; extra entries on either side are left as they
    // are.
    std::copy_n(nonspecific.begin(), std::min(ns.size(), nonspecific.size()), ns.begin());
    std::vector<float>& ss = cell.substrates.ssConcentrationsRef();
    if (trial.factor == GrowthFactor::kSpecific && trial.substrate < ss.size()) {
        ss[trial.substrate] = static_cast<float>(trial.concentration);
    }
}

// Steps a copy of `original` alone, through the model's cell step and a lattice of that one
// cell (so the flow washes it out as at an inflow face): the change over the first iteration
// and over the third growth period, when the uptake record has settled, each from the sizes as
// built.
Rates stepCopy(const LatticeCell& original, const Environment& environment, const Trial& trial) {
    // The trial's value for a nonspecific substrate is both held in the cell and used as the
    // inflow concentration below.
    std::unique_ptr<CellCommunity> community = communityFor(*original.community, trial);
    const std::size_t count = community->count();
    std::vector<float> nonspecific = original.substrates.getNsConcentrations();
    if (trial.factor == GrowthFactor::kNonspecific && trial.substrate < nonspecific.size()) {
        nonspecific[trial.substrate] = static_cast<float>(trial.concentration);
    }
    const double volumeScale = trial.factor == GrowthFactor::kVolume ? trial.scale : 1.0;
    // A 1x1x1 lattice has no neighbours, so each flowing axis takes the boundary branch in
    // substrateDelta: (inflow - c) * rate for nonspecific substrates, -rate * c for specific ones.
    Lattice3D lattice(1, 1, 1, environment.dimension);
    lattice.setCell(0, 0, 0,
                    std::make_unique<LatticeCell>(
                        std::move(community), original.substrates, original.flow, original.inflow,
                        static_cast<float>(original.volume * volumeScale)));
    LatticeCell& cell = *lattice.cell(0, 0, 0);

    const Settings& settings = environment.settings;
    const double flowScale =
        trial.flowless ? 0.0 : (trial.factor == GrowthFactor::kFlow ? trial.scale : 1.0);
    ExchangeParameters parameters;
    parameters.flowX = static_cast<float>(settings.flow[0] * flowScale);
    parameters.flowY = static_cast<float>(settings.flow[1] * flowScale);
    parameters.flowZ = static_cast<float>(settings.flow[2] * flowScale);
    parameters.inflowConcentrations = nonspecific;
    // The range covers the single cell, so applyExchange's range test accepts it and the exchange
    // is applied.
    parameters.rangeBegin = {0, 0, 0};
    parameters.rangeEnd = {1, 1, 1};
    parameters.sisAct = settings.SIS_ACT;
    parameters.sisInh = settings.SIS_INH;

    // Every call builds its source the same way and draws the lysis stream by iteration number, so
    // repeated trials of one copy are compared on the same draws.
    const RandomSource random(1);
    SilentDiagnostics silent;
    // What the copy's step reports is no news about the run: it is dropped with the copy.
    CellJournal journal;
    // Antiviscosity 0 counts as a period of 1. With antiviscosity 4: iterations 1 to 12, sizes
    // reset at 1, 5 and 9, `before` taken at 1 and 9, `first` set at iteration 1 and `settled` at
    // 12 over 4 iterations.
    const long long period =
        settings.antiviscosity == 0 ? 1 : static_cast<long long>(settings.antiviscosity);

    Rates rates;
    rates.first.assign(count, 0.0);
    rates.settled.assign(count, 0.0);
    const std::vector<double> built = sizesOf(*cell.community, count);
    std::vector<double> before;
    for (long long iteration = 1; iteration <= 3 * period; ++iteration) {
        holdSubstrates(cell, nonspecific, trial);
        // Every growth starts from the sizes as built: the first one would otherwise leave the
        // later ones far from the lattice as built.
        if ((iteration - 1) % period == 0) {
            for (std::size_t i = 0; i < count; ++i) {
                cell.community->at(i).setSize(built[i]);
            }
        }
        // Taken after the reset above, so both rates start from the built sizes.
        if (iteration == 1 || iteration == 2 * period + 1) {
            before = sizesOf(*cell.community, count);
        }
        CellStream lysis =
            random.stream(static_cast<std::uint64_t>(iteration), 0, DrawPurpose::kLysis);
        // The cell step runs first; latticeStep then computes the outflows and deltas from the
        // stepped cell, and applyExchange writes them.
        cellStep(cell, iteration, StepContext{settings, lysis, journal});
        lattice.latticeStep(parameters, silent);
        lattice.applyExchange(parameters, silent);
        const std::vector<double> after = sizesOf(*cell.community, count);
        for (std::size_t i = 0; i < count; ++i) {
            if (iteration == 1) {
                rates.first[i] = relativeChange(before[i], after[i], 1.0);
            }
            if (iteration == 3 * period) {
                rates.settled[i] = relativeChange(before[i], after[i], static_cast<double>(period));
            }
        }
    }
    return rates;
}

// A target outside the rates reads 0.
double settledRate(const LatticeCell& cell, const Environment& environment, const Trial& trial) {
    const Rates rates = stepCopy(cell, environment, trial);
    return trial.target < rates.settled.size() ? rates.settled[trial.target] : 0.0;
}

// The parameter between `shrinking` (the rate is negative there) and `growing` (it is not) at
// which the rate crosses 0.
double crossing(const std::function<double(double)>& rateAt, double shrinking, double growing,
                bool geometric) {
    // Keeps rate(shrinking) < 0 and rate(growing) >= 0 and returns the growing end, so the result
    // holds its size. A geometric middle of 0.5 and 50 is 5, which needs both ends positive.
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double middle =
            geometric ? std::sqrt(shrinking * growing) : 0.5 * (shrinking + growing);
        if (rateAt(middle) >= 0.0) {
            growing = middle;
        } else {
            shrinking = middle;
        }
    }
    return growing;
}

// The relaxed value is tried once; when it turns a shrinking population growing, the bisection
// runs from `built` toward `relaxed`.
struct Candidate {
    GrowthLimit limit;
    std::function<Trial(double)> trialAt;  // the trial at a parameter value
    double built = 1.0;                    // the parameter as built
    double relaxed = 1.0;                  // the parameter relaxed
    bool geometric = false;
    // The reported value for a parameter value.
    std::function<double(double)> reported;
};

// Only non-phage populations with a positive size count, as only they are emptied by the
// kNeighbours trial.
bool hasOthers(const CellCommunity& community, std::size_t target) {
    for (std::size_t i = 0; i < community.count(); ++i) {
        if (i != target && community.at(i).getKind() != kPhage && community.at(i).getSize() > 0.0) {
            return true;
        }
    }
    return false;
}

// Lists every factor that could be relaxed for `target` in this cell, each with the trial, the
// built and relaxed values, and how a parameter is reported.
std::vector<Candidate> candidatesFor(const LatticeCell& cell, std::size_t target,
                                     const Environment& environment, std::size_t cellCount) {
    const PolymorphPopulation& population = cell.community->at(target);
    std::vector<Candidate> candidates;
    auto substrateCandidates = [&](GrowthFactor factor, std::span<const std::uint32_t> genes,
                                   const std::vector<float>& concentrations) {
        for (std::uint32_t k : genes) {
            if (k >= concentrations.size()) {
                continue;
            }
            const double built = concentrations[k];
            auto trialAt = [target, factor, k](double value) {
                return Trial{target, factor, k, value, 1.0};
            };
            auto same = [](double value) { return value; };
            Candidate more;
            more.limit = GrowthLimit{factor, k, built, true, std::nullopt, 0.0};
            more.trialAt = trialAt;
            // Relaxing raises the concentration a hundredfold, and to at least 100: built 0.3
            // gives 100, built 5 gives 500.
            more.relaxed = std::max(built * kRelaxation, kRelaxation);
            // A zero concentration gets a positive lower end (1e-7 when relaxed is 100), so the
            // geometric bisection can take square roots.
            more.built = built > 0.0 ? built : more.relaxed * 1e-9;
            more.geometric = true;
            more.reported = same;
            candidates.push_back(more);
            // Lowering is tried only where there is something to lower; its bisection runs
            // arithmetically toward 0.
            if (built > 0.0) {
                Candidate less;
                less.limit = GrowthLimit{factor, k, built, false, std::nullopt, 0.0};
                less.trialAt = trialAt;
                less.built = built;
                less.relaxed = 0.0;
                less.reported = same;
                candidates.push_back(less);
            }
        }
    };
    substrateCandidates(GrowthFactor::kNonspecific, population.getNGeneNumbers(),
                        cell.substrates.getNsConcentrations());
    substrateCandidates(GrowthFactor::kSpecific, population.getSGeneNumbers(),
                        cell.substrates.getSsConcentrations());

    // The trial scales the built value; `reported` turns a scale back into a value, so a crossing
    // at scale 0.2 of constant 3 reports 0.6.
    auto scaled = [&](GrowthFactor factor, double value, double relaxed, bool raise) {
        Candidate candidate;
        candidate.limit = GrowthLimit{factor, 0, value, raise, std::nullopt, 0.0};
        candidate.trialAt = [target, factor](double scale) {
            return Trial{target, factor, 0, 0.0, scale};
        };
        candidate.built = 1.0;
        candidate.relaxed = relaxed;
        // A relaxed scale of 0 (death, flow) cannot take a geometric middle, so those bisect
        // arithmetically.
        candidate.geometric = relaxed > 0.0;
        candidate.reported = [value](double scale) { return value * scale; };
        candidates.push_back(candidate);
    };
    // A lower constant counts each molecule for more of the uptake ratio; a higher one lifts the
    // cap on what an individual takes: both ways are tried.
    if (!population.getNGeneNumbers().empty()) {
        const double constant = population.getNsConsumptionConstant();
        scaled(GrowthFactor::kConsumptionNs, constant, 1.0 / kRelaxation, false);
        scaled(GrowthFactor::kConsumptionNs, constant, kRelaxation, true);
    }
    if (!population.getSGeneNumbers().empty()) {
        const double constant = population.getSsConsumptionConstant();
        scaled(GrowthFactor::kConsumptionSs, constant, 1.0 / kRelaxation, false);
        scaled(GrowthFactor::kConsumptionSs, constant, kRelaxation, true);
    }
    // Reported as the cell's volume times the number of starting cells, relaxed a hundredfold.
    scaled(GrowthFactor::kVolume, static_cast<double>(cell.volume) * static_cast<double>(cellCount),
           kRelaxation, true);
    if (population.getDeathRate() > 0.0f) {
        // Reported per starting cell; relaxed to scale 0, death is removed.
        scaled(GrowthFactor::kDeath,
               static_cast<double>(population.getDeathRate()) / static_cast<double>(cellCount), 0.0,
               false);
    }
    const auto& flow = environment.settings.flow;
    const double largestFlow =
        std::max({std::fabs(flow[0]), std::fabs(flow[1]), std::fabs(flow[2])});
    // Only tried where the run has flow at all and the population is carried by it.
    if (largestFlow > 0.0 && population.getFlowRate() > 0.0f) {
        scaled(GrowthFactor::kFlow, largestFlow, 0.0, false);
    }
    // Has no parameter: built and relaxed stay 1, and findLimit never bisects it.
    if (hasOthers(*cell.community, target)) {
        Candidate candidate;
        candidate.limit = GrowthLimit{GrowthFactor::kNeighbours, 0, 0.0, false, std::nullopt, 0.0};
        candidate.trialAt = [target](double) {
            return Trial{target, GrowthFactor::kNeighbours, 0, 0.0, 1.0};
        };
        candidate.reported = [](double) { return 0.0; };
        candidates.push_back(candidate);
    }
    return candidates;
}

// `base` is the population's median settled rate; it is also what kTooFew and kNone report as
// their relaxed rate.
GrowthLimit findLimit(const LatticeCell& cell, std::size_t target, double base,
                      const Environment& environment, std::size_t cellCount) {
    // Reports the size as the value, without stepping any copy.
    if (cell.community->at(target).getSize() < kSmallestGrowingSize) {
        return GrowthLimit{GrowthFactor::kTooFew, 0,   cell.community->at(target).getSize(), true,
                           std::nullopt,          base};
    }
    std::vector<Candidate> candidates = candidatesFor(cell, target, environment, cellCount);
    const Candidate* best = nullptr;
    double bestRate = base;
    // Each candidate costs one stepped copy at its relaxed value; the best is the highest rate
    // that beats `base` by more than 1e-7, and `best` points into the vector, which is not changed
    // again.
    for (Candidate& candidate : candidates) {
        candidate.limit.relaxedRate =
            settledRate(cell, environment, candidate.trialAt(candidate.relaxed));
        // A gain lost in the float rounding of the sizes is no gain.
        if (candidate.limit.relaxedRate > bestRate + 1e-7) {
            bestRate = candidate.limit.relaxedRate;
            best = &candidate;
        }
    }
    if (best == nullptr) {
        return GrowthLimit{GrowthFactor::kNone, 0, 0.0, true, std::nullopt, base};
    }
    GrowthLimit limit = best->limit;
    // A holding value is sought only when the population shrinks as built and the relaxed factor
    // makes it grow, so the bracket holds a sign change.
    const bool crossable =
        base < 0.0 && bestRate >= 0.0 && limit.factor != GrowthFactor::kNeighbours;
    if (crossable) {
        auto rateAt = [&](double parameter) {
            return settledRate(cell, environment, best->trialAt(parameter));
        };
        // Each call of rateAt steps a whole copy, so a bisection costs 40 copies.
        const bool geometric = best->geometric && best->built > 0.0;
        limit.holding = best->reported(crossing(rateAt, best->built, best->relaxed, geometric));
    }
    return limit;
}

// Cells with equal concentrations, volume and sizes share one key and one representative; nothing
// else of the cell enters the key.
std::vector<double> keyOf(const LatticeCell& cell) {
    std::vector<double> key;
    const auto& ns = cell.substrates.getNsConcentrations();
    const auto& ss = cell.substrates.getSsConcentrations();
    key.insert(key.end(), ns.begin(), ns.end());
    // Marks where each list ends, so that lists of different lengths give different keys.
    key.push_back(-1.0);
    key.insert(key.end(), ss.begin(), ss.end());
    key.push_back(-1.0);
    key.push_back(cell.volume);
    const std::vector<double> sizes = cell.community->sizeList();
    key.insert(key.end(), sizes.begin(), sizes.end());
    return key;
}

// Taken by value: the caller's order is kept, which checkGrowth needs to find the median again in
// `settled`.
double medianOf(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    // The lower middle for an even count: {1, 2, 3, 4} gives 2. The result is always an element of
    // the list.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

// Returns one entry per declared polymorph population, in declared order, including those with no
// starting cell (all fields left at their defaults).
std::vector<PopulationGrowth> checkGrowth(const Simulation& simulation) {
    std::vector<PopulationGrowth> result;
    // Without a lattice there is nothing to step: the result is empty.
    if (!simulation.hasLattice()) {
        return result;
    }
    const Lattice3D& lattice = simulation.lattice();
    Environment environment{simulation.runSettings(), lattice.getDimension()};

    // Cells built alike step alike: each different cell is stepped once.
    std::map<std::vector<double>, std::size_t> distinct;
    std::vector<const LatticeCell*> representatives;
    std::vector<std::size_t> distinctOf;
    std::vector<const LatticeCell*> cells;
    for (std::size_t x = 0; x < lattice.getSizeX(); ++x) {
        for (std::size_t y = 0; y < lattice.getSizeY(); ++y) {
            for (std::size_t z = 0; z < lattice.getSizeZ(); ++z) {
                const LatticeCell* cell = lattice.cell(x, y, z);
                if (cell == nullptr || !cell->community) {
                    continue;
                }
                // A repeated key returns the index of its first cell, which then stands for every
                // later cell with that key.
                auto [at, added] = distinct.emplace(keyOf(*cell), representatives.size());
                if (added) {
                    representatives.push_back(cell);
                }
                cells.push_back(cell);
                distinctOf.push_back(at->second);
            }
        }
    }
    // With 1300 distinct cells the stride is 3, so 434 of them are stepped; the others keep no
    // rates.
    const std::size_t stride = (representatives.size() + kMostCopies - 1) / kMostCopies;
    std::vector<std::optional<Rates>> rates(representatives.size());
    // The stride is 0 only when there are no representatives; the max keeps the step positive.
    for (std::size_t d = 0; d < representatives.size(); d += std::max<std::size_t>(stride, 1)) {
        rates[d] = stepCopy(*representatives[d], environment, Trial{});
    }

    const CellCommunity& declared = simulation.declaredCommunity();
    const std::vector<std::string>& names = simulation.populationNames();
    for (std::size_t j = 0; j < declared.count(); ++j) {
        if (declared.at(j).getKind() != kPolymorph) {
            continue;
        }
        PopulationGrowth growth;
        growth.population = j;
        growth.name = j < names.size() ? names[j] : std::string();
        std::vector<double> settled;
        std::vector<double> first;
        std::vector<std::size_t> where;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const CellCommunity& community = *cells[c]->community;
            // A starting cell is one where the population is present with a positive size; cells
            // skipped by the stride still count here.
            if (j >= community.count() || !(community.at(j).getSize() > 0.0)) {
                continue;
            }
            ++growth.startingCells;
            const std::optional<Rates>& cellRates = rates[distinctOf[c]];
            // Cells without rates add nothing to the statistics, only to startingCells.
            if (!cellRates || j >= cellRates->settled.size()) {
                continue;
            }
            settled.push_back(cellRates->settled[j]);
            first.push_back(cellRates->first[j]);
            where.push_back(distinctOf[c]);
        }
        if (!settled.empty()) {
            growth.median = medianOf(settled);
            growth.firstStep = medianOf(first);
            growth.lowest = *std::min_element(settled.begin(), settled.end());
            growth.highest = *std::max_element(settled.begin(), settled.end());
            growth.growingCells = static_cast<std::size_t>(
                std::count_if(settled.begin(), settled.end(), [](double r) { return r >= 0.0; }));
            // Already true if it grows somewhere; otherwise each distinct cell it starts in is
            // tried without its neighbours, stopping at the first that holds.
            growth.growsAlone = growth.highest >= 0.0;
            for (std::size_t d : std::set<std::size_t>(where.begin(), where.end())) {
                if (growth.growsAlone) {
                    break;
                }
                const Trial alone{j, GrowthFactor::kNeighbours, 0, 0.0, 1.0};
                growth.growsAlone = settledRate(*representatives[d], environment, alone) >= 0.0;
            }
            // The median is one of the values in `settled`, so it is found there, and `where` at
            // that position names its representative.
            const std::size_t at = static_cast<std::size_t>(
                std::find(settled.begin(), settled.end(), growth.median) - settled.begin());
            const LatticeCell& median = *representatives[where[at]];
            growth.limit = findLimit(median, j, growth.median, environment, cells.size());
            // Without death and flow, then with death only: gross - withDeath is what death takes,
            // and withDeath minus the median is what the wash-out takes, as the median cell's own
            // rate is the median.
            Trial gross{j, GrowthFactor::kNone, 0, 0.0, 1.0, true, true};
            growth.gross = settledRate(median, environment, gross);
            gross.deathless = false;
            const double withDeath = settledRate(median, environment, gross);
            growth.death = growth.gross - withDeath;
            growth.washout = withDeath - growth.median;
        }
        result.push_back(std::move(growth));
    }
    return result;
}

}  // namespace microcosm
