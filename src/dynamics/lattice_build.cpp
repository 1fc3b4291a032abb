// Turning the declarations of a scenario into the cells of the lattice.
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "dynamics/simulation.h"
#include "script/text.h"

namespace microcosm {

namespace {

// A user_defined coordinate matches "*" or the 1-based number of the index.
bool coordinateMatches(const std::string& text, std::size_t index) {
    // "*" is the wildcard and matches every index on that axis.
    if (text == "*") {
        return true;
    }
    // Coordinates are 1-based: "3" matches index 2, while "0", negative numbers and text for which
    // strictInteger gives no number match no cell.
    const std::optional<long long> number = strictInteger(text);
    return number && *number >= 1 && static_cast<std::size_t>(*number - 1) == index;
}

// All three coordinates must match; e.g. x "*", y "2", z "1" picks every cell with y index 1 and z
// index 0.
bool recordMatches(const CellValueRecord& record, std::size_t x, std::size_t y, std::size_t z) {
    return coordinateMatches(record.x, x) && coordinateMatches(record.y, y) &&
           coordinateMatches(record.z, z);
}

// `copied` is the value the cell starts from; `base` the declared value a gradient scales.
double distributedValue(const Distribution* distribution, bool population, double copied,
                        double homogeneous, double base, std::size_t x, std::size_t y,
                        std::size_t z) {
    // With no distribution, or one without text, the cell keeps the value it was copied with.
    if (distribution == nullptr || !distribution->text) {
        return copied;
    }
    const std::string& text = *distribution->text;
    // Callers pass declared/cellCount as `homogeneous` for populations, so a size is spread
    // evenly, and the copied value itself for substrates, so a concentration stays the same in
    // each cell.
    if (text == "HOMOGENEOUS") {
        return homogeneous;
    }
    // The 0-based cell indices scale `base`: base 2, gx 0.5, x 2 gives 2*(1+1) = 4; gx -0.6 at x 2
    // gives 2*(1-1.2) = -0.4, which nonNegative turns into 0.
    if (startsWithNoCase(text, "GRAD")) {
        // Without coefficients the substance is as declared: the same in every cell.
        if (!distribution->gradient) {
            return base;
        }
        const GradientRecord& g = *distribution->gradient;
        return base * (1.0 + g.gx * static_cast<double>(x) + g.gy * static_cast<double>(y) +
                       g.gz * static_cast<double>(z));
    }
    // Every record is checked in order, so the last record that matches a cell decides its value;
    // a cell that no record matches keeps `copied`.
    if (startsWithNoCase(text, "user_defined")) {
        double value = copied;
        for (const CellValueRecord& record : distribution->cells) {
            if (recordMatches(record, x, y, z)) {
                value = population ? record.populationValue : record.value;
            }
        }
        return value;
    }
    // Text that matches none of the known forms leaves the copied value in place.
    return copied;
}

// A value that a gradient drives below zero is no amount at all; it is reported once per
// substance and kept at zero. One beyond `largest` (the largest its type holds) is an error.
double nonNegative(double value, double largest, const std::string& what, bool& reported,
                   Diagnostics& log, std::size_t x, std::size_t y, std::size_t z) {
    // `largest` is the float maximum for substrates, so a value that fits a double but not a float
    // is refused here before the caller narrows it.
    if (!std::isfinite(value) || value > largest) {
        // Every later result would be infinite or nan: the build is refused instead.
        throw std::overflow_error("the distribution of " + what + " gives " +
                                  (std::isnan(value) ? "no number" : "a value too large") +
                                  " in cell (" + std::to_string(x + 1) + "," +
                                  std::to_string(y + 1) + "," + std::to_string(z + 1) + ")");
    }
    // Zero and positive values pass through unchanged.
    if (value >= 0.0) {
        return value;
    }
    // `reported` belongs to the caller and lasts across cells, so a substance that goes negative
    // in many cells gives a single warning.
    if (!reported) {
        report(log) << "Warning! The distribution of " << what
                    << " gives a negative value in some cells; those cells get 0" << std::endl;
        reported = true;
    }
    return 0.0;
}

// A size of zero or below, e.g. 0 or -3, is reported and replaced by 1, so the lattice always has
// at least one cell on each axis.
std::size_t checkedExtent(int value, const char* axis, Diagnostics& log) {
    if (value >= 1) {
        return static_cast<std::size_t>(value);
    }
    report(log) << "buildLattice: lattice size " << axis << " = " << value
                << " is not positive; 1 is used" << std::endl;
    return 1;
}

// One builder serves a whole build: its warning flags outlive each cell, so each substance or
// population warns at most once, and sx, sy and sz must be set before any distribute call because
// cellCount uses them.
class LatticeBuilder {
  public:
    LatticeBuilder(const Scenario& scenario, Diagnostics& log) : scenario_(scenario), log_(log) {}

