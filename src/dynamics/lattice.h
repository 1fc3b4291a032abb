// The box of cells and the exchange of substrates and populations between neighbouring cells.
#ifndef MICROCOSM_DYNAMICS_LATTICE_H
#define MICROCOSM_DYNAMICS_LATTICE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/thread_share.h"
#include "core/thread_shares.h"
#include "dynamics/lattice_cell.h"
#include "genetics/population_genome.h"

namespace microcosm {

class CellCommunity;
class PolymorphPopulation;

// Raised for a cell index outside the box; the exchange treats it as a missing neighbour.
class LatticeRangeError : public std::out_of_range {
  public:
    LatticeRangeError() : std::out_of_range("cell index outside the lattice") {}
};

// What one exchange step reads from the run.
struct ExchangeParameters {
    float flowX = 0.0f;
    float flowY = 0.0f;
    float flowZ = 0.0f;
    double diffusionRate = 0.0;
    double drift = 0.0;  // the run parameter
    std::vector<float> inflowConcentrations;
    CellIndex rangeBegin;
    CellIndex rangeEnd;  // one past the last cell on every axis
    int sisAct = 1;
    int sisInh = 1;
};

// Told of every cell as soon as the exchange has settled its population sizes and its
// concentrations, on the thread that settled it and while the cell is still in that thread's
// cache: reading the cells again after the exchange waited on memory for every population.
// Called for each cell once per apply, from several threads at once for different cells; the
// cell must not be changed.
class SettledCellSink {
  public:
    virtual ~SettledCellSink() = default;
    virtual void cellSettled(std::size_t index, const LatticeCell& cell) = 0;
};

// What a walk over the cells reads of each population: the sizes alone (the recording), the
// frequencies of the populations whose merged frequencies are to be written (the commit of the
// exchange, which reaches them without the population objects), the population objects with their
// uptake lists (the apply of the exchange), or the objects with every list they hold and every
// gene's alleles and frequencies (the step).
enum class ReadAhead { kSizes, kFrequencies, kUptake, kGeneData };

// The exchange runs in gather form: every cell computes what flows into it from the amounts
// its neighbours had before the step, in one fixed order, so that a sum never depends on which
// thread visits which cell. Which population of a neighbour meets which population of a cell
// is worked out one cell after the other (that is where newcomers are added to neighbours) and
// kept from step to step while no cell's populations change.
class Lattice3D {
  public:
    Lattice3D(std::size_t sizeX, std::size_t sizeY, std::size_t sizeZ, int dimension);
    virtual ~Lattice3D();

    // Throws LatticeRangeError outside the box.
    LatticeCell* cell(std::size_t x, std::size_t y, std::size_t z) const;
    void setCell(std::size_t x, std::size_t y, std::size_t z, std::unique_ptr<LatticeCell> cell);
    bool isBoundary(std::size_t x, std::size_t y, std::size_t z) const;

    // Neighbour of a cell in direction 0..5 (x-1, x+1, y-1, y+1, z-1, z+1); throws
    // LatticeRangeError when it lies outside the box.
    LatticeCell* neighbour(const CellIndex& at, int direction) const;

    // Every transfer between neighbours, from the state before the step. The results do not
    // depend on `threads`.
    void latticeStep(const ExchangeParameters& parameters, Diagnostics& log, int threads = 1);
    // Reads what the coming exchange needs of cell `index` (flat), right after the cell's own
    // step while its populations are still in the cache; the exchange reads any cell not taken
    // so itself. Nothing may change the cell between this and that exchange. Safe from several
    // threads for different cells.
    void takeCellBeforeExchange(std::size_t index);
    // Asks the memory system, without waiting, for the cells a few places after `index` and
    // before `share.end`, each a stage further the nearer it is: called before each cell of a
    // walk in cell order, it has the next cells' populations at hand when their turn comes. It
    // reads those cells, so `share` must be the run of cells no other thread changes meanwhile
    // (the calling thread's share). Changes nothing. Only when the share holds more populations
    // than the caches keep, where it saves about a quarter of a step at 64,000 cells; on a
    // smaller share the populations are at hand anyway and the walk would only add work.
    // `depth` is how much of each population the walk reads: reading more than that would
    // only wait on memory for what nobody uses.
    void prefetchAhead(std::size_t index, IndexRange share, ReadAhead depth) const {
        if (share.end < firstPopulation_.size() &&
            firstPopulation_[share.end] - firstPopulation_[share.begin] > prefetchThreshold_) {
            prefetchCellsAfter(index, share.end, depth);
        }
    }
    // The number of populations of a thread's share above which prefetchAhead reads ahead.
    void setPrefetchThreshold(std::size_t populations) { prefetchThreshold_ = populations; }
    // The runs of cells the threads take in the walks over the lattice (the cell phase, the
    // exchange and the recording), the same in each walk of an iteration; the cell phase
    // (Simulation::stepCells) sizes them anew once an iteration.
    ThreadShares& threadShares() { return shares_; }
    const ThreadShares& threadShares() const { return shares_; }
    // Applies the transfers to every cell of the parameters' range; `settled`, when given, is
    // then told of every cell of the lattice, those outside the range included.
    void applyExchange(const ExchangeParameters& parameters, Diagnostics& log, int threads = 1,
                       SettledCellSink* settled = nullptr);

