#include "dynamics/lattice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "core/thread_share.h"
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
float specificSum(const std::vector<float>& ss, std::span<const std::uint32_t> indices,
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

// Neighbours visited before a cell (lower flat index, nearest last) and after it (nearest
// first): the drift they send lands before and after the cell's own inflows.
constexpr std::array<int, 3> kEarlierNeighbours{0, 2, 4};
constexpr std::array<int, 3> kLaterNeighbours{5, 3, 1};

int opposite(int direction) {
    return direction ^ 1;
}

std::ptrdiff_t signedSize(std::size_t value) {
    return static_cast<std::ptrdiff_t>(value);
}

}  // namespace

namespace {

float suitabilityOfFamily(const LatticeCell& cell, const PolymorphPopulation& population,
                          StrategyFamily family, int sisAct, int sisInh) {
    const std::vector<float>& ns = cell.substrates.getNsConcentrations();
    const std::vector<float>& ss = cell.substrates.getSsConcentrations();
    float sum = 0.0f;
    for (std::uint32_t k : population.getNGeneNumbers()) {
        sum += entryOr0(ns, k);
    }
    const std::span<const std::uint32_t> specific = population.getSGeneNumbers();
    switch (family) {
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

}  // namespace

float suitability(const LatticeCell& cell, const PolymorphPopulation& population, int sisAct,
                  int sisInh) {
    return suitabilityOfFamily(cell, population, familyOf(population.getIncreaserName()), sisAct,
                               sisInh);
}

Lattice3D::Lattice3D(std::size_t sizeX_, std::size_t sizeY_, std::size_t sizeZ_, int dimension_)
    : cells(sizeX_ * sizeY_ * sizeZ_),
      dimension(dimension_),
      neighbourCount(dimension_ == 1 ? 2 : (dimension_ == 2 ? 4 : 6)),
      axisUsed_{true, dimension_ > 1, dimension_ == 3},
      sizeX(sizeX_),
      sizeY(sizeY_),
      sizeZ(sizeZ_),
      neighbours_(cells.size()),
      stamp_(cells.size()),
      stampNow_(cells.size()),
      takenFor_(cells.size(), 0),
      present_(cells.size()),
      processed_(cells.size()),
      nsDelta_(cells.size()),
      ssDelta_(cells.size()),
      pending_(cells.size()) {}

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
    neighboursValid_ = false;
    substrateSnapshotSized_ = false;
    matchingValid_ = false;
}

bool Lattice3D::isBoundary(std::size_t x, std::size_t y, std::size_t z) const {
    flat(x, y, z);
    return x == 0 || y == 0 || z == 0 || x == sizeX - 1 || y == sizeY - 1 || z == sizeZ - 1;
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

void Lattice3D::setCoefficients(const ExchangeParameters& parameters) {
    const double flowSum =
        static_cast<double>(parameters.flowX) + parameters.flowY + parameters.flowZ;
    const double sum = flowSum + neighbourCount * parameters.diffusionRate;
    const double k = sum > 1.0 ? 1.0 / sum : 1.0;
    const double populationSum = parameters.drift + sum;
    const double kp = populationSum > 1.0 ? 1.0 / populationSum : 1.0;
    const std::array<double, 3> flow{parameters.flowX, parameters.flowY, parameters.flowZ};
    for (int axis = 0; axis < 3; ++axis) {
        coefficients_.substrateFlow[axis] = static_cast<float>(flow[axis] * k);
        coefficients_.populationFlow[axis] = flow[axis] * kp;
    }
    coefficients_.substrateDiffusion = static_cast<float>(parameters.diffusionRate * k);
    coefficients_.populationDiffusion = parameters.diffusionRate * kp;
    coefficients_.populationDrift = parameters.drift * kp;
}

Lattice3D::CommunityStamp Lattice3D::stampOf(std::size_t here) const {
    CommunityStamp stamp;
    if (cells[here]) {
        stamp.community = cells[here]->community.get();
        stamp.revision = stamp.community->revision();
    }
    return stamp;
}

void Lattice3D::takeCellBeforeExchange(std::size_t index) {
    // The exchange of the coming step counts as step spectraStep_ + 1.
    const std::uint32_t step = spectraStep_ + 1;
    stampNow_[index] = stampOf(index);
    takenFor_[index] = step;
    if (substrateSnapshotSized_) {
        takeSubstrates(index, step);
    }
    if (matchingValid_ && cells[index] && stampNow_[index] == stamp_[index]) {
        takeSpectra(index, true, step);
    }
}

void Lattice3D::prefetchCellsAfter(std::size_t index, std::size_t end, ReadAhead depth) const {
    const std::size_t limit = std::min(end, cells.size());
    if (depth == ReadAhead::kFrequencies) {
        prefetchCommitAfter(index, limit);
        return;
    }
    const auto ahead = [&](std::size_t distance) -> const LatticeCell* {
        return index + distance < limit ? cells[index + distance].get() : nullptr;
    };
    // Each stage reads only what the stage before asked for one cell earlier.
    if (const LatticeCell* cell = ahead(6)) {
        for (std::size_t offset = 0; offset < sizeof(LatticeCell); offset += 64) {
            __builtin_prefetch(reinterpret_cast<const char*>(cell) + offset);
        }
    }
    if (const LatticeCell* cell = ahead(5)) {
        __builtin_prefetch(cell->community.get());
        __builtin_prefetch(cell->substrates.getNsConcentrations().data());
        __builtin_prefetch(cell->substrates.getSsConcentrations().data());
    }
    const auto communityAhead = [&](std::size_t distance) -> const CellCommunity* {
        const LatticeCell* cell = ahead(distance);
        return cell != nullptr ? cell->community.get() : nullptr;
    };
    if (const CellCommunity* community = communityAhead(4)) {
        community->prefetchPopulationList();
    }
    const auto eachPopulation = [&](std::size_t distance,
                                    void (PolymorphPopulation::*prefetch)() const) {
        if (const CellCommunity* community = communityAhead(distance)) {
            for (std::size_t i = 0; i < community->count(); ++i) {
                (community->at(i).*prefetch)();
            }
        }
    };
    // A population object spans about ten cache lines: a walk for the sizes reads one of them.
    switch (depth) {
        case ReadAhead::kSizes:
            eachPopulation(3, &PolymorphPopulation::prefetchSize);
            break;
        case ReadAhead::kUptake:
            eachPopulation(3, &PolymorphPopulation::prefetchObject);
            eachPopulation(2, &PolymorphPopulation::prefetchUptake);
            break;
        case ReadAhead::kGeneData:
            eachPopulation(3, &PolymorphPopulation::prefetchObject);
            eachPopulation(2, &PolymorphPopulation::prefetchParts);
            eachPopulation(1, &PolymorphPopulation::prefetchGeneData);
            break;
        case ReadAhead::kFrequencies:
            break;  // prefetchCommitAfter
    }
}

// The commit reads no cell, community or population object: only the cell's pending lists, its
// gene shapes, and the frequencies they point to, often of few of the cell's populations.
void Lattice3D::prefetchCommitAfter(std::size_t index, std::size_t limit) const {
    if (index + 2 < limit) {
        const PendingGenomes& later = pending_[index + 2];
        __builtin_prefetch(later.fastPopulations.data());
        __builtin_prefetch(later.frequencies.data());
        __builtin_prefetch(shapes_[index + 2].data());
    }
    if (index + 1 < limit) {
        for (std::uint32_t j : pending_[index + 1].fastPopulations) {
            for (const GeneShape& shape : geneShapes(index + 1, firstPopulation_[index + 1] + j)) {
                __builtin_prefetch(shape.frequencies, 1);
            }
        }
    }
}

bool Lattice3D::populationsChanged(int threads) {
    bool changed = false;
    // When every cell was taken right after its own step only the stamps are left to compare,
    // which takes less than waking the threads.
    const bool allTaken = std::all_of(takenFor_.begin(), takenFor_.end(),
                                      [this](std::uint32_t step) { return step == spectraStep_; });
    if (allTaken) {
        for (std::size_t here = 0; here < cells.size(); ++here) {
            changed = changed || !(stampNow_[here] == stamp_[here]);
        }
        return changed || !matchingValid_;
    }
#pragma omp parallel for num_threads(threads) schedule(static) reduction(|| : changed)
    for (std::ptrdiff_t c = 0; c < signedSize(cells.size()); ++c) {
        const auto here = static_cast<std::size_t>(c);
        CommunityStamp& now = stampNow_[here];
        const bool taken = takenFor_[here] == spectraStep_;
        if (!taken) {
            now = stampOf(here);
        }
        if (substratesTakenFor_[here] != spectraStep_) {
            takeSubstrates(here, spectraStep_);
        }
        if (!(now == stamp_[here])) {
            changed = true;
        } else if (matchingValid_ && cells[here] && !taken) {
            // The flat indices still hold for this cell: its spectra are read in the same pass.
            takeSpectra(here, true, spectraStep_);
        }
    }
    return changed || !matchingValid_;
}

void Lattice3D::gatherMatchKeys() {
    const std::size_t n = cells.size();
    matchKeys_.clear();
    layoutWords_.clear();
    matchKeyStart_.assign(n + 1, 0);
    for (std::size_t c = 0; c < n; ++c) {
        matchKeyStart_[c] = matchKeys_.size();
        for (std::size_t i = 0; i < present_[c]; ++i) {
            const PopulationGenome& genome = cells[c]->community->at(i).getGenomeRef();
            const std::size_t start = layoutWords_.size();
            genome.appendLayout(layoutWords_);
            matchKeys_.push_back({genome.idRef().key(), static_cast<std::uint32_t>(start),
                                  static_cast<std::uint32_t>(layoutWords_.size() - start)});
        }
    }
    matchKeyStart_[n] = matchKeys_.size();
}

bool Lattice3D::sameIdentity(std::size_t here, std::size_t i, std::size_t there,
                             std::size_t m) const {
    if (i < present_[here] && m < present_[there]) {
        return matchKeys_[matchKeyStart_[here] + i].identity ==
               matchKeys_[matchKeyStart_[there] + m].identity;
    }
    return cells[here]->community->at(i).getGenomeRef().idRef() ==
           cells[there]->community->at(m).getGenomeRef().idRef();
}

bool Lattice3D::sameLayout(std::size_t here, std::size_t i, std::size_t there,
                           std::size_t m) const {
    if (i < present_[here] && m < present_[there]) {
        const MatchKey& mine = matchKeys_[matchKeyStart_[here] + i];
        const MatchKey& theirs = matchKeys_[matchKeyStart_[there] + m];
        const auto words = layoutWords_.begin();
        return mine.layoutLength == theirs.layoutLength &&
               std::equal(words + mine.layoutStart, words + mine.layoutStart + mine.layoutLength,
                          words + theirs.layoutStart);
    }
    return cells[here]->community->at(i).getGenomeRef().sameLayoutAs(
        cells[there]->community->at(m).getGenomeRef());
}

std::ptrdiff_t Lattice3D::counterpart(std::size_t here, std::size_t i, std::size_t there,
                                      Diagnostics& log) {
    CellCommunity& other = *cells[there]->community;
    if (i < other.count() && sameIdentity(here, i, there, i)) {
        return static_cast<std::ptrdiff_t>(i);
    }
    for (std::size_t m = 0; m < other.count(); ++m) {
        if (sameIdentity(here, i, there, m)) {
            return static_cast<std::ptrdiff_t>(m);
        }
    }
    // A newcomer (or a refused one, which is asked for again at every step) changes the
    // matching of the next step.
    matchingValid_ = false;
    PolymorphPopulation& population = cells[here]->community->at(i);
    if (other.addNewPopulation(0.0, population, log) == nullptr) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(other.count() - 1);
}

// Cell after cell, as newcomers arise: a population missing in a neighbour is added there
// (empty) before the neighbour's own turn, so it takes part in the neighbour's exchange.
void Lattice3D::buildMatching(Diagnostics& log, int threads) {
    const std::size_t n = cells.size();
    matchingValid_ = true;
    for (std::size_t c = 0; c < n; ++c) {
        present_[c] = cells[c] ? static_cast<std::uint32_t>(cells[c]->community->count()) : 0;
    }
    gatherMatchKeys();
    // A cell's rows are found before the flat indices are known (a newcomer added to a later
    // cell moves them), so they are kept in the order of the cells and placed afterwards.
    matchRows_.clear();
    matchRowStart_.assign(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        matchRowStart_[c] = matchRows_.size();
        if (!cells[c]) {
            processed_[c] = 0;
            continue;
        }
        processed_[c] = static_cast<std::uint32_t>(cells[c]->community->count());
        for (std::size_t i = 0; i < processed_[c]; ++i) {
            std::array<std::int32_t, 6> row;
            for (int direction = 0; direction < 6; ++direction) {
                const std::ptrdiff_t there = neighbours_[c][direction];
                row[static_cast<std::size_t>(direction)] =
                    there < 0 ? -1
                              : static_cast<std::int32_t>(
                                    counterpart(c, i, static_cast<std::size_t>(there), log));
            }
            matchRows_.push_back(row);
        }
    }

    firstPopulation_.assign(n + 1, 0);
    for (std::size_t c = 0; c < n; ++c) {
        firstPopulation_[c + 1] =
            firstPopulation_[c] + (cells[c] ? cells[c]->community->count() : 0);
    }
    const std::size_t total = firstPopulation_[n];
    std::array<std::int32_t, 6> none;
    none.fill(-1);
    match_.assign(total, none);
    matchSameLayout_.assign(total, 0);
    // Each cell writes only the rows of its own populations, and no genome changes here.
#pragma omp parallel for num_threads(threads) schedule(static)
    for (std::ptrdiff_t signedCell = 0; signedCell < signedSize(n); ++signedCell) {
        const auto c = static_cast<std::size_t>(signedCell);
        for (std::size_t i = 0; i < processed_[c]; ++i) {
            const std::size_t p = firstPopulation_[c] + i;
            const std::array<std::int32_t, 6>& row = matchRows_[matchRowStart_[c] + i];
            for (int direction = 0; direction < 6; ++direction) {
                const std::int32_t m = row[static_cast<std::size_t>(direction)];
                if (m < 0) {
                    continue;
                }
                const auto there = static_cast<std::size_t>(neighbours_[c][direction]);
                match_[p][static_cast<std::size_t>(direction)] = static_cast<std::int32_t>(
                    firstPopulation_[there] + static_cast<std::size_t>(m));
                if (sameLayout(c, i, there, static_cast<std::size_t>(m))) {
                    matchSameLayout_[p] |= static_cast<std::uint8_t>(1u << direction);
                }
            }
        }
    }

    // Every population's drift sources in one array: those of its earlier neighbours, then
    // those of its later ones, each in the order of the walk below. The walk runs twice, to
    // count and then to place, so that nothing is allocated per population.
    const auto eachDriftSource = [&](auto&& visit) {
        for (std::size_t c = 0; c < n; ++c) {
            for (int order = 0; order < 6; ++order) {
                const int direction = order < 3
                                          ? kEarlierNeighbours[static_cast<std::size_t>(order)]
                                          : kLaterNeighbours[static_cast<std::size_t>(order - 3)];
                const std::ptrdiff_t there = neighbours_[c][direction];
                if (there < 0) {
                    continue;
                }
                const auto source = static_cast<std::size_t>(there);
                const int back = opposite(direction);
                for (std::size_t i = 0; i < processed_[source]; ++i) {
                    const std::size_t q = firstPopulation_[source] + i;
                    const std::int32_t m = match_[q][back];
                    if (m < 0) {
                        continue;
                    }
                    const auto p = static_cast<std::size_t>(m);
                    visit(
                        p, order < 3,
                        DriftSource{static_cast<std::uint32_t>(q), static_cast<std::uint8_t>(back),
                                    (matchSameLayout_[q] & (1u << back)) != 0});
                }
            }
        }
    };
    // Counts first: earlier ones in driftBegin_, later ones in driftOwn_.
    driftBegin_.assign(total + 1, 0);
    driftOwn_.assign(total, 0);
    eachDriftSource([&](std::size_t p, bool earlier, const DriftSource&) {
        ++(earlier ? driftBegin_[p] : driftOwn_[p]);
    });
    std::uint32_t next = 0;
    for (std::size_t p = 0; p < total; ++p) {
        const std::uint32_t earlier = driftBegin_[p];
        const std::uint32_t later = driftOwn_[p];
        driftBegin_[p] = next;
        driftOwn_[p] = next + earlier;
        next += earlier + later;
    }
    driftBegin_[total] = next;
    driftSources_.resize(next);
    driftCursor_.assign(driftBegin_.begin(), driftBegin_.end() - 1);
    driftLaterCursor_.assign(driftOwn_.begin(), driftOwn_.end());
    eachDriftSource([&](std::size_t p, bool earlier, const DriftSource& entry) {
        driftSources_[(earlier ? driftCursor_[p] : driftLaterCursor_[p])++] = entry;
    });

    population_.assign(total, nullptr);
    source_.assign(total, {});
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t p = firstPopulation_[c]; p < firstPopulation_[c + 1]; ++p) {
            source_[p].cell = static_cast<std::uint32_t>(c);
        }
    }
    spectra_.resize(n);
    shapes_.resize(n);
    spectrumStart_.assign(total, 0);
    shapeStart_.assign(total, 0);
    frequencies_.resize(n);
    outflow_.assign(total, 0.0);
    moved_.assign(total, {});
    pairedAt_.assign(total, {});
    std::swap(stamp_, stampNow_);
}

