// One gene of a population: a spectrum of allele values with their relative frequencies.
#ifndef MICROCOSM_GENETICS_GENETIC_SPECTRUM_H
#define MICROCOSM_GENETICS_GENETIC_SPECTRUM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace microcosm {

// Gene type codes.
enum GeneType : std::uint32_t { kGeneN = 0, kGeneS = 1, kGeneP = 2, kGeneI = 3, kGeneV = 4 };

class GeneticSpectrum {
  public:
    GeneticSpectrum(std::uint32_t geneNumber, std::uint32_t geneType, std::string name);
    GeneticSpectrum(const GeneticSpectrum&) = default;
    GeneticSpectrum& operator=(const GeneticSpectrum&) = default;
    GeneticSpectrum(GeneticSpectrum&&) = default;
    GeneticSpectrum& operator=(GeneticSpectrum&&) = default;

    virtual void addAllele(float value, float weight) = 0;
    virtual void reserved() = 0;
    virtual void mutate(float from, float to, float share) = 0;
    virtual ~GeneticSpectrum() = default;
    virtual void setParamA(float value) { paramA = value; }
    virtual void setParamB(float value) { paramB = value; }
    virtual void setAlleleTolerance(float value) { alleleTolerance = value; }
    virtual void setName(std::string value) { name = std::move(value); }
    virtual void setGeneType(std::uint32_t value) { geneType = value; }
    virtual float getParamA() const { return paramA; }
    virtual float getParamB() const { return paramB; }
    virtual float getDominantAllele() const = 0;
    virtual float getAlleleTolerance() const { return alleleTolerance; }
    virtual std::string getName() const { return name; }
    virtual std::uint32_t getGeneType() const { return geneType; }

    std::uint32_t getGeneNumber() const { return geneNumber; }
    const std::string& nameRef() const { return name; }

  protected:
    std::string name;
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

    void addAllele(float value, float weight) override;
    void reserved() override {}
    void mutate(float from, float to, float share) override;
    float getDominantAllele() const override;
    virtual std::size_t getAllelesNumber() const { return alleles.size(); }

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