    void distributeSubstrates(SubstratesSet& substrates, std::size_t x, std::size_t y,
                              std::size_t z) {
        // Nonspecific and specific substrates keep separate flag vectors, because the same
        // position in each list names a different substance.
        distribute(substrates.nsConcentrationsRef(), scenario_.nonspecific, substrates.getNsNames(),
                   nsReported_, x, y, z);
        distribute(substrates.ssConcentrationsRef(), scenario_.specific, substrates.getSsNames(),
                   ssReported_, x, y, z);
    }

    void distributePopulations(CellCommunity& community, std::size_t x, std::size_t y,
                               std::size_t z) {
        // Population sizes are spread over the current sx*sy*sz cells.
        const double cells = static_cast<double>(cellCount());
        // Growing the vector adds false flags and keeps those already set in earlier cells.
        populationReported_.resize(community.count(), false);
        for (std::size_t j = 0; j < community.count(); ++j) {
            PolymorphPopulation& population = community.at(j);
            const double declared = population.getSize();
            // A population with no scenario entry at that position gets no distribution and keeps
            // its declared size in every cell.
            const Distribution* distribution =
                j < scenario_.populations.size() ? &scenario_.populations[j].distribution : nullptr;
            const double value =
                distributedValue(distribution, true, declared, declared / cells, declared, x, y, z);
            // The flag goes through a plain bool, since an element of std::vector<bool> is a proxy
            // and cannot bind to bool&.
            bool flag = populationReported_[j];
            population.setSize(nonNegative(value, std::numeric_limits<double>::max(),
                                           "population " + std::to_string(j + 1), flag, log_, x, y,
                                           z));
            populationReported_[j] = flag;
        }
    }

    // The extents start at 1, so cellCount is never 0 before buildLattice sets them.
    std::size_t sx = 1;
    std::size_t sy = 1;
    std::size_t sz = 1;
    std::size_t cellCount() const { return sx * sy * sz; }

  private:
    // `values` arrives holding the concentrations copied from the declared substrates and is
    // overwritten in place for this cell.
    void distribute(std::vector<float>& values, const std::vector<SubstanceDeclaration>& declared,
                    const std::vector<std::string>& names, std::vector<bool>& reported,
                    std::size_t x, std::size_t y, std::size_t z) {
        reported.resize(values.size(), false);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const SubstanceDeclaration* substance = i < declared.size() ? &declared[i] : nullptr;
            // A gradient scales the declared concentration; without a declaration it scales the
            // value already in the cell.
            const double base = substance != nullptr ? substance->concentration : values[i];
            const double value =
                distributedValue(substance != nullptr ? &substance->distribution : nullptr, false,
                                 values[i], values[i], base, x, y, z);
            // Without a name, the substrate is named by its 1-based position in the messages.
            const std::string name = i < names.size() ? names[i] : std::to_string(i + 1);
            bool flag = reported[i];
            // The range check comes first, so the narrowing cast to float never sees a value too
            // large for float.
            values[i] = static_cast<float>(nonNegative(value, std::numeric_limits<float>::max(),
                                                       "substrate " + name, flag, log_, x, y, z));
            reported[i] = flag;
        }
    }

    const Scenario& scenario_;
    Diagnostics& log_;
    std::vector<bool> nsReported_;
    std::vector<bool> ssReported_;
    std::vector<bool> populationReported_;
};

}  // namespace

