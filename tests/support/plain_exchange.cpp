/*
 * Computes one exchange step over a lattice in two passes. First, for every occupied cell,
 * substrate deltas and population transfers are gathered into per-cell buffers while all cells
 * still hold their old values. Then those buffers are applied to the cells inside the configured
 * range. Transfers are kept as (genome, amount) entries on the receiving population, pointing at
 * genome copies taken before any apply, so merges read start-of-step genomes. plainAppend performs
 * those size-weighted gene merges, and plainExchangeStep runs a fresh PlainExchange each call.
 */
#include "support/plain_exchange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "dynamics/cell_community.h"
#include "genetics/polymorph_population.h"

namespace microcosm::testing {

namespace {

// A population whose size after the step is at most this is set to zero.
constexpr double kExtinctionSize = 10.0;
// Concentrations below this after the step, negatives included, become zero.
constexpr double kSmallestConcentration = 1e-10;

// Compares only the gene count and each gene's number, position by position; alleles are not
// compared.
bool sameGeneLayout(const GeneList& mine, const GeneList& theirs) {
    if (mine.size() != theirs.size()) {
        return false;
    }
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].getGeneNumber() != theirs[i].getGeneNumber()) {
            return false;
        }
    }
    return true;
}

// A missing entry reads as zero, so cells whose vectors differ in length can still be combined.
float entryOr0(const std::vector<float>& values, std::size_t k) {
    return k < values.size() ? values[k] : 0.0f;
}

std::vector<float>& concentrationsOf(LatticeCell& cell, bool nonspecific) {
    return nonspecific ? cell.substrates.nsConcentrationsRef()
                       : cell.substrates.ssConcentrationsRef();
}

// One received transfer: the genome it carries and its size.
struct InflowEntry {
    const PopulationGenome* genome = nullptr;
    double amount = 0.0;
};

// Pending changes of one cell, indexed like its substrate vectors and its community. inflows[j]
// lists every transfer into population j, and outflow[j] is j's total loss.
struct Buffer {
    std::vector<float> nsDelta;
    std::vector<float> ssDelta;
    std::vector<std::vector<InflowEntry>> inflows;
    std::vector<double> outflow;
};

struct Coefficients {
    std::array<float, 3> substrateFlow{};
    float substrateDiffusion = 0.0f;
    std::array<double, 3> populationFlow{};
    double populationDiffusion = 0.0;
    double populationDrift = 0.0;
};

using Neighbours = std::array<std::ptrdiff_t, 6>;

// Gathers every transfer first and applies them only afterwards, so no cell reads a neighbour
// value that this step has already changed.
class PlainExchange {
  public:
    // All three per-cell vectors are sized to the full grid, x·y·z, with slots for empty positions
    // too, indexed as in cellAt.
    PlainExchange(Lattice3D& lattice, const ExchangeParameters& parameters, Diagnostics& log)
        : lattice_(lattice),
          parameters_(parameters),
          log_(log),
          sizes_{lattice.getSizeX(), lattice.getSizeY(), lattice.getSizeZ()},
          buffers_(sizes_[0] * sizes_[1] * sizes_[2]),
          copies_(buffers_.size()),
          genomeOf_(buffers_.size()) {}

    // The order is fixed: coefficients, then buffers and genome copies, then gathering over the
    // whole lattice, then applying.
    void run() {
        setCoefficients();
        prepare();
        for (std::size_t here = 0; here < buffers_.size(); ++here) {
            if (cellAt(here) == nullptr) {
                continue;
            }
            const Neighbours neighbours = neighbourTable(here);
            exchangeSubstrates(here, neighbours);
            for (std::size_t i = 0; i < cellAt(here)->community->count(); ++i) {
                exchangePopulation(here, neighbours, i);
            }
        }
        // Gathering covers every cell, but applying covers only the range, clipped to the lattice.
        // Cells outside the range still feed transfers into range cells while keeping their own
        // values.
        const std::size_t endX = std::min<std::size_t>(parameters_.rangeEnd.x, sizes_[0]);
        const std::size_t endY = std::min<std::size_t>(parameters_.rangeEnd.y, sizes_[1]);
        const std::size_t endZ = std::min<std::size_t>(parameters_.rangeEnd.z, sizes_[2]);
        for (std::size_t x = parameters_.rangeBegin.x; x < endX; ++x) {
            for (std::size_t y = parameters_.rangeBegin.y; y < endY; ++y) {
                for (std::size_t z = parameters_.rangeBegin.z; z < endZ; ++z) {
                    // z varies fastest. With sizes 4×3×2, (1,2,1) maps to (1·3+2)·2+1 = 11.
                    const std::size_t here = (x * sizes_[1] + y) * sizes_[2] + z;
                    if (cellAt(here) != nullptr) {
                        applyCell(here);
                    }
                }
            }
        }
    }