void Lattice3D::latticeStep(const ExchangeParameters& parameters, Diagnostics& log, int threads) {
    threads = std::max(threads, 1);
    setCoefficients(parameters);
    if (!neighboursValid_) {
        for (std::size_t x = 0; x < sizeX; ++x) {
            for (std::size_t y = 0; y < sizeY; ++y) {
                for (std::size_t z = 0; z < sizeZ; ++z) {
                    neighbours_[flat(x, y, z)] = neighbourTable(x, y, z);
                }
            }
        }
        neighboursValid_ = true;
    }
    if (!substrateSnapshotSized_) {
        sizeSubstrateSnapshot();
    }
    ++spectraStep_;
    if (populationsChanged(threads)) {
        buildMatching(log, threads);
#pragma omp parallel for num_threads(threads) schedule(static)
        for (std::ptrdiff_t c = 0; c < signedSize(cells.size()); ++c) {
            if (cells[static_cast<std::size_t>(c)]) {
                takeSpectra(static_cast<std::size_t>(c), false, spectraStep_);
            }
        }
    }
#pragma omp parallel num_threads(threads)
    {
        const IndexRange share = shares_.share(cells.size());
        for (std::size_t here = share.begin; here < share.end; ++here) {
            if (cells[here]) {
                exchangeSubstrates(here, parameters.inflowConcentrations);
                populationOutflows(here, parameters);
            }
        }
    }
}