    int getDimension() const { return dimension; }
    int getNeighbourCount() const { return neighbourCount; }
    std::size_t getSizeX() const { return sizeX; }
    std::size_t getSizeY() const { return sizeY; }
    std::size_t getSizeZ() const { return sizeZ; }

  private:
    struct Coefficients {
        std::array<float, 3> substrateFlow{};
        float substrateDiffusion = 0.0f;
        std::array<double, 3> populationFlow{};
        double populationDiffusion = 0.0;
        double populationDrift = 0.0;
    };
    using Neighbours = std::array<std::ptrdiff_t, 6>;  // flat index per direction, -1 if none
    // A population of a neighbour whose drift lands in a population of this cell.
    struct DriftSource {
        std::uint32_t population;  // flat index
        std::uint8_t direction;    // from the source's cell towards this one
        bool sameLayout;
    };
    // What the apply of one cell leaves to be written once every cell has read the genomes.
    struct PendingGenomes {
        std::vector<std::uint32_t> fastPopulations;
        std::vector<float> frequencies;
        std::vector<std::uint32_t> mergedPopulations;
        std::vector<PopulationGenome> merged;
        std::size_t refusedMerges = 0;
    };

    std::size_t flat(std::size_t x, std::size_t y, std::size_t z) const;
    bool axisUsed(int axis) const { return axisUsed_[static_cast<std::size_t>(axis)]; }
    Neighbours neighbourTable(std::size_t x, std::size_t y, std::size_t z) const;
    std::ptrdiff_t neighbourIndex(const CellIndex& at, int direction) const;
    void setCoefficients(const ExchangeParameters& parameters);
    // Whether the matching must be made again; the spectra of every cell that kept its
    // populations are taken in the same pass.
    bool populationsChanged(int threads);
    void buildMatching(Diagnostics& log, int threads);
    std::ptrdiff_t counterpart(std::size_t here, std::size_t i, std::size_t there,
                               Diagnostics& log);
    // Reads the identity and gene layout of every population present into matchKeys_.
    void gatherMatchKeys();
    // Whether population `i` of cell `here` and population `m` of cell `there` have the same
    // identity, or the same gene layout; read from matchKeys_ for populations present when
    // the matching began, from the genomes for newcomers added since.
    bool sameIdentity(std::size_t here, std::size_t i, std::size_t there, std::size_t m) const;
    bool sameLayout(std::size_t here, std::size_t i, std::size_t there, std::size_t m) const;
    void exchangeSubstrates(std::size_t here, const std::vector<float>& inflowConcentrations);
    // The change of one substance in cell `here`, from what `before(cell)` gives of a cell: its
    // volume and its concentration of that substance before the step.
    template <typename Before>
    float substrateDelta(std::size_t here, bool nonspecific, float inflow, Before&& before) const;
    // Copies the volume and concentrations of cell `index` into the snapshot for exchange step
    // `step`; a cell whose lists are longer than the snapshot's widths is left out.
    void takeSubstrates(std::size_t index, std::uint32_t step);
    // Sizes the snapshot to the longest lists of the cells as they are now.
    void sizeSubstrateSnapshot();
    // The volume and concentration k of cell `index` before the step (0 beyond its list).
    std::pair<float, float> substrateBefore(std::size_t index, bool nonspecific,
                                            std::size_t k) const;
    void populationOutflows(std::size_t here, const ExchangeParameters& parameters);
    double drift(std::size_t here, std::size_t p, double amount,
                 const ExchangeParameters& parameters);
    // One inflow of a population: its source (flat index), amount and whether the source's
    // gene layout is the same.
    struct Inflow {
        std::size_t source;
        double amount;
        bool sameLayout;
        std::int8_t direction;  // of the matched neighbour it comes from; -1 for drift
    };
    // Calls visit(source, amount, sameLayout, direction) for every inflow of population p of cell
    // `here`, in the order the merge takes them.
    template <typename Visit>
    void forEachInflow(std::size_t here, std::size_t j, Visit&& visit) const;
    void prefetchCellsAfter(std::size_t index, std::size_t end, ReadAhead depth) const;
    // What the commit of the cells after `index`, before `limit`, writes.
    void prefetchCommitAfter(std::size_t index, std::size_t limit) const;
    void applyCell(std::size_t here);
    // One gene in the spectra taken before the step: its allele count, and where its
    // frequencies lie in its population's genome. The commit writes merged frequencies there
    // directly: nothing between the take and the commit moves the frequencies of a population
    // merged on the fast path, and reaching them again through the population, its genome and
    // its genes waited on memory at each of the three.
    struct GeneShape {
        std::uint32_t alleles = 0;
        float* frequencies = nullptr;
    };
    // A merge of frequencies under way for one population: where its frequencies start in the
    // cell's pending ones, how much it holds so far, and whether the merge goes on (false once
    // it needs the whole genome, or from the start when the population is empty).
    struct FrequencyMerge {
        bool going = false;
        std::size_t start = 0;
        std::size_t genes = 0;
        std::size_t alleles = 0;
        double existing = 0.0;
        std::size_t refused = 0;       // inflows of another gene layout, left out
        float* frequencies = nullptr;  // in the cell's pending frequencies
        const float* spectra = nullptr;
        const GeneShape* shapes = nullptr;
        std::uint32_t* pairedRow = nullptr;
        std::uint32_t alleleStamp = 0;
        bool unit = false;  // every frequency so far exactly 1
    };
    FrequencyMerge startFrequencyMerge(std::size_t here, std::size_t j, double left);
    // Merges one inflow into the frequencies, from the spectra before the step; false when a
    // merge would change more than frequencies.
    bool mergeInflow(FrequencyMerge& merge, std::size_t source, double amount, bool sameLayout,
                     int direction);
    // Keeps the merged frequencies, or merges the whole genome on a copy.
    void finishMerge(std::size_t here, std::size_t j, double left, const FrequencyMerge& merge);
    void commitGenomes(std::size_t here);
    // The genes of population `p` (flat index) of cell `here` in the spectra last taken.
    std::span<const GeneShape> geneShapes(std::size_t here, std::size_t p) const;
    // With `compare`, the flat indices are those of the last step, and a population whose
    // tolerances, alleles or allele counts differ from its last spectra is stamped as changed.
    void takeSpectra(std::size_t here, bool compare, std::uint32_t step);