// Builds every cell in x, then y, then z order, each from its own copies of the declared
// substrates and community, reshaped by the scenario's distributions.
void Simulation::buildLattice(const Scenario& scenario,
                              const std::function<bool()>& stopRequested) {
    LatticeBuilder builder(scenario, log_);
    builder.sx = checkedExtent(shape_.size[0], "x", log_);
    builder.sy = checkedExtent(shape_.size[1], "y", log_);
    builder.sz = checkedExtent(shape_.size[2], "z", log_);
    try {
        // The lattice is created inside the try, so an allocation failure or an overflow thrown by
        // nonNegative also leaves lattice_ empty.
        lattice_ =
            std::make_unique<Lattice3D>(builder.sx, builder.sy, builder.sz, shape_.dimension);
        // The scenario volume is shared equally between cells: a volume of 4 over 8 cells gives
        // 0.5 each.
        const float cellVolume = scenario.volume / static_cast<float>(builder.cellCount());
        const std::array<float, 3>& declaredFlow = settings_.flow;
        std::size_t built = 0;
        for (std::size_t x = 0; x < builder.sx; ++x) {
            for (std::size_t y = 0; y < builder.sy; ++y) {
                for (std::size_t z = 0; z < builder.sz; ++z) {
                    // The stop request is checked before each cell, and a partly filled lattice is
                    // dropped, not kept.
                    if (stopRequested && stopRequested()) {
                        report(log_) << "buildLattice: stopped on request after " << built << " of "
                                     << builder.cellCount() << " cells; the lattice is not built"
                                     << std::endl;
                        lattice_.reset();
                        return;
                    }
                    ++built;
                    // Each cell gets fresh copies, so distributing into one cell never changes the
                    // declared values the next cell starts from.
                    SubstratesSet substrates = declaredSubstrates_;
                    auto community = std::make_unique<CellCommunity>(declaredCommunity_);
                    builder.distributeSubstrates(substrates, x, y, z);
                    builder.distributePopulations(*community, x, y, z);
                    std::array<float, 3> flow{0.0f, 0.0f, 0.0f};
                    std::vector<float> inflow(settings_.inflowConcentrations.size(), 0.0f);
                    // Only boundary cells get flow and inflow; interior cells keep zero flow and a
                    // zero inflow vector of the same length.
                    if (lattice_->isBoundary(x, y, z)) {
                        const float sum = declaredFlow[0] + declaredFlow[1] + declaredFlow[2];
                        // The flow is divided by its sum only when that sum exceeds 1: {0.6, 0.6,
                        // 0.3} sums to 1.5 and becomes {0.4, 0.4, 0.2}, while {0.2, 0.1, 0} stays
                        // as it is.
                        const float scale = sum > 1.0f ? sum : 1.0f;
                        flow = {declaredFlow[0] / scale, declaredFlow[1] / scale,
                                declaredFlow[2] / scale};
                        inflow = settings_.inflowConcentrations;
                    }
                    lattice_->setCell(
                        x, y, z,
                        std::make_unique<LatticeCell>(std::move(community), substrates, flow,
                                                      std::move(inflow), cellVolume));
                }
            }
        }
    } catch (const std::exception& error) {
        // A half-built lattice would hand null cells to every later command.
        report(log_) << "buildLattice: the lattice could not be built (" << error.what()
                     << "); the commands have no lattice to work on" << std::endl;
        lattice_.reset();
    }
}

// Maps a population's position in the declared community to its position in one cell's community
// by matching genome ids, giving -1 when there is no lattice, the cell or index is invalid, or the
// cell lacks that genome.
int Simulation::findCellPopulation(const CellIndex& at, int declaredIndex) const {
    if (!lattice_) {
        return -1;
    }
    const LatticeCell* cell = lattice_->cell(at.x, at.y, at.z);
    if (cell == nullptr || declaredIndex < 0 ||
        static_cast<std::size_t>(declaredIndex) >= declaredCommunity_.count()) {
        return -1;
    }
    const GenomeId& id =
        declaredCommunity_.at(static_cast<std::size_t>(declaredIndex)).getGenomeRef().idRef();
    const CellCommunity& community = *cell->community;
    for (std::size_t j = 0; j < community.count(); ++j) {
        if (community.at(j).getGenomeRef().idRef() == id) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

// The reverse of findCellPopulation: the genome id at a position in the cell's community is looked
// up in the declared community, with the same -1 cases.
int Simulation::findDeclaredPopulation(const CellIndex& at, int cellIndex) const {
    if (!lattice_) {
        return -1;
    }
    const LatticeCell* cell = lattice_->cell(at.x, at.y, at.z);
    if (cell == nullptr || cellIndex < 0 ||
        static_cast<std::size_t>(cellIndex) >= cell->community->count()) {
        return -1;
    }
    const GenomeId& id =
        cell->community->at(static_cast<std::size_t>(cellIndex)).getGenomeRef().idRef();
    for (std::size_t j = 0; j < declaredCommunity_.count(); ++j) {
        if (declaredCommunity_.at(j).getGenomeRef().idRef() == id) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

// Returns false when there is no lattice, so callers can test this before reaching for a cell.
bool Simulation::contains(const CellIndex& at) const {
    return lattice_ && at.x < lattice_->getSizeX() && at.y < lattice_->getSizeY() &&
           at.z < lattice_->getSizeZ();
}

}  // namespace microcosm