void Lattice3D::takeSpectra(std::size_t here, bool compare, std::uint32_t step) {
    CellCommunity& community = *cells[here]->community;
    const std::size_t first = firstPopulation_[here];
    std::vector<float>& spectra = spectra_[here];
    std::vector<GeneShape>& shapes = shapes_[here];
    std::vector<float>& frequencyList = frequencies_[here];
    // Written in place in one walk: from one step to the next the lengths rarely change, so the
    // lists grow only when a gene needs more room and are cut to length at the end. What lies
    // past last step's length reads as zero, as a list grown by resize leaves it.
    float* out = spectra.data();
    float* outEnd = out + spectra.size();
    GeneShape* shape = shapes.data();
    GeneShape* shapeEnd = shape + shapes.size();
    float* frequency = frequencyList.data();
    float* frequencyEnd = frequency + frequencyList.size();
    for (std::size_t i = 0; i < community.count(); ++i) {
        const std::size_t p = first + i;
        PolymorphPopulation& population = community.at(i);
        population_[p] = &population;
        SourceState& state = source_[p];
        state.size = population.getSize();
        state.flowRate = population.getFlowRate();
        const auto spectrumStart = static_cast<std::uint32_t>(out - spectra.data());
        const auto shapeStart = static_cast<std::uint32_t>(shape - shapes.data());
        bool same = compare && spectrumStart == spectrumStart_[p] && shapeStart == shapeStart_[p];
        spectrumStart_[p] = spectrumStart;
        shapeStart_[p] = shapeStart;
        const auto frequencyStart = static_cast<std::uint32_t>(frequency - frequencyList.data());
        // An empty population sends nothing (every amount it would send is zero), and one that
        // receives something is merged whole, as a merge into nothing must be: its spectra are
        // not read in this step. Most positions of a sparse community are empty. Marked as
        // changed, so that no pairing found before holds when it is taken again.
        if (state.size == 0.0) {
            state.alleleCount = 0;
            state.regular = 0;
            state.alleleStamp = step;
            continue;
        }
        bool unit = true;
        PopulationGenome& genome = population.getGenomeRef();
        for (std::uint32_t type = 0; type < 4; ++type) {
            for (GeneticSpectrumVector& gene : genome.genesRef(type)) {
                const std::span<const float> alleles = gene.getAlleles();
                const std::span<float> frequencies = gene.frequenciesRef();
                // A gene holds a frequency for every allele.
                const std::size_t count = alleles.size();
                const float tolerance = gene.getAlleleTolerance();
                if (static_cast<std::size_t>(outEnd - out) < count + 1) {
                    const auto at = static_cast<std::size_t>(out - spectra.data());
                    spectra.resize(at + count + 1);
                    out = spectra.data() + at;
                    outEnd = spectra.data() + spectra.size();
                }
                if (shape == shapeEnd) {
                    const auto at = static_cast<std::size_t>(shape - shapes.data());
                    shapes.resize(at + 1);
                    shape = shapes.data() + at;
                    shapeEnd = shapes.data() + shapes.size();
                }
                if (static_cast<std::size_t>(frequencyEnd - frequency) < count) {
                    const auto at = static_cast<std::size_t>(frequency - frequencyList.data());
                    frequencyList.resize(at + count);
                    frequency = frequencyList.data() + at;
                    frequencyEnd = frequencyList.data() + frequencyList.size();
                }
                same = same && shape->alleles == count && *out == tolerance;
                *shape++ = {static_cast<std::uint32_t>(count), frequencies.data()};
                *out++ = tolerance;
                for (std::size_t k = 0; k < count; ++k) {
                    same = same && *out == alleles[k];
                    *out++ = alleles[k];
                }
                for (std::size_t k = 0; k < count; ++k) {
                    unit = unit && frequencies[k] == 1.0f;
                    *frequency++ = frequencies[k];
                }
            }
        }
        state.alleleCount =
            static_cast<std::uint32_t>(frequency - frequencyList.data()) - frequencyStart;
        state.regular = unit ? kRegularUnit : kRegular;
        if (!same) {
            state.alleleStamp = step;
        }
    }
    spectra.resize(static_cast<std::size_t>(out - spectra.data()));
    shapes.resize(static_cast<std::size_t>(shape - shapes.data()));
    frequencyList.resize(static_cast<std::size_t>(frequency - frequencyList.data()));
    // Pointed at once the list has its length, as growing it may have moved it. Each population
    // took its allele count of frequencies, one after the other.
    const float* start = frequencyList.data();
    for (std::size_t p = first; p < first + community.count(); ++p) {
        source_[p].frequencies = start;
        start += source_[p].alleleCount;
    }
}