  private:
    // Inverts that mapping: 11 gives z = 11%2 = 1, y = (11/2)%3 = 2, x = 11/6 = 1.
    LatticeCell* cellAt(std::size_t index) const {
        const std::size_t z = index % sizes_[2];
        const std::size_t y = (index / sizes_[2]) % sizes_[1];
        const std::size_t x = index / (sizes_[1] * sizes_[2]);
        return lattice_.cell(x, y, z);
    }
    // x is always used, y only in 2D and 3D, z only in 3D.
    bool axisUsed(int axis) const {
        const int dimension = lattice_.getDimension();
        return axis == 0 || (axis == 1 && dimension > 1) || (axis == 2 && dimension == 3);
    }

    // Scales the rates so that they sum to at most 1, with flows counted with their sign. Example:
    // flowX 0.5, other flows 0, 6 neighbours, diffusion 0.1 gives sum 1.1, so substrate flow is
    // about 0.455 and diffusion about 0.091. Drift 0.2 raises the population sum to 1.3, giving
    // flow about 0.385, diffusion about 0.077 and drift about 0.154.
    void setCoefficients() {
        const ExchangeParameters& p = parameters_;
        const double flowSum = static_cast<double>(p.flowX) + p.flowY + p.flowZ;
        const double sum = flowSum + lattice_.getNeighbourCount() * p.diffusionRate;
        const double k = sum > 1.0 ? 1.0 / sum : 1.0;
        const double populationSum = p.drift + sum;
        const double kp = populationSum > 1.0 ? 1.0 / populationSum : 1.0;
        const std::array<double, 3> flow{p.flowX, p.flowY, p.flowZ};
        for (int axis = 0; axis < 3; ++axis) {
            c_.substrateFlow[axis] = static_cast<float>(flow[axis] * k);
            c_.populationFlow[axis] = flow[axis] * kp;
        }
        c_.substrateDiffusion = static_cast<float>(p.diffusionRate * k);
        c_.populationDiffusion = p.diffusionRate * kp;
        c_.populationDrift = p.drift * kp;
    }

    // Sizes each buffer from the cell's current contents. copies_ owns a snapshot of every genome,
    // and genomeOf_ points at those snapshots.
    void prepare() {
        for (std::size_t index = 0; index < buffers_.size(); ++index) {
            LatticeCell* here = cellAt(index);
            if (here == nullptr) {
                continue;
            }
            Buffer& buffer = buffers_[index];
            buffer.nsDelta.assign(here->substrates.getNsConcentrations().size(), 0.0f);
            buffer.ssDelta.assign(here->substrates.getSsConcentrations().size(), 0.0f);
            const std::size_t count = here->community->count();
            buffer.inflows.assign(count, {});
            buffer.outflow.assign(count, 0.0);
            copies_[index].clear();
            for (std::size_t j = 0; j < count; ++j) {
                copies_[index].push_back(
                    std::make_unique<PopulationGenome>(here->community->at(j).getGenomeRef()));
                genomeOf_[index].push_back(copies_[index].back().get());
            }
        }
    }

    // Slot 2·axis+side holds side 0 for the lower neighbour and side 1 for the upper. A slot stays
    // -1 for an unused axis, the lattice edge or an empty cell.
    Neighbours neighbourTable(std::size_t here) const {
        Neighbours table;
        table.fill(-1);
        const std::array<std::size_t, 3> at{here / (sizes_[1] * sizes_[2]),
                                            (here / sizes_[2]) % sizes_[1], here % sizes_[2]};
        for (int axis = 0; axis < 3; ++axis) {
            if (!axisUsed(axis)) {
                continue;
            }
            for (int side = 0; side < 2; ++side) {
                std::array<std::size_t, 3> other = at;
                // At coordinate 0 there is no lower neighbour, so the step is skipped before the
                // unsigned subtraction.
                if (side == 0 && other[axis] == 0) {
                    continue;
                }
                other[axis] = side == 0 ? other[axis] - 1 : other[axis] + 1;
                if (other[axis] >= sizes_[axis]) {
                    continue;
                }
                const std::size_t index = (other[0] * sizes_[1] + other[1]) * sizes_[2] + other[2];
                if (cellAt(index) != nullptr) {
                    table[2 * axis + side] = static_cast<std::ptrdiff_t>(index);
                }
            }
        }
        return table;
    }

