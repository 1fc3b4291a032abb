// The genome of one genotype class: four typed gene lists and the identity that classes share.
#ifndef MICROCOSM_GENETICS_POPULATION_GENOME_H
#define MICROCOSM_GENETICS_POPULATION_GENOME_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "genetics/genetic_spectrum.h"

namespace microcosm {

using GeneList = std::vector<GeneticSpectrumVector>;

struct GenomeId {
    std::uint32_t trophicIndex = 0;
    std::uint32_t synthesisIndex = 0;
    std::uint32_t geneMaskN = 0;
    std::uint32_t geneMaskS = 0;
    std::uint32_t geneMaskP = 0;
    std::uint32_t geneMaskI = 0;
    std::uint32_t idExtra = 0;
    std::string idLabel;  // travels with the identity, never compared

    // The fields that identify a genotype, in the order they are compared.
    std::array<std::uint32_t, 7> key() const {
        return {trophicIndex, synthesisIndex, geneMaskN, geneMaskS, geneMaskP, geneMaskI, idExtra};
    }
    bool operator==(const GenomeId& other) const { return key() == other.key(); }
    bool operator<(const GenomeId& other) const { return key() < other.key(); }
};

// 2^number summed over the genes, computed in float by repeated squaring as the masks are.
std::uint32_t geneMaskOf(const GeneList& genes);
std::uint32_t powerOfTwoMask(std::uint32_t geneNumber);

class PopulationGenome {
  public:
    PopulationGenome() = default;
    PopulationGenome(std::uint32_t trophicIndex, std::uint32_t synthesisIndex, GeneList genesN,
                     GeneList genesS, GeneList genesP, GeneList genesI);
    // Empty names mean "SYMBIOTIC" and "SIMPLE"; an unknown name is reported and gives the
    // index 0xFFFFFFFF.
    PopulationGenome(const std::string& trophicName, const std::string& synthesisName,
                     GeneList genesN, GeneList genesS, GeneList genesP, GeneList genesI,
                     Diagnostics& diagnostics);

    GenomeId getId() const { return id; }
    const GenomeId& idRef() const { return id; }
    void setId(const GenomeId& value) { id = value; }
    void setIdExtra(std::uint32_t value) { id.idExtra = value; }
    void setIdLabel(std::string value) { id.idLabel = std::move(value); }
    static void writeId(std::ostream& out, const GenomeId& identity);

    // Throws std::out_of_range for a position outside the list; type codes other than 0..2
    // select the I list.
    GeneticSpectrumVector& getGene(std::uint32_t type, std::size_t position);
    const GeneticSpectrumVector& getGene(std::uint32_t type, std::size_t position) const;
    // The gene list of a type 0..3 (other codes select the I list). Inline: the growth step
    // and the exchange read it for every population of every cell.
    const GeneList& genes(std::uint32_t type) const {
        switch (type) {
            case kGeneN:
                return genesN;
            case kGeneS:
                return genesS;
            case kGeneP:
                return genesP;
            default:
                return genesI;
        }
    }
    GeneList& genesRef(std::uint32_t type) {
        return const_cast<GeneList&>(static_cast<const PopulationGenome&>(*this).genes(type));
    }
    std::size_t genesCount(std::uint32_t type) const { return genes(type).size(); }

    // -2 for a bad type, -1 for a missing gene, both reported.
    std::int32_t getAllelesNumber(std::uint32_t type, std::uint32_t geneNumber,
                                  Diagnostics& diagnostics) const;
    // -2 for a bad type, -1 for a missing gene, both reported.
    float getAllele(std::uint32_t type, std::uint32_t geneNumber, int mode, long long index,
                    Diagnostics& diagnostics) const;
    float getDominantAllele(std::uint32_t type, std::uint32_t geneNumber,
                            Diagnostics& diagnostics) const;
    // Empty, and reported, when the part reaches beyond the list.
    std::vector<std::uint32_t> getGenesNumbers(std::uint32_t type, std::size_t start,
                                               std::size_t partSize,
                                               Diagnostics& diagnostics) const;
    PopulationGenome getDominantGenome() const;

    void append(const PopulationGenome& other, double addedSize, double existingSize,
                Diagnostics& diagnostics);
    // The merge of append for a caller that has already established that both genomes have
    // the same identity and gene layout (the exchange does so once per pair of populations).
    void appendSameLayout(const PopulationGenome& other, double addedSize, double existingSize);
    // Same gene numbers in the same order in every list: genes are merged by position.
    bool sameLayoutAs(const PopulationGenome& other) const;
    // Appends what sameLayoutAs compares, so that two genomes have the same layout exactly when
    // they append the same words: the length of every list, then every gene number in order.
    void appendLayout(std::vector<std::uint32_t>& words) const;
    void mutateGene(std::uint32_t type, std::uint32_t geneNumber, float from, float to, float share,
                    Diagnostics& diagnostics);
    void addGene(std::uint32_t type, std::uint32_t geneNumber, std::vector<float> alleles,
                 std::vector<float> frequencies, Diagnostics& diagnostics);
    // In-out lists: on return they hold exactly the genes that were added.
    void addGenes(std::vector<std::vector<std::uint32_t>>& numbers,
                  std::vector<std::vector<float>>& values, Diagnostics& diagnostics);
    // In-out lists: on return they hold exactly the genes that were deleted. Every deletion
    // is reported as well as every gene that was not there.
    void deleteGenes(std::vector<std::uint32_t>& listN, std::vector<std::uint32_t>& listS,
                     std::vector<std::uint32_t>& listP, std::vector<std::uint32_t>& listI,
                     Diagnostics& diagnostics);

  private:
    std::uint32_t& maskRef(std::uint32_t type);
    // The first gene of that number in a type 0..3, or null.
    const GeneticSpectrumVector* findGene(std::uint32_t type, std::uint32_t geneNumber) const;
    GeneticSpectrumVector* findGene(std::uint32_t type, std::uint32_t geneNumber);
    // As findGene, reporting a bad type or a missing gene.
    const GeneticSpectrumVector* lookUpReporting(std::uint32_t type, std::uint32_t geneNumber,
                                                 Diagnostics& diagnostics) const;
    static GeneticSpectrumVector fixedGene(const GeneticSpectrumVector& gene);
    void addGenesOfType(std::uint32_t type, std::vector<std::uint32_t>& numbers,
                        std::vector<float>& values, Diagnostics& diagnostics);
    static void eraseEntry(std::vector<std::uint32_t>& numbers, std::vector<float>& values,
                           std::size_t position);
    void deleteGenesOfType(std::uint32_t type, std::vector<std::uint32_t>& numbers,
                           Diagnostics& diagnostics);

    // The identity first: its gene masks then share a cache line with what the exchange reads
    // of a population before its genome (PolymorphPopulation).
    GenomeId id;
    GeneList genesN;
    GeneList genesS;
    GeneList genesP;
    GeneList genesI;
};

}  // namespace microcosm

#endif