void Lattice3D::takeSubstrates(std::size_t index, std::uint32_t step) {
    const LatticeCell* cell = cells[index].get();
    if (cell == nullptr) {
        return;
    }
    const std::vector<float>& ns = cell->substrates.getNsConcentrations();
    const std::vector<float>& ss = cell->substrates.getSsConcentrations();
    if (ns.size() > nsWidth_ || ss.size() > ssWidth_) {
        return;
    }
    float* out = substratesBefore_.data() + index * substrateStride_;
    out[0] = cell->volume;
    std::fill(std::copy(ns.begin(), ns.end(), out + 1), out + 1 + nsWidth_, 0.0f);
    std::fill(std::copy(ss.begin(), ss.end(), out + 1 + nsWidth_), out + substrateStride_, 0.0f);
    substrateLengths_[index] = {static_cast<std::uint32_t>(ns.size()),
                                static_cast<std::uint32_t>(ss.size())};
    substratesTakenFor_[index] = step;
}

void Lattice3D::sizeSubstrateSnapshot() {
    nsWidth_ = 0;
    ssWidth_ = 0;
    for (const std::unique_ptr<LatticeCell>& cell : cells) {
        if (cell) {
            nsWidth_ = std::max(nsWidth_, cell->substrates.getNsConcentrations().size());
            ssWidth_ = std::max(ssWidth_, cell->substrates.getSsConcentrations().size());
        }
    }
    substrateStride_ = 1 + nsWidth_ + ssWidth_;
    substratesBefore_.assign(cells.size() * substrateStride_, 0.0f);
    substratesTakenFor_.assign(cells.size(), 0);
    substrateLengths_.assign(cells.size(), {0, 0});
    substrateSnapshotSized_ = true;
}