    // Nonspecific substrates meet the configured inflow concentration at an open upwind boundary,
    // while specific ones only drain there.
    void exchangeSubstrates(std::size_t here, const Neighbours& neighbours) {
        Buffer& buffer = buffers_[here];
        for (std::size_t k = 0; k < buffer.nsDelta.size(); ++k) {
            buffer.nsDelta[k] = substrateDelta(here, neighbours, true, k,
                                               entryOr0(parameters_.inflowConcentrations, k));
        }
        for (std::size_t k = 0; k < buffer.ssDelta.size(); ++k) {
            buffer.ssDelta[k] = substrateDelta(here, neighbours, false, k, 0.0f);
        }
    }

    // Positive flow reads the lower neighbour and negative flow reads the upper one. The advective
    // term exchanges amounts: ((Vn·cn − V·c)·rate)/V. With V=1, c=2, Vn=2, cn=1 and rate 0.5 this
    // gives 0. At an open boundary with inflow 1 and c=2 it gives −0.5.
    float substrateDelta(std::size_t here, const Neighbours& neighbours, bool nonspecific,
                         std::size_t k, float inflow) const {
        LatticeCell& cell = *cellAt(here);
        const float volume = cell.volume;
        const float c = entryOr0(concentrationsOf(cell, nonspecific), k);
        float advective = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float f = c_.substrateFlow[axis];
            if (!axisUsed(axis) || f == 0.0f) {
                continue;
            }
            const float rate = std::fabs(f);
            const std::ptrdiff_t upwind = neighbours[2 * axis + (f < 0.0f ? 1 : 0)];
            if (upwind >= 0) {
                LatticeCell& other = *cellAt(static_cast<std::size_t>(upwind));
                const float cn = entryOr0(concentrationsOf(other, nonspecific), k);
                advective += ((other.volume * cn - volume * c) * rate) / volume;
            } else if (nonspecific) {
                advective += (inflow - c) * rate;
            } else {
                advective += -rate * c;
            }
        }
        const float ds = c_.substrateDiffusion;
        float diffusive = 0.0f;
        if (ds != 0.0f) {
            // Loss uses the lattice's full neighbour count even at an edge, while gain comes only
            // from neighbours that exist.
            diffusive -= static_cast<float>(lattice_.getNeighbourCount()) * ds * c;
            for (std::ptrdiff_t index : neighbours) {
                if (index >= 0) {
                    LatticeCell& other = *cellAt(static_cast<std::size_t>(index));
                    const float cn = entryOr0(concentrationsOf(other, nonspecific), k);
                    diffusive += cn * ds * other.volume / volume;
                }
            }
        }
        return advective + diffusive;
    }

    // Returns the index of the population in `there` with the same genome id, trying the same
    // index first. If none exists, it adds a size-0 copy and gives it an inflows slot and a genome
    // pointer to this cell's snapshot. It returns -1 if adding fails. The new population has no
    // outflow slot, and later bounds checks read that as 0.
    std::ptrdiff_t counterpart(std::size_t here, std::size_t i, std::size_t there) {
        PolymorphPopulation& population = cellAt(here)->community->at(i);
        const GenomeId& id = population.getGenomeRef().idRef();
        CellCommunity& other = *cellAt(there)->community;
        if (i < other.count() && other.at(i).getGenomeRef().idRef() == id) {
            return static_cast<std::ptrdiff_t>(i);
        }
        for (std::size_t m = 0; m < other.count(); ++m) {
            if (other.at(m).getGenomeRef().idRef() == id) {
                return static_cast<std::ptrdiff_t>(m);
            }
        }
        if (other.addNewPopulation(0.0, population, log_) == nullptr) {
            return -1;
        }
        buffers_[there].inflows.emplace_back();
        genomeOf_[there].push_back(genomeOf_[here][i]);
        return static_cast<std::ptrdiff_t>(other.count() - 1);
    }

    // Both branches multiply the same three factors in different orders. Floating-point products
    // depend on order, so each order fixes the exact result. Amounts that are not positive are not
    // recorded.
    void addInflow(std::vector<InflowEntry>& into, std::size_t there, std::ptrdiff_t index,
                   double coefficient, bool advective) const {
        const auto position = static_cast<std::size_t>(index);
        const PolymorphPopulation& source = cellAt(there)->community->at(position);
        const double flowRate = source.getFlowRate();
        const double amount = advective ? flowRate * source.getSize() * coefficient
                                        : coefficient * source.getSize() * flowRate;
        if (amount > 0.0) {
            into.push_back({genomeOf_[there][position], amount});
        }
    }

    // The receiver pulls flow from its upwind neighbour and diffusion from every neighbour, while
    // drift pushes into neighbours. Outflow counts |f|·amount on every used axis even without a
    // neighbour there. For example, flow rate 0.01, size 1000 and f 0.4 give an outflow of 4.
    void exchangePopulation(std::size_t here, const Neighbours& neighbours, std::size_t i) {
        std::array<std::ptrdiff_t, 6> matches;
        matches.fill(-1);
        for (int direction = 0; direction < 6; ++direction) {
            if (neighbours[direction] >= 0) {
                matches[direction] =
                    counterpart(here, i, static_cast<std::size_t>(neighbours[direction]));
            }
        }
        const PolymorphPopulation& population = cellAt(here)->community->at(i);
        const double amount = static_cast<double>(population.getFlowRate()) * population.getSize();
        std::vector<InflowEntry>& inflows = buffers_[here].inflows[i];
        double outflow = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            if (!axisUsed(axis)) {
                continue;
            }
            const double f = c_.populationFlow[axis];
            // f = 0 reads the lower neighbour, but its amount is then 0 and is not recorded.
            const int upwind = 2 * axis + (f < 0.0 ? 1 : 0);
            if (matches[upwind] >= 0) {
                addInflow(inflows, static_cast<std::size_t>(neighbours[upwind]), matches[upwind],
                          std::fabs(f), true);
            }
            outflow += std::fabs(f) * amount;
        }
        const double dp = c_.populationDiffusion;
        if (dp != 0.0) {
            outflow += lattice_.getNeighbourCount() * dp * amount;
            for (int direction = 0; direction < 6; ++direction) {
                if (matches[direction] >= 0) {
                    addInflow(inflows, static_cast<std::size_t>(neighbours[direction]),
                              matches[direction], dp, false);
                }
            }
        }
        if (parameters_.drift != 0.0 && amount != 0.0) {
            outflow += drift(here, neighbours, matches, i, amount);
        }
        std::vector<double>& outflows = buffers_[here].outflow;
        if (i < outflows.size()) {
            outflows[i] = outflow;
        }
    }

    // total is |own| plus |q| of each neighbour better than own. Each better neighbour with a
    // counterpart receives |q|/total·drift·amount. Example: own 1, neighbours 3 and 0.5 give total
    // 4, so the first receives 0.75·drift·amount.
    double drift(std::size_t here, const Neighbours& neighbours,
                 const std::array<std::ptrdiff_t, 6>& matches, std::size_t i, double amount) {
        const PolymorphPopulation& population = cellAt(here)->community->at(i);
        const int act = parameters_.sisAct;
        const int inh = parameters_.sisInh;
        const float own = suitability(*cellAt(here), population, act, inh);
        std::array<double, 6> quality;
        quality.fill(std::numeric_limits<double>::lowest());
        double total = std::fabs(static_cast<double>(own));
        for (int direction = 0; direction < 6; ++direction) {
            if (neighbours[direction] < 0) {
                continue;
            }
            quality[direction] = suitability(
                *cellAt(static_cast<std::size_t>(neighbours[direction])), population, act, inh);
            if (quality[direction] > own) {
                total += std::fabs(quality[direction]);
            }
        }
        // When total is zero, NaN or infinite, nothing drifts.
        if (!(total > 0.0) || !std::isfinite(total)) {
            return 0.0;
        }
        double outflow = 0.0;
        for (int direction = 0; direction < 6; ++direction) {
            // A better neighbour without a counterpart gets nothing, and its share does not count
            // as outflow.
            if (!(quality[direction] > own) || matches[direction] < 0) {
                continue;
            }
            const double moved =
                std::fabs(quality[direction]) / total * c_.populationDrift * amount;
            if (moved > 0.0) {
                const auto there = static_cast<std::size_t>(neighbours[direction]);
                // Writes straight into the neighbour's buffer, since the receiver does not gather
                // drift itself.
                buffers_[there].inflows[static_cast<std::size_t>(matches[direction])].push_back(
                    {genomeOf_[here][i], moved});
                outflow += moved;
            }
        }
        return outflow;
    }

    // New size is old size minus outflow plus all inflows. Example: left 90 with inflows 10 and 20
    // merges at weight 10/90, then at 20/100, and ends at 120.
    void applyCell(std::size_t here) {
        LatticeCell& cell = *cellAt(here);
        Buffer& buffer = buffers_[here];
        const auto applyDelta = [](std::vector<float>& concentrations,
                                   const std::vector<float>& delta) {
            for (std::size_t k = 0; k < concentrations.size() && k < delta.size(); ++k) {
                const float value = concentrations[k] + delta[k];
                concentrations[k] =
                    static_cast<double>(value) >= kSmallestConcentration ? value : 0.0f;
            }
        };
        applyDelta(cell.substrates.nsConcentrationsRef(), buffer.nsDelta);
        applyDelta(cell.substrates.ssConcentrationsRef(), buffer.ssDelta);
        CellCommunity& community = *cell.community;
        for (std::size_t j = 0; j < community.count(); ++j) {
            PolymorphPopulation& population = community.at(j);
            const double left =
                population.getSize() - (j < buffer.outflow.size() ? buffer.outflow[j] : 0.0);
            double size = left;
            const bool hasInflows = j < buffer.inflows.size();
            if (hasInflows) {
                for (const InflowEntry& record : buffer.inflows[j]) {
                    size += record.amount;
                }
            }
            if (size > kExtinctionSize) {
                // Phage populations change size but their genomes are never merged.
                if (hasInflows && population.getKind() != kPhage) {
                    double existing = std::max(left, 0.0);
                    for (const InflowEntry& record : buffer.inflows[j]) {
                        plainAppend(population.getGenomeRef(), *record.genome, record.amount,
                                    existing, log_);
                        existing += record.amount;
                    }
                }
            } else {
                size = 0.0;
            }
            population.setSize(size);
            if (population.isSynthesisDone()) {
                population.ageUptakeRecord();
            }
        }
    }

    Lattice3D& lattice_;
    const ExchangeParameters& parameters_;
    Diagnostics& log_;
    std::array<std::size_t, 3> sizes_;
    Coefficients c_;
    std::vector<Buffer> buffers_;
    // copies_ keeps the snapshots alive until the object ends. genomeOf_ entries added by
    // counterpart point into the source cell's copies.
    std::vector<std::vector<std::unique_ptr<PopulationGenome>>> copies_;
    std::vector<std::vector<const PopulationGenome*>> genomeOf_;
};

}  // namespace

