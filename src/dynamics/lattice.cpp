#include "dynamics/lattice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dynamics/cell_community.h"
#include "genetics/polymorph_population.h"

namespace microcosm {

namespace {

constexpr double kExtinctionSize = 10.0;
constexpr double kSmallestConcentration = 1e-10;

enum class StrategyFamily { kInhibitory, kSemiInhibitory, kOther };

StrategyFamily familyOf(const std::string& increaserName) {
    if (increaserName == "INHIBITORY" || increaserName == "INH") {
        return StrategyFamily::kInhibitory;
    }
    if (increaserName == "SEMI_INHIBITORY" || increaserName == "SEMI_INH") {
        return StrategyFamily::kSemiInhibitory;
    }
    return StrategyFamily::kOther;
}

std::vector<float>& concentrationsOf(LatticeCell& cell, bool nonspecific) {
    return nonspecific ? cell.substrates.nsConcentrationsRef()
                       : cell.substrates.ssConcentrationsRef();
}

float entryOr0(const std::vector<float>& values, std::size_t k) {
    return k < values.size() ? values[k] : 0.0f;
}

// Sum of the specific concentrations at positions [from, to) of the index list.
float specificSum(const std::vector<float>& ss, const std::vector<std::uint32_t>& indices,
                  std::size_t from, std::size_t to) {
    float sum = 0.0f;
    for (std::size_t position = from; position < to && position < indices.size(); ++position) {
        sum += entryOr0(ss, indices[position]);
    }
    return sum;
}

std::size_t clampedCount(int value, std::size_t limit) {
    return value <= 0 ? 0 : std::min(static_cast<std::size_t>(value), limit);
}

}  // namespace

float suitability(const LatticeCell& cell, const PolymorphPopulation& population, int sisAct,
                  int sisInh) {
    const std::vector<float>& ns = cell.substrates.getNsConcentrations();
    const std::vector<float>& ss = cell.substrates.getSsConcentrations();
    float sum = 0.0f;
    for (std::uint32_t k : population.getNGeneNumbers()) {
        sum += entryOr0(ns, k);
    }
    const std::vector<std::uint32_t>& specific = population.getSGeneNumbers();
    switch (familyOf(population.getIncreaserName())) {
        case StrategyFamily::kInhibitory:
            return sum - specificSum(ss, specific, 0, specific.size());
        case StrategyFamily::kSemiInhibitory: {
            const std::size_t active = clampedCount(sisAct, specific.size());
            const std::size_t inhibiting = clampedCount(sisInh, specific.size());
            return sum + specificSum(ss, specific, 0, active) -
                   specificSum(ss, specific, active, inhibiting);
        }
        case StrategyFamily::kOther:
            break;
    }
    return sum + specificSum(ss, specific, 0, specific.size());
}

struct Lattice3D::Coefficients {
    std::array<float, 3> substrateFlow{};
    float substrateDiffusion = 0.0f;
    std::array<double, 3> populationFlow{};
    double populationDiffusion = 0.0;
    double populationDrift = 0.0;
};

Lattice3D::Lattice3D(std::size_t sizeX_, std::size_t sizeY_, std::size_t sizeZ_, int dimension_)
    : cells(sizeX_ * sizeY_ * sizeZ_),
      exchange(sizeX_ * sizeY_ * sizeZ_),
      dimension(dimension_),
      neighbourCount(dimension_ == 1 ? 2 : (dimension_ == 2 ? 4 : 6)),
      sizeX(sizeX_),
      sizeY(sizeY_),
      sizeZ(sizeZ_),
      genomeCopies(sizeX_ * sizeY_ * sizeZ_),
      genomeOf(sizeX_ * sizeY_ * sizeZ_) {}

Lattice3D::~Lattice3D() = default;

std::size_t Lattice3D::flat(std::size_t x, std::size_t y, std::size_t z) const {
    if (x >= sizeX || y >= sizeY || z >= sizeZ) {
        throw LatticeRangeError();
    }
    return (x * sizeY + y) * sizeZ + z;
}

LatticeCell* Lattice3D::cell(std::size_t x, std::size_t y, std::size_t z) const {
    return cells[flat(x, y, z)].get();
}

void Lattice3D::setCell(std::size_t x, std::size_t y, std::size_t z,
                        std::unique_ptr<LatticeCell> value) {
    cells[flat(x, y, z)] = std::move(value);
}

bool Lattice3D::isBoundary(std::size_t x, std::size_t y, std::size_t z) const {
    flat(x, y, z);
    return x == 0 || y == 0 || z == 0 || x == sizeX - 1 || y == sizeY - 1 || z == sizeZ - 1;
}

bool Lattice3D::axisUsed(int axis) const {
    return axis == 0 || (axis == 1 && dimension > 1) || (axis == 2 && dimension == 3);
}

Lattice3D::Neighbours Lattice3D::neighbourTable(std::size_t x, std::size_t y, std::size_t z) const {
    Neighbours table;
    table.fill(-1);
    const std::array<std::size_t, 3> at{x, y, z};
    const std::array<std::size_t, 3> extent{sizeX, sizeY, sizeZ};
    for (int axis = 0; axis < 3; ++axis) {
        if (!axisUsed(axis)) {
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            std::array<std::size_t, 3> other = at;
            if (side == 0 && other[axis] == 0) {
                continue;
            }
            other[axis] = side == 0 ? other[axis] - 1 : other[axis] + 1;
            if (other[axis] >= extent[axis]) {
                continue;
            }
            const std::size_t index = flat(other[0], other[1], other[2]);
            if (cells[index]) {
                table[2 * axis + side] = static_cast<std::ptrdiff_t>(index);
            }
        }
    }
    return table;
}

std::ptrdiff_t Lattice3D::neighbourIndex(const CellIndex& at, int direction) const {
    if (direction < 0 || direction > 5) {
        throw LatticeRangeError();
    }
    std::array<std::size_t, 3> position{at.x, at.y, at.z};
    const int axis = direction / 2;
    if (direction % 2 == 0) {
        if (position[axis] == 0) {
            throw LatticeRangeError();
        }
        --position[axis];
    } else {
        ++position[axis];
    }
    return static_cast<std::ptrdiff_t>(flat(position[0], position[1], position[2]));
}

LatticeCell* Lattice3D::neighbour(const CellIndex& at, int direction) const {
    return cells[static_cast<std::size_t>(neighbourIndex(at, direction))].get();
}

void Lattice3D::prepareBuffers() {
    for (std::size_t index = 0; index < cells.size(); ++index) {
        if (!cells[index]) {
            continue;
        }
        LatticeCell& here = *cells[index];
        if (!exchange[index]) {
            exchange[index] = std::make_unique<ExchangeBuffer>();
        }
        ExchangeBuffer& buffer = *exchange[index];
        buffer.nsDelta.assign(here.substrates.getNsConcentrations().size(), 0.0f);
        buffer.ssDelta.assign(here.substrates.getSsConcentrations().size(), 0.0f);
        const std::size_t count = here.community->count();
        buffer.inflows.resize(count);
        for (std::vector<InflowRecord>& records : buffer.inflows) {
            records.clear();
        }
        buffer.outflow.assign(count, 0.0);

        std::vector<PopulationGenome>& copies = genomeCopies[index];
        copies.resize(count);
        genomeOf[index].resize(count);
        for (std::size_t j = 0; j < count; ++j) {
            copies[j] = here.community->at(j).getGenomeRef();
            genomeOf[index][j] = &copies[j];
        }
    }
}

void Lattice3D::latticeStep(const ExchangeParameters& parameters, Diagnostics& log) {
    const double flowSum =
        static_cast<double>(parameters.flowX) + parameters.flowY + parameters.flowZ;
    const double sum = flowSum + neighbourCount * parameters.diffusionRate;
    const double k = sum > 1.0 ? 1.0 / sum : 1.0;
    const double populationSum = parameters.drift + sum;
    const double kp = populationSum > 1.0 ? 1.0 / populationSum : 1.0;

    Coefficients coefficients;
    const std::array<double, 3> flow{parameters.flowX, parameters.flowY, parameters.flowZ};
    for (int axis = 0; axis < 3; ++axis) {
        coefficients.substrateFlow[axis] = static_cast<float>(flow[axis] * k);
        coefficients.populationFlow[axis] = flow[axis] * kp;
    }
    coefficients.substrateDiffusion = static_cast<float>(parameters.diffusionRate * k);
    coefficients.populationDiffusion = parameters.diffusionRate * kp;
    coefficients.populationDrift = parameters.drift * kp;

    prepareBuffers();
    for (std::size_t x = 0; x < sizeX; ++x) {
        for (std::size_t y = 0; y < sizeY; ++y) {
            for (std::size_t z = 0; z < sizeZ; ++z) {
                const std::size_t here = flat(x, y, z);
                if (!cells[here]) {
                    continue;
                }
                const Neighbours neighbours = neighbourTable(x, y, z);
                exchangeSubstrates(here, neighbours, coefficients, parameters.inflowConcentrations);
                for (std::size_t i = 0; i < cells[here]->community->count(); ++i) {
                    exchangePopulation(here, neighbours, i, coefficients, parameters, log);
                }
            }
        }
    }
}

void Lattice3D::exchangeSubstrates(std::size_t here, const Neighbours& neighbours,
                                   const Coefficients& coefficients,
                                   const std::vector<float>& inflowConcentrations) {
    ExchangeBuffer& buffer = *exchange[here];
    for (std::size_t k = 0; k < buffer.nsDelta.size(); ++k) {
        buffer.nsDelta[k] = substrateDelta(here, neighbours, coefficients, true, k,
                                           entryOr0(inflowConcentrations, k));
    }
    for (std::size_t k = 0; k < buffer.ssDelta.size(); ++k) {
        buffer.ssDelta[k] = substrateDelta(here, neighbours, coefficients, false, k, 0.0f);
    }
}

float Lattice3D::substrateDelta(std::size_t here, const Neighbours& neighbours,
                                const Coefficients& coefficients, bool nonspecific, std::size_t k,
                                float inflow) const {
    LatticeCell& cell = *cells[here];
    const float volume = cell.volume;
    const float c = entryOr0(concentrationsOf(cell, nonspecific), k);
    float advective = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float f = coefficients.substrateFlow[axis];
        if (!axisUsed(axis) || f == 0.0f) {
            continue;
        }
        const float rate = std::fabs(f);
        const std::ptrdiff_t upwind = neighbours[2 * axis + (f < 0.0f ? 1 : 0)];
        if (upwind >= 0) {
            LatticeCell& other = *cells[static_cast<std::size_t>(upwind)];
            const float cn = entryOr0(concentrationsOf(other, nonspecific), k);
            advective += ((other.volume * cn - volume * c) * rate) / volume;
        } else if (nonspecific) {
            advective += (inflow - c) * rate;
        } else {
            advective += -rate * c;
        }
    }
    const float ds = coefficients.substrateDiffusion;
    float diffusive = 0.0f;
    if (ds != 0.0f) {
        diffusive -= static_cast<float>(neighbourCount) * ds * c;
        for (std::ptrdiff_t index : neighbours) {
            if (index >= 0) {
                LatticeCell& other = *cells[static_cast<std::size_t>(index)];
                const float cn = entryOr0(concentrationsOf(other, nonspecific), k);
                diffusive += cn * ds * other.volume / volume;
            }
        }
    }
    return advective + diffusive;
}