std::pair<float, float> Lattice3D::substrateBefore(std::size_t index, bool nonspecific,
                                                   std::size_t k) const {
    if (substratesTakenFor_[index] == spectraStep_) {
        const float* at = substratesBefore_.data() + index * substrateStride_;
        const std::size_t width = nonspecific ? nsWidth_ : ssWidth_;
        return {at[0], k < width ? at[1 + (nonspecific ? 0 : nsWidth_) + k] : 0.0f};
    }
    LatticeCell& cell = *cells[index];
    return {cell.volume, entryOr0(concentrationsOf(cell, nonspecific), k)};
}

void Lattice3D::exchangeSubstrates(std::size_t here,
                                   const std::vector<float>& inflowConcentrations) {
    std::vector<float>& ns = nsDelta_[here];
    std::vector<float>& ss = ssDelta_[here];
    if (substratesTakenFor_[here] == spectraStep_) {
        ns.resize(substrateLengths_[here][0]);
        ss.resize(substrateLengths_[here][1]);
    } else {
        const LatticeCell& cell = *cells[here];
        ns.resize(cell.substrates.getNsConcentrations().size());
        ss.resize(cell.substrates.getSsConcentrations().size());
    }
    // Where the cell and every neighbour were taken for this step, they are read straight from
    // the snapshot: the cell's lists fit its widths, and a neighbour's shorter list reads 0 there.
    const Neighbours& neighbours = neighbours_[here];
    const bool snapshot =
        substratesTakenFor_[here] == spectraStep_ &&
        std::all_of(neighbours.begin(), neighbours.end(), [this](std::ptrdiff_t index) {
            return index < 0 ||
                   substratesTakenFor_[static_cast<std::size_t>(index)] == spectraStep_;
        });
    const float* taken = substratesBefore_.data();
    for (std::size_t k = 0; k < ns.size(); ++k) {
        const float inflow = entryOr0(inflowConcentrations, k);
        ns[k] = snapshot ? substrateDelta(here, true, inflow,
                                          [&](std::size_t index) {
                                              const float* at = taken + index * substrateStride_;
                                              return std::pair{at[0], at[1 + k]};
                                          })
                         : substrateDelta(here, true, inflow, [&](std::size_t index) {
                               return substrateBefore(index, true, k);
                           });
    }
    for (std::size_t k = 0; k < ss.size(); ++k) {
        ss[k] = snapshot ? substrateDelta(here, false, 0.0f,
                                          [&](std::size_t index) {
                                              const float* at = taken + index * substrateStride_;
                                              return std::pair{at[0], at[1 + nsWidth_ + k]};
                                          })
                         : substrateDelta(here, false, 0.0f, [&](std::size_t index) {
                               return substrateBefore(index, false, k);
                           });
    }
}

template <typename Before>
float Lattice3D::substrateDelta(std::size_t here, bool nonspecific, float inflow,
                                Before&& before) const {
    const Neighbours& neighbours = neighbours_[here];
    const auto [volume, c] = before(here);
    float advective = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float f = coefficients_.substrateFlow[axis];
        if (!axisUsed(axis) || f == 0.0f) {
            continue;
        }
        const float rate = std::fabs(f);
        const std::ptrdiff_t upwind = neighbours[2 * axis + (f < 0.0f ? 1 : 0)];
        if (upwind >= 0) {
            const auto [otherVolume, cn] = before(static_cast<std::size_t>(upwind));
            advective += ((otherVolume * cn - volume * c) * rate) / volume;
        } else if (nonspecific) {
            advective += (inflow - c) * rate;
        } else {
            advective += -rate * c;
        }
    }
    const float ds = coefficients_.substrateDiffusion;
    float diffusive = 0.0f;
    if (ds != 0.0f) {
        diffusive -= static_cast<float>(neighbourCount) * ds * c;
        for (std::ptrdiff_t index : neighbours) {
            if (index >= 0) {
                const auto [otherVolume, cn] = before(static_cast<std::size_t>(index));
                diffusive += cn * ds * otherVolume / volume;
            }
        }
    }
    return advective + diffusive;
}

