// One gene of a population: a spectrum of allele values with their relative frequencies.
#ifndef MICROCOSM_GENETICS_GENETIC_SPECTRUM_H
#define MICROCOSM_GENETICS_GENETIC_SPECTRUM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

namespace microcosm {

// Gene type codes.
enum GeneType : std::uint32_t { kGeneN = 0, kGeneS = 1, kGeneP = 2, kGeneI = 3, kGeneV = 4 };

// What every gene holds besides its alleles. Not polymorphic: genes are held by value in their
// lists, and an object a step reads for every gene of every population is kept small (a vtable
// pointer and a name of its own took 40 of its 112 bytes).
class GeneticSpectrum {
  public:
    GeneticSpectrum(std::uint32_t geneNumber, std::uint32_t geneType, std::string name);

    void setParamA(float value) { paramA = value; }
    void setParamB(float value) { paramB = value; }
    void setAlleleTolerance(float value) { alleleTolerance = value; }
    void setName(std::string value);
    void setGeneType(std::uint32_t value) { geneType = value; }
    float getParamA() const { return paramA; }
    float getParamB() const { return paramB; }
    float getAlleleTolerance() const { return alleleTolerance; }
    std::string getName() const { return nameRef(); }
    std::uint32_t getGeneType() const { return geneType; }

    std::uint32_t getGeneNumber() const { return geneNumber; }
    const std::string& nameRef() const;

  protected:
    // A gene's name never changes once given, and its copies (every population that inherits
    // the gene) share it.
    struct SharedName : boost::intrusive_ref_counter<SharedName, boost::thread_safe_counter> {
        explicit SharedName(std::string value) : text(std::move(value)) {}
        const std::string text;
    };
    boost::intrusive_ptr<const SharedName> name;  // null for an empty name
    std::uint32_t geneType;
    float paramA = 0.05f;
    float paramB = 100.0f;
    float alleleTolerance = 0.01f;
    std::uint32_t geneNumber;
};

class GeneticSpectrumVector : public GeneticSpectrum {
  public:
    // A single allele with frequency 1.
    GeneticSpectrumVector(std::uint32_t geneNumber, float allele, std::uint32_t geneType,
                          std::string name);
    // Alleles in ascending order with their frequencies, which are normalised here.
    GeneticSpectrumVector(std::uint32_t geneNumber, std::vector<float> alleles,
                          std::vector<float> frequencies, std::uint32_t geneType, std::string name);

    void addAllele(float value, float weight);
    void mutate(float from, float to, float share);
    float getDominantAllele() const;
    std::size_t getAllelesNumber() const { return alleles.size(); }

    // Two-way merge of another spectrum weighted by `weight` relative to this one.
    void merge(const GeneticSpectrumVector& other, float weight);
    // Whether merge would pair every allele with the one at the same position of `other`, so
    // that only the frequencies change.
    bool pairsOneToOneWith(const GeneticSpectrumVector& other) const;
    // The frequency that merge gives at such a position.
    static float mergedFrequency(float mine, float theirs, float weight) {
        return (mine + weight * theirs) / (weight + 1.0f);
    }
    float pickByRank(int mode, long long index) const;
    float pickByCumulative(float u) const;

    const std::vector<float>& getAlleles() const { return alleles; }
    const std::vector<float>& getFrequencies() const { return frequencies; }
    // The growth step writes the new frequencies in place.
    std::vector<float>& frequenciesRef() { return frequencies; }
    // Puts back a spectrum exactly as it was saved (a checkpoint): no sorting, no normalising.
    void restoreSpectrum(std::vector<float> savedAlleles, std::vector<float> savedFrequencies) {
        alleles = std::move(savedAlleles);
        frequencies = std::move(savedFrequencies);
    }

  private:
    void normalise();
    void sortByAllele();
    // Adds `value` inside the range of the present alleles: a new allele or a stronger one.
    void insertOrStrengthen(float value, float weight);

    std::vector<float> alleles;
    std::vector<float> frequencies;
};

}  // namespace microcosm

#endif