std::ptrdiff_t Lattice3D::counterpart(std::size_t here, std::size_t i, std::size_t there,
                                      Diagnostics& log) {
    PolymorphPopulation& population = cells[here]->community->at(i);
    const GenomeId& id = population.getGenomeRef().idRef();
    CellCommunity& other = *cells[there]->community;
    if (i < other.count() && other.at(i).getGenomeRef().idRef() == id) {
        return static_cast<std::ptrdiff_t>(i);
    }
    for (std::size_t m = 0; m < other.count(); ++m) {
        if (other.at(m).getGenomeRef().idRef() == id) {
            return static_cast<std::ptrdiff_t>(m);
        }
    }
    if (other.addNewPopulation(0.0, population, log) == nullptr) {
        return -1;
    }
    exchange[there]->inflows.emplace_back();
    // The newcomer is a copy of this population, so its genome is this population's.
    genomeOf[there].push_back(genomeOf[here][i]);
    return static_cast<std::ptrdiff_t>(other.count() - 1);
}

void Lattice3D::addInflow(std::vector<InflowRecord>& into, std::size_t there, std::ptrdiff_t index,
                          double coefficient, bool advective) const {
    const auto position = static_cast<std::size_t>(index);
    const PolymorphPopulation& source = cells[there]->community->at(position);
    const double flowRate = source.getFlowRate();
    const double amount = advective ? flowRate * source.getSize() * coefficient
                                    : coefficient * source.getSize() * flowRate;
    // An empty record moves nothing and would only feed a zero size to the genome merge.
    if (amount > 0.0) {
        into.push_back({genomeOf[there][position], amount});
    }
}