void Lattice3D::populationOutflows(std::size_t here, const ExchangeParameters& parameters) {
    const std::size_t first = firstPopulation_[here];
    // What drift moves is read only when the drift coefficient is not zero; without drift,
    // clearing it wrote 48 bytes a population at every step for nobody.
    const bool drifting = coefficients_.populationDrift != 0.0;
    for (std::size_t p = first; p < firstPopulation_[here + 1]; ++p) {
        outflow_[p] = 0.0;
        if (drifting) {
            moved_[p].fill(0.0);
        }
    }
    const Coefficients& k = coefficients_;
    for (std::size_t i = 0; i < processed_[here]; ++i) {
        const std::size_t p = first + i;
        const double amount = static_cast<double>(source_[p].flowRate) * source_[p].size;
        double outflow = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            if (axisUsed(axis)) {
                outflow += std::fabs(k.populationFlow[axis]) * amount;
            }
        }
        const double dp = k.populationDiffusion;
        if (dp != 0.0) {
            outflow += neighbourCount * dp * amount;
        }
        if (parameters.drift != 0.0 && amount != 0.0) {
            outflow += drift(here, p, amount, parameters);
        }
        // Newcomers added by an earlier neighbour send nothing out.
        if (i < present_[here]) {
            outflow_[p] = outflow;
        }
    }
}

// Shares are taken of the absolute suitabilities: the same as q / (q0 + sum q) when all have
// one sign, and never negative or above the whole amount when the signs are mixed.
double Lattice3D::drift(std::size_t here, std::size_t p, double amount,
                        const ExchangeParameters& parameters) {
    const PolymorphPopulation& population = *population_[p];
    const Neighbours& neighbours = neighbours_[here];
    // The strategy's name is read once for the seven suitabilities.
    const StrategyFamily family = familyOf(population.getIncreaserName());
    const float own =
        suitabilityOfFamily(*cells[here], population, family, parameters.sisAct, parameters.sisInh);
    std::array<double, 6> quality;
    quality.fill(std::numeric_limits<double>::lowest());
    double total = std::fabs(static_cast<double>(own));
    for (int direction = 0; direction < 6; ++direction) {
        if (neighbours[direction] < 0) {
            continue;
        }
        quality[direction] =
            suitabilityOfFamily(*cells[static_cast<std::size_t>(neighbours[direction])], population,
                                family, parameters.sisAct, parameters.sisInh);
        if (quality[direction] > own) {
            total += std::fabs(quality[direction]);
        }
    }
    if (!(total > 0.0) || !std::isfinite(total)) {
        return 0.0;
    }
    double outflow = 0.0;
    for (int direction = 0; direction < 6; ++direction) {
        if (!(quality[direction] > own) || match_[p][direction] < 0) {
            continue;
        }
        const double moved =
            std::fabs(quality[direction]) / total * coefficients_.populationDrift * amount;
        if (moved > 0.0) {
            moved_[p][direction] = moved;
            outflow += moved;
        }
    }
    return outflow;
}

// Drift from the neighbours visited earlier, the population's own advective (upwind, axis by
// axis) and diffusive inflows, then drift from the neighbours visited later.
template <typename Visit>
void Lattice3D::forEachInflow(std::size_t here, std::size_t j, Visit&& visit) const {
    const std::size_t p = firstPopulation_[here] + j;
    // Inlined: without drift every amount is zero and the call cost more than the walk.
    const auto fromDrift = [&](std::uint32_t begin, std::uint32_t end)
        __attribute__((always_inline)) {
        for (std::uint32_t e = begin; e < end; ++e) {
            const DriftSource& source = driftSources_[e];
            const double amount = moved_[source.population][source.direction];
            if (amount > 0.0) {
                visit(static_cast<std::size_t>(source.population), amount, source.sameLayout, -1);
            }
        }
    };
    // With a zero drift coefficient nothing moved by drift, and moved_ was not cleared for this
    // step.
    const bool drifted = coefficients_.populationDrift != 0.0;
    if (drifted) {
        fromDrift(driftBegin_[p], driftOwn_[p]);
    }
    if (j < processed_[here]) {
        const auto sourceOf = [&](int direction) {
            return static_cast<std::size_t>(match_[p][direction]);
        };
        const auto sameLayout = [&](int direction) {
            return (matchSameLayout_[p] & (1u << direction)) != 0;
        };
        for (int axis = 0; axis < 3; ++axis) {
            if (!axisUsed(axis)) {
                continue;
            }
            const double f = coefficients_.populationFlow[axis];
            const int upwind = 2 * axis + (f < 0.0 ? 1 : 0);
            if (match_[p][upwind] >= 0) {
                const std::size_t q = sourceOf(upwind);
                const SourceState& from = source_[q];
                const double amount = static_cast<double>(from.flowRate) * from.size * std::fabs(f);
                if (amount > 0.0) {
                    visit(q, amount, sameLayout(upwind), upwind);
                }
            }
        }
        const double dp = coefficients_.populationDiffusion;
        if (dp != 0.0) {
            for (int direction = 0; direction < 6; ++direction) {
                if (match_[p][direction] >= 0) {
                    const std::size_t q = sourceOf(direction);
                    const SourceState& from = source_[q];
                    const double amount = dp * from.size * static_cast<double>(from.flowRate);
                    if (amount > 0.0) {
                        visit(q, amount, sameLayout(direction), direction);
                    }
                }
            }
        }
    }
    if (drifted) {
        fromDrift(driftOwn_[p], driftBegin_[p + 1]);
    }
}