    std::vector<std::unique_ptr<LatticeCell>> cells;
    int dimension;
    int neighbourCount;
    std::array<bool, 3> axisUsed_;
    std::size_t sizeX;
    std::size_t sizeY;
    std::size_t sizeZ;
    Coefficients coefficients_;

    // The neighbours of every cell, rebuilt when a cell is set.
    std::vector<Neighbours> neighbours_;
    bool neighboursValid_ = false;
    // Every cell's community and its revision when the matching was made, and now: the same
    // revision of the same community means the same populations with the same gene layouts.
    struct CommunityStamp {
        const CellCommunity* community = nullptr;
        std::uint64_t revision = 0;
        bool operator==(const CommunityStamp&) const = default;
    };
    std::vector<CommunityStamp> stamp_;
    std::vector<CommunityStamp> stampNow_;
    CommunityStamp stampOf(std::size_t here) const;
    // Per cell, the step for which takeCellBeforeExchange took its stamp (and its spectra, when
    // the stamp is unchanged).
    std::vector<std::uint32_t> takenFor_;
    bool matchingValid_ = false;
    // Where reading ahead starts to pay depends on what the caches of the machine hold, the
    // shared last level included, more than on a core's own: measured on one thread of a 2-core
    // machine (whole runs), 8,000 populations ran 7 % slower reading ahead, 16,000 and 32,000
    // 4 % slower, 43,000 alike, 51,000 13 % faster, 64,000 14 % and 256,000 26 % faster.
    std::size_t prefetchThreshold_ = 40000;
    ThreadShares shares_;
    // Flat index of a cell's first population; its populations that existed before the step
    // and those that took part in it (newcomers added by a later neighbour do not).
    std::vector<std::size_t> firstPopulation_;
    std::vector<std::uint32_t> present_;
    std::vector<std::uint32_t> processed_;
    // Per population (flat index): the flat index of the matching population in each neighbour
    // (-1 if none; the whole matching is rebuilt whenever a flat index moves),
    // whether its gene layout is the same, and the drift sources before and after its own
    // inflows.
    std::vector<std::array<std::int32_t, 6>> match_;
    std::vector<std::uint8_t> matchSameLayout_;
    std::vector<std::uint32_t> driftBegin_;
    std::vector<std::uint32_t> driftOwn_;
    std::vector<DriftSource> driftSources_;
    // Scratch of buildMatching, kept so that it allocates nothing once it has seen the most
    // populations: each cell's matching rows in the order of the cells, and where the next
    // earlier and later drift source of each population goes.
    std::vector<std::array<std::int32_t, 6>> matchRows_;
    std::vector<std::size_t> matchRowStart_;
    // The identity and gene layout of each population present when the matching began, in
    // the order of the cells: each population is compared with its counterparts in up to six
    // neighbours, and reading the population objects for every comparison waited on memory for
    // most of the matching of a large lattice.
    struct MatchKey {
        std::array<std::uint32_t, 7> identity;
        std::uint32_t layoutStart;
        std::uint32_t layoutLength;
    };
    std::vector<MatchKey> matchKeys_;
    std::vector<std::size_t> matchKeyStart_;
    std::vector<std::uint32_t> layoutWords_;
    std::vector<std::uint32_t> driftCursor_;
    std::vector<std::uint32_t> driftLaterCursor_;