void Lattice3D::exchangePopulation(std::size_t here, const Neighbours& neighbours, std::size_t i,
                                   const Coefficients& coefficients,
                                   const ExchangeParameters& parameters, Diagnostics& log) {
    std::array<std::ptrdiff_t, 6> matches;
    matches.fill(-1);
    for (int direction = 0; direction < 6; ++direction) {
        if (neighbours[direction] >= 0) {
            matches[direction] =
                counterpart(here, i, static_cast<std::size_t>(neighbours[direction]), log);
        }
    }
    const PolymorphPopulation& population = cells[here]->community->at(i);
    const double amount = static_cast<double>(population.getFlowRate()) * population.getSize();
    std::vector<InflowRecord>& inflows = exchange[here]->inflows[i];

    double outflow = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!axisUsed(axis)) {
            continue;
        }
        const double f = coefficients.populationFlow[axis];
        const int upwind = 2 * axis + (f < 0.0 ? 1 : 0);
        if (matches[upwind] >= 0) {
            addInflow(inflows, static_cast<std::size_t>(neighbours[upwind]), matches[upwind],
                      std::fabs(f), true);
        }
        outflow += std::fabs(f) * amount;
    }
    const double dp = coefficients.populationDiffusion;
    if (dp != 0.0) {
        outflow += neighbourCount * dp * amount;
        for (int direction = 0; direction < 6; ++direction) {
            if (matches[direction] >= 0) {
                addInflow(inflows, static_cast<std::size_t>(neighbours[direction]),
                          matches[direction], dp, false);
            }
        }
    }
    if (parameters.drift != 0.0 && amount != 0.0) {
        outflow += drift(here, neighbours, matches, i, amount, coefficients, parameters);
    }
    std::vector<double>& outflows = exchange[here]->outflow;
    if (i < outflows.size()) {
        outflows[i] = outflow;
    }
}