void Lattice3D::applyExchange(const ExchangeParameters& parameters, Diagnostics& log, int threads,
                              SettledCellSink* settled) {
    threads = std::max(threads, 1);
    if (firstPopulation_.size() != cells.size() + 1) {
        return;  // no step has been computed
    }
    const auto inRange = [&](std::size_t here) {
        const std::size_t z = here % sizeZ;
        const std::size_t y = (here / sizeZ) % sizeY;
        const std::size_t x = here / (sizeY * sizeZ);
        return x >= parameters.rangeBegin.x && x < parameters.rangeEnd.x &&
               y >= parameters.rangeBegin.y && y < parameters.rangeEnd.y &&
               z >= parameters.rangeBegin.z && z < parameters.rangeEnd.z;
    };
    // Every cell reads its neighbours' genomes as they were before the step, so the new
    // genomes are written only once every cell has read them.
    std::size_t refused = 0;
    shares_.openClaims();
#pragma omp parallel num_threads(threads) reduction(+ : refused)
    {
        const IndexRange share = shares_.share(cells.size());
        const auto start = std::chrono::steady_clock::now();
        const std::size_t taken =
            shares_.claimEach(cells.size(), [&](std::size_t here, const IndexRange& reach) {
                prefetchAhead(here, reach, ReadAhead::kUptake);
                if (!cells[here]) {
                    return;
                }
                if (inRange(here)) {
                    applyCell(here);
                    refused += pending_[here].refusedMerges;
                }
                // The commit below changes only genomes: sizes and concentrations are final.
                if (settled != nullptr) {
                    settled->cellSettled(here, *cells[here]);
                }
            });
        shares_.addBusy(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), taken);
#pragma omp barrier
        for (std::size_t here = share.begin; here < share.end; ++here) {
            prefetchAhead(here, share, ReadAhead::kFrequencies);
            if (cells[here] && inRange(here)) {
                commitGenomes(here);
            }
        }
    }
    // Reported in cell order; on most steps there is none.
    for (std::size_t here = 0; refused > 0 && here < cells.size(); ++here) {
        for (std::size_t r = 0; r < pending_[here].refusedMerges; ++r) {
            report(log) << "Can't append: genomes have different IDs (nothing is done)"
                        << std::endl;
        }
        pending_[here].refusedMerges = 0;
    }
}

void Lattice3D::applyCell(std::size_t here) {
    LatticeCell& cell = *cells[here];
    const auto applyDelta = [](std::vector<float>& concentrations,
                               const std::vector<float>& delta) {
        for (std::size_t k = 0; k < concentrations.size() && k < delta.size(); ++k) {
            const float value = concentrations[k] + delta[k];
            concentrations[k] = static_cast<double>(value) >= kSmallestConcentration ? value : 0.0f;
        }
    };
    applyDelta(cell.substrates.nsConcentrationsRef(), nsDelta_[here]);
    applyDelta(cell.substrates.ssConcentrationsRef(), ssDelta_[here]);

    PendingGenomes& pending = pending_[here];
    pending.fastPopulations.clear();
    pending.frequencies.clear();
    pending.mergedPopulations.clear();
    pending.merged.clear();
    CellCommunity& community = *cell.community;
    const std::size_t stepped = firstPopulation_[here + 1] - firstPopulation_[here];
    const std::size_t first = firstPopulation_[here];
    for (std::size_t j = 0; j < community.count(); ++j) {
        PolymorphPopulation& population = community.at(j);
        double size = population.getSize();
        if (j < stepped) {
            const double left = size - outflow_[first + j];
            size = left;
            // The frequencies are merged as the inflows are summed, in the same order; a merge
            // that turns out to be needless (the population dies out) or impossible (the
            // whole genome must be merged) is dropped afterwards.
            const bool merging = population.getKind() != kPhage;
            FrequencyMerge merge = merging ? startFrequencyMerge(here, j, left) : FrequencyMerge{};
            // Inlined where it is visited: called once per inflow, the call cost more than the
            // work.
            forEachInflow(
                here, j,
                [&](std::size_t source, double amount, bool sameLayout, int direction)
                    __attribute__((always_inline)) {
                        size += amount;
                        if (merge.going) {
                            merge.going = mergeInflow(merge, source, amount, sameLayout, direction);
                        }
                    });
            if (size > kExtinctionSize) {
                if (merging) {
                    finishMerge(here, j, left, merge);
                }
            } else {
                if (merging) {
                    pending.frequencies.resize(merge.start);
                }
                size = 0.0;
            }
        } else if (!(size > kExtinctionSize)) {
            size = 0.0;
        }
        population.setSize(size);
        if (population.isSynthesisDone()) {
            population.ageUptakeRecord();
        }
    }
}