    // Per population, the state before the step and what it sends.
    std::vector<PolymorphPopulation*> population_;
    // The spectra before the step, cell by cell in one array each: per gene of a population
    // its tolerance and alleles (`spectra_`) and its shape (`shapes_`), and the
    // population's frequencies of all its genes one after the other (`frequencies_`), so that
    // a merge runs over them in one loop.
    std::vector<std::vector<float>> spectra_;
    std::vector<std::vector<GeneShape>> shapes_;
    std::vector<std::vector<float>> frequencies_;
    // Steps counted from 1; per population and direction the step at which its spectra were
    // last found to pair one to one with the matched neighbour's. That finding holds while
    // neither side's alleles have changed since (`SourceState::alleleStamp`; each entry is
    // written only by the apply of the population's own cell).
    std::uint32_t spectraStep_ = 0;
    std::vector<std::array<std::uint32_t, 6>> pairedAt_;
    std::vector<std::uint32_t> spectrumStart_;
    std::vector<std::uint32_t> shapeStart_;
    // Per population, what a neighbour's apply reads of it, in one record: read from separate
    // arrays, each of up to seven populations (its own and six neighbours') was a handful of
    // streams through memory, more than the processor reads ahead for on a large lattice.
    struct SourceState {
        double size = 0.0;
        const float* frequencies = nullptr;  // in the cell's frequencies_
        float flowRate = 0.0f;
        std::uint32_t cell = 0;
        // The step whose spectra first had its present tolerances, alleles and allele counts.
        std::uint32_t alleleStamp = 0;
        std::uint32_t alleleCount : 30 = 0;
        // 0 for an empty population (left to the whole-genome merge), else kRegular, or
        // kRegularUnit when every frequency is exactly 1.
        std::uint32_t regular : 2 = 0;
    };
    static_assert(sizeof(SourceState) == 32, "two records a cache line");
    static constexpr std::uint8_t kRegular = 1;
    static constexpr std::uint8_t kRegularUnit = 2;
    std::vector<SourceState> source_;
    std::vector<double> outflow_;
    std::vector<std::array<double, 6>> moved_;
    // Every cell's volume and concentrations before the step, nonspecific then specific, one
    // cell after the other (`substrateStride_` floats a cell, 0 past a cell's own lists), taken
    // with the cell's own step: the exchange reads six neighbours for every concentration, and
    // reading them through each cell's own lists waited on memory for most of them on a large
    // lattice. A cell is read from here when it was taken for the present step, else through
    // its cell.
    std::vector<float> substratesBefore_;
    std::vector<std::uint32_t> substratesTakenFor_;
    std::vector<std::array<std::uint32_t, 2>> substrateLengths_;
    std::size_t nsWidth_ = 0;
    std::size_t ssWidth_ = 0;
    std::size_t substrateStride_ = 0;
    bool substrateSnapshotSized_ = false;
    // Per cell.
    std::vector<std::vector<float>> nsDelta_;
    std::vector<std::vector<float>> ssDelta_;
    std::vector<PendingGenomes> pending_;
};

// Float sum of the concentrations of `cell` that population `population` lives on; positions
// beyond the population's specific index list are never read.
float suitability(const LatticeCell& cell, const PolymorphPopulation& population, int sisAct,
                  int sisInh);

}  // namespace microcosm

#endif
