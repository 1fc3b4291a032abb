/*
 * Holds a bacterial population's size, genome and per-substrate lists, and carries them through a
 * step. occupyVolume() writes the volume the population fills into the work slots of its genes.
 * takeNs() and takeSs() grant uptake bounded by consumption constant times size, and synthesize()
 * runs the synthesis strategy. growByStrategy() hands growth to GrowthComputation and records the
 * relative change, and after that synthesize() also ages the uptake record. Strategy failures are
 * kept in strategyFault, and stepState() and restoreStepState() copy a step's values out and back
 * in.
 */
#include "genetics/polymorph_population.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "genetics/growth_computation.h"
#include "metabolism/increaser.h"
#include "metabolism/strategy_registry.h"

namespace microcosm {

namespace {

// A population declared without INCREASER has a SYMBIOTIC genome identity; it grows that way
// too instead of never growing.
std::string trophicStrategyName(const std::string& increaserName) {
    return increaserName.empty() ? std::string("SYMBIOTIC") : increaserName;
}

// Volume one individual occupies for each substrate it has a gene for.
constexpr float kVolumePerIndividual = 5.4e-12f;

[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void throwOutside(std::int32_t index,
                                                               std::size_t length,
                                                               const char* operation) {
    // The message, such as takeSs: index 5 outside a list of 3, is built only on this out-of-line
    // path.
    throw std::out_of_range(std::string(operation) + ": index " + std::to_string(index) +
                            " outside a list of " + std::to_string(length));
}

// Inlined: the uptake of every gene of every population passes here, and the message is
// built only on the cold path.
inline std::size_t checkedIndex(std::int32_t index, std::size_t length, const char* operation) {
    // An index of -1, or any index at or past the length, throws std::out_of_range; a valid index
    // comes back as a size_t.
    if (index < 0 || static_cast<std::size_t>(index) >= length) [[unlikely]] {
        throwOutside(index, length, operation);
    }
    return static_cast<std::size_t>(index);
}

// Gene numbers may reach beyond 31 in a malformed genome; such bits are simply not set.
int maskBit(std::uint32_t mask, std::size_t bit) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such bits read as 0. Mask 5
    // gives 1 for bit 0, 0 for bit 1 and 1 for bit 2.
    return bit < 32 ? static_cast<int>((mask >> bit) & 1u) : 0;
}

// Whatever has already been taken may exceed a capacity that shrank with the size; nothing
// is then granted rather than handing substrate back.
double grantWithin(std::span<double> uptake, std::size_t index, double rate, double size,
                   double amount) {
    // Rate 2 and size 100 allow 200. With 150 already taken, a request of 80 is granted 50 and the
    // record reaches 200. A negative request is granted 0.
    double capacity = std::max(0.0, rate * size - uptake[index]);
    double granted = std::clamp(amount, 0.0, capacity);
    uptake[index] += granted;
    return granted;
}

void setWork(std::span<float> work, std::span<const std::uint32_t> geneNumbers, float value) {
    // Gene numbers at or past the end of the list are skipped. Slots of substrates without a gene
    // keep whatever they held.
    for (std::uint32_t k : geneNumbers) {
        if (k < work.size()) {
            work[k] = value;
        }
    }
}

void writeGeneNumbers(std::span<std::uint32_t> numbers, const GeneList& genes) {
    for (std::size_t k = 0; k < genes.size(); ++k) {
        numbers[k] = genes[k].getGeneNumber();
    }
}

template <typename T>
void copyInto(std::span<T> to, const std::vector<T>& from) {
    // The target must be at least as long as the source; restoreStepState() sizes each list from
    // the vector it copies.
    std::copy(from.begin(), from.end(), to.begin());
}

void writeMaskBits(std::ostream& out, std::uint32_t mask, std::size_t count) {
    // Mask 5 over 4 substrates writes | 1 0 1 0, lowest bit first.
    out << "| ";
    for (std::size_t i = 0; i < count; ++i) {
        out << maskBit(mask, i) << " ";
    }
}

}  // namespace

// Names are stored only for a non-empty trophic name. Without one, getIncreaserName() returns the
// shared empty name, although growth still uses SYMBIOTIC.
PolymorphPopulation::PolymorphPopulation(std::size_t nsCount, std::size_t ssCount,
                                         double initialSize, const PopulationGenome& initialGenome,
                                         float death, float flow, const std::string& trophicName,
                                         float production, float nsConsumption, float ssConsumption,
                                         Diagnostics& diagnostics)
    : size(initialSize),
      flowRate(flow),
      ssConsumptionConstant(ssConsumption),
      genome(initialGenome),
      deathRate(death),
      productionConstant(production),
      nsConsumptionConstant(nsConsumption),
      names(trophicName.empty() ? nullptr
                                : std::make_unique<StrategyNames>(StrategyNames{trophicName, {}})),
      nsSubstrateCount(static_cast<std::uint32_t>(nsCount)),
      ssSubstrateCount(static_cast<std::uint32_t>(ssCount)) {
    // geneCount counts N, S and P genes, not immunity genes. A population with none of these gets
    // no lists and no strategy objects.
    geneCount = static_cast<std::uint32_t>(genome.genesCount(kGeneN) + genome.genesCount(kGeneS) +
                                           genome.genesCount(kGeneP));
    if (geneCount == 0) {
        return;
    }
    const GeneList& sGenes = genome.genes(kGeneS);
    const GeneList& nGenes = genome.genes(kGeneN);
    // The slot counts, in order, are NS uptake, SS uptake, SS synthesis, NS work and SS work, then
    // one slot per S gene and one per N gene. restoreStepState() rebuilds the lists in the same
    // order.
    lists = PopulationLists(
        {nsCount, ssCount, ssCount, nsCount, ssCount, sGenes.size(), nGenes.size()});
    writeGeneNumbers(lists.sGeneNumbers(), sGenes);
    writeGeneNumbers(lists.nGeneNumbers(), nGenes);
    const std::string trophic = trophicStrategyName(getIncreaserName());
    std::string failure;
    // Failure text from creation is reported as a warning. With no failure text, a null increaser
    // is reported as an unknown name. Without an increaser, growAndRecordChange() leaves the size
    // unchanged.
    adoptIncreaser(createIncreaser(trophic, &failure), trophic);
    if (!failure.empty()) {
        report(diagnostics) << "Warning! The trophic strategy " << trophic
                            << " failed to create its object: " << failure
                            << " (the population does not grow)\n";
    } else if (!increaser) {
        report(diagnostics) << "No such increaser: " << getIncreaserName() << "\n";
    }
    synthesisStrategy = createSynthesisStrategyById(
        static_cast<std::int32_t>(genome.getId().synthesisIndex), diagnostics);
}

// The lean form has no names, all rates at 0, no lists and no strategy objects, though geneCount
// is still counted; the phage population is built this way.
PolymorphPopulation::PolymorphPopulation(std::size_t nsCount, std::size_t ssCount,
                                         double initialSize, const PopulationGenome& initialGenome)
    : size(initialSize),
      flowRate(0.0f),
      ssConsumptionConstant(0.0),
      genome(initialGenome),
      deathRate(0.0f),
      productionConstant(0.0),
      nsConsumptionConstant(0.0),
      nsSubstrateCount(static_cast<std::uint32_t>(nsCount)),
      ssSubstrateCount(static_cast<std::uint32_t>(ssCount)) {
    geneCount = static_cast<std::uint32_t>(genome.genesCount(kGeneN) + genome.genesCount(kGeneS) +
                                           genome.genesCount(kGeneP));
}

PolymorphPopulation::PolymorphPopulation(const PolymorphPopulation& other)
    : SynthesisSubject(other),
      size(other.size),
      synthesisDone(other.synthesisDone),
      synthesisAgain(other.synthesisAgain),
      flowRate(other.flowRate),
      ssConsumptionConstant(other.ssConsumptionConstant),
      lists(other.lists),
      genome(other.genome),
      sizeChange(other.sizeChange),
      number(other.number),
      geneCount(other.geneCount),
      deathRate(other.deathRate),
      productionConstant(other.productionConstant),
      nsConsumptionConstant(other.nsConsumptionConstant),
      names(other.names ? std::make_unique<StrategyNames>(*other.names) : nullptr),
      nsSubstrateCount(other.nsSubstrateCount),
      ssSubstrateCount(other.ssSubstrateCount) {
    // Strategy objects are made anew from the names rather than shared, and adoptIncreaser()
    // resets the cached traits for the new object.
    if (other.increaser) {
        const std::string trophic = trophicStrategyName(getIncreaserName());
        adoptIncreaser(createIncreaser(trophic), trophic);
    }
    if (other.synthesisStrategy) {
        // The original reported an unknown strategy when it was made.
        SilentDiagnostics alreadyReported;
        // Uses the stored synthesis name when there is one, and otherwise the genome's synthesis
        // index, as the constructor does.
        synthesisStrategy =
            synthesisName().empty()
                ? createSynthesisStrategyById(
                      static_cast<std::int32_t>(genome.getId().synthesisIndex), alreadyReported)
                : createSynthesisStrategy(synthesisName(), alreadyReported);
    }
}

PolymorphPopulation::~PolymorphPopulation() = default;

namespace {

// Constant-initialised: a population made while other statics are set up may already ask for it.
constinit const std::string kNoName;

}  // namespace

const std::string& PolymorphPopulation::getIncreaserName() const {
    return names ? names->increaser : kNoName;
}

const std::string& PolymorphPopulation::synthesisName() const {
    return names ? names->synthesis : kNoName;
}

PolymorphPopulation::StrategyNames& PolymorphPopulation::namesToWrite() {
    if (!names) {
        names = std::make_unique<StrategyNames>();
    }
    return *names;
}

void PolymorphPopulation::adoptIncreaser(std::unique_ptr<Increaser> made, const std::string& name) {
    increaser = std::move(made);
    // Both caches follow the object just adopted. The registry's growthZeroBelowTen trait is
    // looked up by name, and the settings-aware pointer is null unless the increaser is a
    // SettingsAwareIncreaser. An increaser replaced anywhere else would leave both caches stale.
    increaserZeroBelowTen = increaserRegistry().traitsOf(name).growthZeroBelowTen;
    settingsAwareIncreaser = dynamic_cast<const SettingsAwareIncreaser*>(increaser.get());
}

void PolymorphPopulation::setSsSynthesis(std::int32_t index, double value) {
    const std::span<double> production = lists.ssSynthesis();
    // An index outside the synthesis list throws std::out_of_range and writes nothing.
    production[checkedIndex(index, production.size(), "setSsSynthesis")] = value;
}

namespace {

void prefetchBytes(const void* start, std::size_t bytes) {
    const auto* at = static_cast<const char*>(start);
    // Issues one prefetch per 64-byte step from the start. These are hints only and do not change
    // any result.
    for (std::size_t offset = 0; offset < bytes; offset += 64) {
        __builtin_prefetch(at + offset);
    }
}

template <typename T>
void prefetchList(const std::vector<T>& list) {
    if (!list.empty()) {
        prefetchBytes(list.data(), list.size() * sizeof(T));
    }
}

}  // namespace

void PolymorphPopulation::prefetchObject() const {
    prefetchBytes(this, sizeof(PolymorphPopulation));
}

void PolymorphPopulation::prefetchParts() const {
    // Covers the storage of gene types 0 to 3. lists.prefetch() covers the per-substrate lists,
    // and the two strategy objects are hinted by their addresses.
    for (std::uint32_t type = 0; type < 4; ++type) {
        prefetchList(genome.genes(type));
    }
    lists.prefetch();
    __builtin_prefetch(increaser.get());
    __builtin_prefetch(synthesisStrategy.get());
}

void PolymorphPopulation::prefetchUptake() const {
    lists.prefetch();
}

void PolymorphPopulation::prefetchGeneData() const {
    for (std::uint32_t type = 0; type < 4; ++type) {
        for (const GeneticSpectrumVector& gene : genome.genes(type)) {
            // The frequencies follow the alleles in one block.
            const std::span<const float> alleles = gene.getAlleles();
            if (!alleles.empty()) {
                prefetchBytes(alleles.data(), 2 * alleles.size_bytes());
            }
        }
    }
}

void PolymorphPopulation::occupyVolume() {
    // A size of 1,000,000 gives 5.4e-6, written into the NS and SS work slots of each gene the
    // population has.
    float occupied = static_cast<float>(size) * kVolumePerIndividual;
    setWork(lists.nsWork(), lists.nGeneNumbers(), occupied);
    setWork(lists.ssWork(), lists.sGeneNumbers(), occupied);
}

double PolymorphPopulation::takeSs(std::int32_t index, double amount) {
    const std::span<double> uptake = lists.ssUptake();
    std::size_t k = checkedIndex(index, uptake.size(), "takeSs");
    // Bounded by ssConsumptionConstant times size, less what this record has already taken; see
    // grantWithin().
    return grantWithin(uptake, k, ssConsumptionConstant, size, amount);
}

double PolymorphPopulation::takeNs(std::int32_t index, double amount) {
    const std::span<double> uptake = lists.nsUptake();
    std::size_t k = checkedIndex(index, uptake.size(), "takeNs");
    return grantWithin(uptake, k, nsConsumptionConstant, size, amount);
}

void PolymorphPopulation::synthesize() {
    runSynthesisStrategy();
    // synthesisDone is set even when there is no strategy or the strategy failed. When a growth
    // step has set synthesisAgain, the record is aged here, and ageUptakeRecord() clears
    // synthesisDone again.
    synthesisDone = true;
    if (synthesisAgain) {
        ageUptakeRecord();
    }
}

void PolymorphPopulation::growAndRecordChange(double cellTotal, const Settings& settings) {
    double old = size;
    // Without a trophic strategy there is nothing to grow by; the size stays as it is.
    if (increaser) {
        // A failed strategy leaves the population as it was, and the fault is kept in
        // strategyFault.
        if (auto fault = GrowthComputation::run(*this, cellTotal, settings)) {
            strategyFault = std::make_unique<StrategyFault>(std::move(*fault));
        }
    }
    // Set even without an increaser, so that the next synthesize() ages the uptake record.
    synthesisAgain = true;
    // An empty population has no relative change; dividing by its zero size would give NaN.
    sizeChange = old != 0.0 ? static_cast<float>((size - old) / old) : 0.0f;
}

void PolymorphPopulation::growByStrategy(double cellTotal, const Settings& settings) {
    growAndRecordChange(cellTotal, settings);
}

void PolymorphPopulation::appendSubpopulation(const GeneList&, double, Diagnostics& diagnostics) {
    report(diagnostics) << "Wrong append subpopulation, use inherited classes: Infected or Phage\n";
}

void PolymorphPopulation::appendSubpopulation(const PopulationGenome&, double, const GeneList&,
                                              double, float, Diagnostics& diagnostics) {
    report(diagnostics) << "Wrong append subpopulation, use inherited classes: Infected or Phage\n";
}

std::string PolymorphPopulation::describe() const {
    std::ostringstream out;
    out << "Polymorph:";
    for (std::uint32_t type : {kGeneN, kGeneS, kGeneP, kGeneI}) {
        for (const auto& gene : genome.genes(type)) {
            out << "\t# " << gene.nameRef();
            const std::span<const float> alleles = gene.getAlleles();
            const std::span<const float> frequencies = gene.getFrequencies();
            for (std::size_t i = 0; i < alleles.size() && i < frequencies.size(); ++i) {
                out << "\t(" << alleles[i] << ", " << frequencies[i] << ")";
            }
        }
    }
    return out.str();
}

bool PolymorphPopulation::isSusceptible(const GeneList& phageGenes) const {
    // A phage without a virulence gene has nothing to infect with.
    if (phageGenes.empty()) {
        return false;
    }
    // Only the phage's first gene counts. A phage whose first gene is number 3 cannot infect a
    // population with immunity genes 1 and 3, but can infect one with immunity genes 1 and 2.
    std::uint32_t virulence = phageGenes.front().getGeneNumber();
    const GeneList& immunity = genome.genes(kGeneI);
    return std::none_of(immunity.begin(), immunity.end(), [virulence](const auto& gene) {
        return gene.getGeneNumber() == virulence;
    });
}

void PolymorphPopulation::runSynthesisStrategy() {
    if (!synthesisStrategy) {
        return;
    }
    // The production before the strategy runs, put back when it fails halfway. Kept per thread,
    // not per population: it is needed only while the strategy runs, and a list in every
    // population, written at every step, cost a large lattice one more trip to memory for each.
    thread_local std::vector<double> before;
    const std::span<double> production = lists.ssSynthesis();
    // assign() reuses the thread's buffer, so nothing is allocated once the buffer is large
    // enough.
    before.assign(production.begin(), production.end());
    try {
        synthesisStrategy->synthesize(*this);
    } catch (...) {
        // catch (...) takes any exception. The whole production list is restored, and the fault is
        // kept with the strategy's name and the exception text.
        std::copy(before.begin(), before.end(), production.begin());
        strategyFault = std::make_unique<StrategyFault>(StrategyFault{
            StrategyKind::kSynthesis, synthesisStrategyName(), currentExceptionText()});
    }
}

void PolymorphPopulation::ageUptakeRecord() {
    const std::span<double> nsUptake = lists.nsUptake();
    const std::span<double> ssUptake = lists.ssUptake();
    const std::span<double> ssSynthesis = lists.ssSynthesis();
    for (double& taken : nsUptake) {
        taken *= 0.001;
    }
    for (double& taken : ssUptake) {
        taken *= 0.001;
    }
    std::uint32_t maskS = genome.idRef().geneMaskS;
    std::size_t count = std::min(ssUptake.size(), ssSynthesis.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A population that shrank below what it already took has no room left, and gives
        // nothing back into its production.
        double capacity = std::max(0.0, ssConsumptionConstant * size - ssUptake[i]);
        double take = std::min(ssSynthesis[i], capacity);
        // Only substrates whose bit is set in the S gene mask move synthesis into uptake. With
        // rate 2, size 100 and 0.05 left after scaling, a production of 30 moves in full and
        // leaves the synthesis slot at 0.
        if (maskBit(maskS, i) == 0) {
            take = 0.0;
        }
        ssUptake[i] += take;
        ssSynthesis[i] -= take;
    }
    synthesisDone = false;
}

std::unique_ptr<PolymorphPopulation> PolymorphPopulation::clone() const {
    return std::make_unique<PolymorphPopulation>(*this);
}

std::size_t PolymorphPopulation::synthesisGeneCount() const {
    return genome.genesCount(kGeneP);
}

SynthesisGeneView PolymorphPopulation::synthesisGene(std::size_t position) const {
    // A position out of range throws std::out_of_range from at(). The view's spans point into the
    // genome's own storage.
    const GeneticSpectrumVector& gene = genome.genes(kGeneP).at(position);
    return SynthesisGeneView{gene.getGeneNumber(), gene.getAlleles(), gene.getFrequencies()};
}

std::string PolymorphPopulation::mutate(std::uint32_t type, std::uint32_t geneNumber, float from,
                                        float to, float share, Diagnostics& diagnostics) {
    genome.mutateGene(type, geneNumber, from, to, share, diagnostics);
    std::ostringstream out;
    out << "Mutation: gene " << geneNumber << " (type " << type << ") from " << from << " to " << to
        << " position were transfered " << share * 100.0f << "%";
    return out.str();
}

std::string PolymorphPopulation::codeText() const {
    const GenomeId& id = genome.idRef();
    std::ostringstream out;
    // With N mask 3 over 2 NS substrates, and S mask 1 and P mask 0 over 2 SS substrates, the bit
    // groups read | 1 1 | 1 0 | 0 0. A count of 0 writes only the separator.
    writeMaskBits(out, id.geneMaskN, nsSubstrateCount);
    writeMaskBits(out, id.geneMaskS, ssSubstrateCount);
    writeMaskBits(out, id.geneMaskP, ssSubstrateCount);
    out << "| immune: " << id.geneMaskI << " ";
    out << "| phages: " << id.idExtra << " |";
    return out.str();
}

void PolymorphPopulation::setSynthesisStrategy(const std::string& name, Diagnostics& diagnostics) {
    // A population without genes keeps having no strategy objects.
    if (geneCount == 0) {
        return;
    }
    // The name is stored before creation, so it is kept even when creation reports a failure.
    namesToWrite().synthesis = name;
    synthesisStrategy = createSynthesisStrategy(name, diagnostics);
}

PolymorphPopulation::StepState PolymorphPopulation::stepState() const {
    // The lists are copied into owned vectors, so the snapshot stays valid after the lists are
    // rebuilt.
    const auto vectorOf = [](auto list) { return std::vector(list.begin(), list.end()); };
    return StepState{size,
                     sizeChange,
                     number,
                     geneCount,
                     vectorOf(lists.sGeneNumbers()),
                     vectorOf(lists.nGeneNumbers()),
                     vectorOf(lists.nsUptake()),
                     vectorOf(lists.ssUptake()),
                     vectorOf(lists.ssSynthesis()),
                     vectorOf(lists.nsWork()),
                     vectorOf(lists.ssWork()),
                     synthesisDone,
                     synthesisAgain,
                     synthesisName()};
}

void PolymorphPopulation::restoreStepState(const StepState& state) {
    // The strategy is rebuilt only when the snapshot names a different, non-empty one; an empty
    // name leaves the current strategy in place.
    if (!state.synthesisName.empty() && state.synthesisName != synthesisName()) {
        // The population was made and reported on before the checkpoint.
        SilentDiagnostics alreadyReported;
        setSynthesisStrategy(state.synthesisName, alreadyReported);
    }
    size = state.size;
    sizeChange = state.sizeChange;
    number = state.number;
    geneCount = state.geneCount;
    // The lists take their sizes from the snapshot's vectors, in the constructor's order, so each
    // copyInto() below fits exactly.
    lists = PopulationLists({state.nsUptake.size(), state.ssUptake.size(), state.ssSynthesis.size(),
                             state.nsWork.size(), state.ssWork.size(), state.sGeneNumbers.size(),
                             state.nGeneNumbers.size()});
    copyInto(lists.nsUptake(), state.nsUptake);
    copyInto(lists.ssUptake(), state.ssUptake);
    copyInto(lists.ssSynthesis(), state.ssSynthesis);
    copyInto(lists.nsWork(), state.nsWork);
    copyInto(lists.ssWork(), state.ssWork);
    copyInto(lists.sGeneNumbers(), state.sGeneNumbers);
    copyInto(lists.nGeneNumbers(), state.nGeneNumbers);
    synthesisDone = state.synthesisDone;
    synthesisAgain = state.synthesisAgain;
}

std::string PolymorphPopulation::synthesisStrategyName() const {
    // Returns the stored name first, and otherwise the name registered for the genome's synthesis
    // index.
    if (!synthesisName().empty()) {
        return synthesisName();
    }
    return synthesisStrategyNameAt(genome.idRef().synthesisIndex);
}

}  // namespace microcosm