namespace {

// Compared one value at a time, inlined: a call of memcmp cost more than the one to three
// values a population's genes usually hold.
bool sameBits(const float* a, const float* b, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Each inflow is merged in turn, weighted by its amount against what the population holds by
// then. While every spectrum pairs its alleles one to one only frequencies change, and they
// are worked out on the side, on a copy of the population's frequencies at the end of the
// cell's pending ones; otherwise the whole genome is merged on a copy (finishMerge).
Lattice3D::FrequencyMerge Lattice3D::startFrequencyMerge(std::size_t here, std::size_t j,
                                                         double left) {
    PendingGenomes& pending = pending_[here];
    const std::size_t p = firstPopulation_[here] + j;
    FrequencyMerge merge;
    merge.start = pending.frequencies.size();
    const SourceState& own = source_[p];
    if (own.regular == 0) {
        return merge;
    }
    const float* frequencies = own.frequencies;
    pending.frequencies.insert(pending.frequencies.end(), frequencies,
                               frequencies + own.alleleCount);
    merge.going = true;
    const std::span<const GeneShape> shapes = geneShapes(here, p);
    merge.genes = shapes.size();
    merge.alleles = own.alleleCount;
    merge.unit = own.regular == kRegularUnit;
    merge.existing = std::max(left, 0.0);
    // Nothing is added to the pending frequencies while this merge goes on.
    merge.frequencies = pending.frequencies.data() + merge.start;
    merge.spectra = spectra_[here].data() + spectrumStart_[p];
    merge.shapes = shapes.data();
    // Only this cell writes its own pairing row, and no stamp changes during the exchange.
    merge.pairedRow = pairedAt_[p].data();
    merge.alleleStamp = own.alleleStamp;
    return merge;
}

// Inlined where the inflows are visited: called once per inflow, the call cost more than the
// work.
__attribute__((always_inline)) inline bool Lattice3D::mergeInflow(FrequencyMerge& merge,
                                                                  std::size_t source, double amount,
                                                                  bool sameLayout, int direction) {
    if (!sameLayout) {
        ++merge.refused;
        merge.existing += amount;
        return true;
    }
    const double existing = merge.existing;
    const float weight = static_cast<float>(amount / existing);
    const SourceState& from = source_[source];
    if (!(existing > 0.0) || !std::isfinite(weight) || from.regular == 0) {
        return false;
    }
    const std::size_t there = from.cell;
    // The pairing test of GeneticSpectrumVector::merge, on the spectra before the step, unless
    // it was passed since the last change of either side's alleles.
    std::uint32_t* pairedRow = merge.pairedRow;
    const std::uint32_t paired =
        direction >= 0 ? pairedRow[static_cast<std::size_t>(direction)] : 0;
    if (paired == 0 || merge.alleleStamp > paired || from.alleleStamp > paired) {
        const float* mine = merge.spectra;
        const GeneShape* mineShapes = merge.shapes;
        const float* theirs = spectra_[there].data() + spectrumStart_[source];
        const GeneShape* theirShapes = shapes_[there].data() + shapeStart_[source];
        for (std::size_t g = 0; g < merge.genes; ++g) {
            const std::uint32_t count = mineShapes[g].alleles;
            if (theirShapes[g].alleles != count) {
                return false;
            }
            const double tolerance = mine[0];
            for (std::uint32_t k = 1; k <= count; ++k) {
                if (!(std::fabs(static_cast<double>(mine[k]) - static_cast<double>(theirs[k])) <=
                      tolerance)) {
                    return false;
                }
            }
            mine += 1 + count;
            theirs += 1 + count;
        }
        if (direction >= 0) {
            pairedRow[static_cast<std::size_t>(direction)] = spectraStep_;
        }
    }
    merge.existing = existing + amount;
    // Frequencies 1 merged into 1 stay 1: while the population and every inflow so far hold
    // nothing but frequencies 1, nothing changes.
    if (merge.unit && from.regular == kRegularUnit) {
        return true;
    }
    merge.unit = false;
    // Paired spectra have the same allele counts, gene by gene.
    float* frequencies = merge.frequencies;
    const float* theirFrequencies = from.frequencies;
    for (std::size_t k = 0; k < merge.alleles; ++k) {
        // With both frequencies 1, as every gene of one allele has them, the numerator and the
        // denominator are the same sum 1 + weight, so the merge gives exactly 1: the division,
        // which each inflow of the population waits on, is left out.
        if (frequencies[k] == 1.0f && theirFrequencies[k] == 1.0f) {
            continue;
        }
        frequencies[k] =
            GeneticSpectrumVector::mergedFrequency(frequencies[k], theirFrequencies[k], weight);
    }
    return true;
}

void Lattice3D::finishMerge(std::size_t here, std::size_t j, double left,
                            const FrequencyMerge& merge) {
    PendingGenomes& pending = pending_[here];
    if (merge.going) {
        pending.refusedMerges += merge.refused;
        // Frequencies that came out bit for bit as the genome holds them are not written back,
        // which spares the commit a walk through the genome's genes: a gene of one allele at
        // frequency 1 always comes out so, and a gene whose inflows carried the same
        // frequencies often does.
        const float* held = source_[firstPopulation_[here] + j].frequencies;
        if (sameBits(merge.frequencies, held, merge.alleles)) {
            pending.frequencies.resize(merge.start);
        } else {
            pending.fastPopulations.push_back(static_cast<std::uint32_t>(j));
        }
        return;
    }
    pending.frequencies.resize(merge.start);
    // Gathered again for the whole-genome merge, which is rare; kept per thread so that it
    // allocates nothing once it has seen the most inflows.
    thread_local std::vector<Inflow> inflows;
    inflows.clear();
    forEachInflow(here, j, [&](std::size_t source, double amount, bool sameLayout, int direction) {
        inflows.push_back(Inflow{source, amount, sameLayout, static_cast<std::int8_t>(direction)});
    });
    PopulationGenome merged = cells[here]->community->at(j).getGenomeRef();
    double existing = std::max(left, 0.0);
    for (const Inflow& inflow : inflows) {
        if (inflow.sameLayout) {
            merged.appendSameLayout(population_[inflow.source]->getGenomeRef(), inflow.amount,
                                    existing);
        } else {
            ++pending.refusedMerges;
        }
        existing += inflow.amount;
    }
    pending.mergedPopulations.push_back(static_cast<std::uint32_t>(j));
    pending.merged.push_back(std::move(merged));
}

std::span<const Lattice3D::GeneShape> Lattice3D::geneShapes(std::size_t here, std::size_t p) const {
    const std::size_t end =
        p + 1 < firstPopulation_[here + 1] ? shapeStart_[p + 1] : shapes_[here].size();
    return {shapes_[here].data() + shapeStart_[p], end - shapeStart_[p]};
}

// The merged frequencies go straight to where the spectra were taken from (GeneShape); the
// whole-genome merges, written after them, are of other populations.
void Lattice3D::commitGenomes(std::size_t here) {
    PendingGenomes& pending = pending_[here];
    const float* frequency = pending.frequencies.data();
    const std::size_t first = firstPopulation_[here];
    for (std::uint32_t j : pending.fastPopulations) {
        for (const GeneShape& shape : geneShapes(here, first + j)) {
            std::copy_n(frequency, shape.alleles, shape.frequencies);
            frequency += shape.alleles;
        }
    }
    for (std::size_t m = 0; m < pending.merged.size(); ++m) {
        cells[here]->community->at(pending.mergedPopulations[m]).getGenomeRef() =
            std::move(pending.merged[m]);
    }
    pending.merged.clear();
}

}  // namespace microcosm
