// One gene of a population: a spectrum of allele values with their relative frequencies.
#ifndef MICROCOSM_GENETICS_GENETIC_SPECTRUM_H
#define MICROCOSM_GENETICS_GENETIC_SPECTRUM_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

namespace microcosm {

// Gene type codes.
enum GeneType : std::uint32_t { kGeneN = 0, kGeneS = 1, kGeneP = 2, kGeneI = 3, kGeneV = 4 };

// What every gene holds besides its alleles. A step reads every gene of every population, so a
// gene is kept small: not polymorphic (genes are held by value in their lists), its name shared
// with its copies, its alleles and frequencies in one block: with one to a few alleles, 56 bytes
// and one block of the heap.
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
    // Shared by the copies of a gene (every population that inherits it) and never changed:
    // setName gives the gene a block of its own, and its copies keep theirs.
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
    std::size_t getAllelesNumber() const { return values.size() / 2; }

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

    // Valid until the spectrum next changes its alleles.
    std::span<const float> getAlleles() const { return {values.data(), getAllelesNumber()}; }
    std::span<const float> getFrequencies() const {
        return {values.data() + getAllelesNumber(), getAllelesNumber()};
    }
    // The growth step writes the new frequencies in place.
    std::span<float> frequenciesRef() {
        return {values.data() + getAllelesNumber(), getAllelesNumber()};
    }
    // Puts back a spectrum exactly as it was saved (a checkpoint): no sorting, no normalising.
    // Frequencies missing from a shorter list are 0, as for a new spectrum.
    void restoreSpectrum(const std::vector<float>& savedAlleles,
                         const std::vector<float>& savedFrequencies);

  private:
    // Replaces the spectrum; `frequencies` holds one for every allele.
    void assign(std::span<const float> alleles, std::span<const float> frequencies);
    void normalise();
    // Adds `value` inside the range of the present alleles: a new allele or a stronger one.
    static void insertOrStrengthen(std::vector<float>& alleles, std::vector<float>& frequencies,
                                   float value, float weight, float tolerance);

    // The alleles, then their frequencies: one block, as every step reads both.
    std::vector<float> values;
};

}  // namespace microcosm

#endif