// Shares are taken of the absolute suitabilities: the same as q / (q0 + sum q) when all have
// one sign, and never negative or above the whole amount when the signs are mixed.
double Lattice3D::drift(std::size_t here, const Neighbours& neighbours,
                        const std::array<std::ptrdiff_t, 6>& matches, std::size_t i, double amount,
                        const Coefficients& coefficients, const ExchangeParameters& parameters) {
    const PolymorphPopulation& population = cells[here]->community->at(i);
    const float own = suitability(*cells[here], population, parameters.sisAct, parameters.sisInh);
    std::array<double, 6> quality;
    quality.fill(std::numeric_limits<double>::lowest());
    double total = std::fabs(static_cast<double>(own));
    for (int direction = 0; direction < 6; ++direction) {
        if (neighbours[direction] < 0) {
            continue;
        }
        quality[direction] = suitability(*cells[static_cast<std::size_t>(neighbours[direction])],
                                         population, parameters.sisAct, parameters.sisInh);
        if (quality[direction] > own) {
            total += std::fabs(quality[direction]);
        }
    }
    if (!(total > 0.0) || !std::isfinite(total)) {
        return 0.0;
    }
    double outflow = 0.0;
    for (int direction = 0; direction < 6; ++direction) {
        if (!(quality[direction] > own) || matches[direction] < 0) {
            continue;
        }
        const double moved =
            std::fabs(quality[direction]) / total * coefficients.populationDrift * amount;
        if (moved > 0.0) {
            const auto there = static_cast<std::size_t>(neighbours[direction]);
            exchange[there]->inflows[static_cast<std::size_t>(matches[direction])].push_back(
                {genomeOf[here][i], moved});
            outflow += moved;
        }
    }
    return outflow;
}

void Lattice3D::applyExchange(const ExchangeParameters& parameters, Diagnostics& log) {
    const std::size_t endX = std::min<std::size_t>(parameters.rangeEnd.x, sizeX);
    const std::size_t endY = std::min<std::size_t>(parameters.rangeEnd.y, sizeY);
    const std::size_t endZ = std::min<std::size_t>(parameters.rangeEnd.z, sizeZ);
    for (std::size_t x = parameters.rangeBegin.x; x < endX; ++x) {
        for (std::size_t y = parameters.rangeBegin.y; y < endY; ++y) {
            for (std::size_t z = parameters.rangeBegin.z; z < endZ; ++z) {
                const std::size_t here = flat(x, y, z);
                if (!cells[here] || !exchange[here]) {
                    continue;
                }
                applyCell(here, log);
            }
        }
    }
}

void Lattice3D::applyCell(std::size_t here, Diagnostics& log) {
    LatticeCell& cell = *cells[here];
    ExchangeBuffer& buffer = *exchange[here];
    const auto applyDelta = [](std::vector<float>& concentrations,
                               const std::vector<float>& delta) {
        for (std::size_t k = 0; k < concentrations.size() && k < delta.size(); ++k) {
            const float value = concentrations[k] + delta[k];
            concentrations[k] = static_cast<double>(value) >= kSmallestConcentration ? value : 0.0f;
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
            for (const InflowRecord& record : buffer.inflows[j]) {
                size += record.amount;
            }
        }
        if (size > kExtinctionSize) {
            if (hasInflows && population.getKind() != kPhage) {
                double existing = std::max(left, 0.0);
                for (const InflowRecord& record : buffer.inflows[j]) {
                    population.getGenomeRef().append(*record.genome, record.amount, existing, log);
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

}  // namespace microcosm