// Requires equal ids and equal gene layouts in all four gene types; otherwise it reports and
// leaves the genome unchanged. An addedSize of zero, a negative value or NaN does nothing.
void plainAppend(PopulationGenome& genome, const PopulationGenome& other, double addedSize,
                 double existingSize, Diagnostics& diagnostics) {
    bool sameLayout = true;
    for (std::uint32_t type = 0; type < 4; ++type) {
        sameLayout = sameLayout && sameGeneLayout(genome.genes(type), other.genes(type));
    }
    if (!(genome.getId() == other.getId()) || !sameLayout) {
        report(diagnostics) << "Can't append: genomes have different IDs (nothing is done)"
                            << std::endl;
        return;
    }
    if (!(addedSize > 0.0)) {
        return;
    }
    // Divides before existingSize is checked. Zero gives infinity, which the replace case covers
    // by copying the genes outright. Example: added 10, existing 90 gives a merge weight of about
    // 0.111.
    const float weight = static_cast<float>(addedSize / existingSize);
    const bool replace = !(existingSize > 0.0) || !std::isfinite(weight);
    for (std::uint32_t type = 0; type < 4; ++type) {
        GeneList& mine = genome.genesRef(type);
        const GeneList& theirs = other.genes(type);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (replace) {
                mine[i] = theirs[i];
            } else {
                mine[i].merge(theirs[i], weight);
            }
        }
    }
}

// Builds a new PlainExchange on each call, so buffers and genome copies start empty.
void plainExchangeStep(Lattice3D& lattice, const ExchangeParameters& parameters, Diagnostics& log) {
    PlainExchange(lattice, parameters, log).run();
}

}  // namespace microcosm::testing
