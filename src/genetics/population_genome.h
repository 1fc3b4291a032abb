// The genome of one genotype class: four typed gene lists and the identity that classes share.
#ifndef MICROCOSM_GENETICS_POPULATION_GENOME_H
#define MICROCOSM_GENETICS_POPULATION_GENOME_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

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

    bool operator==(const GenomeId& other) const;
    bool operator<(const GenomeId& other) const;
};

// 2^number summed over the genes, computed in float by repeated squaring as the masks are.
std::uint32_t geneMaskOf(const GeneList& genes);
std::uint32_t powerOfTwoMask(std::uint32_t geneNumber);

class PopulationGenome {
  public:
    PopulationGenome() = default;
    PopulationGenome(std::uint32_t trophicIndex, std::uint32_t synthesisIndex, GeneList genesN,
                     GeneList genesS, GeneList genesP, GeneList genesI);
    // Empty names mean "SYMBIOTIC" and "SIMPLE".
    PopulationGenome(const std::string& trophicName, const std::string& synthesisName,
                     GeneList genesN, GeneList genesS, GeneList genesP, GeneList genesI);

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
    // The gene list of a type 0..3 (other codes select the I list).
    const GeneList& genes(std::uint32_t type) const;
    GeneList& genesRef(std::uint32_t type);
    std::size_t genesCount(std::uint32_t type) const { return genes(type).size(); }

    std::int32_t getAllelesNumber(std::uint32_t type, std::uint32_t geneNumber) const;
    float getAllele(std::uint32_t type, std::uint32_t geneNumber, int mode, long long index) const;
    float getDominantAllele(std::uint32_t type, std::uint32_t geneNumber) const;
    std::vector<std::uint32_t> getGenesNumbers(std::uint32_t type, std::size_t start,
                                               std::size_t partSize) const;
    GeneList getSynthesisGenes() const { return genesP; }
    PopulationGenome getDominantGenome() const;

    void append(const PopulationGenome& other, double addedSize, double existingSize);
    void mutateGene(std::uint32_t type, std::uint32_t geneNumber, float from, float to,
                    float share);
    void addGene(std::uint32_t type, std::uint32_t geneNumber, std::vector<float> alleles,
                 std::vector<float> frequencies);
    // In-out lists: on return they hold exactly the genes that were added.
    void addGenes(std::vector<std::vector<std::uint32_t>>& numbers,
                  std::vector<std::vector<float>>& values);
    // In-out lists: on return they hold exactly the genes that were deleted.
    void deleteGenes(std::vector<std::uint32_t>& listN, std::vector<std::uint32_t>& listS,
                     std::vector<std::uint32_t>& listP, std::vector<std::uint32_t>& listI);

  private:
    std::uint32_t& maskRef(std::uint32_t type);
    // The first gene of that number in a type 0..3, or null.
    const GeneticSpectrumVector* findGene(std::uint32_t type, std::uint32_t geneNumber) const;
    GeneticSpectrumVector* findGene(std::uint32_t type, std::uint32_t geneNumber);
    // As findGene, reporting a bad type or a missing gene.
    const GeneticSpectrumVector* lookUpReporting(std::uint32_t type,
                                                 std::uint32_t geneNumber) const;
    static GeneticSpectrumVector fixedGene(const GeneticSpectrumVector& gene);
    bool sameLayoutAs(const PopulationGenome& other) const;
    void addGenesOfType(std::uint32_t type, std::vector<std::uint32_t>& numbers,
                        std::vector<float>& values);
    static void eraseEntry(std::vector<std::uint32_t>& numbers, std::vector<float>& values,
                           std::size_t position);
    void deleteGenesOfType(std::uint32_t type, std::vector<std::uint32_t>& numbers);

    GeneList genesN;
    GeneList genesS;
    GeneList genesP;
    GeneList genesI;
    GenomeId id;
};

}  // namespace microcosm

#endif
