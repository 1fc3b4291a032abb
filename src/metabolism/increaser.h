// Built-in trophic strategies and the process-wide registry of trophic strategies.
#ifndef MICROCOSM_METABOLISM_INCREASER_H
#define MICROCOSM_METABOLISM_INCREASER_H

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "microcosm/strategy.h"

namespace microcosm {

using IncreaserFactory = IncreaserFactoryFunction;

// Liebig product: every gene limits growth multiplicatively.
class LiebigIncreaser : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// Liebig product less a penalty for genome size.
class LiebigIncreaserPenalty : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// Symbiotic mean: geometric mean of nonspecific and specific uptake.
class SymbioticIncreaser : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// Symbiotic mean with self-limitation and the genome-size penalty.
class RubelIncreaserPenalty : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// Inhibitory sum: every specific substrate inhibits growth.
class InhibitoryIncreaser : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// Semi-inhibitory: the first specific substrates activate, the rest inhibit.
class SemiInhibitoryIncreaser : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// The gene penalty, in single precision, for a genotype with `genes` counted genes.
float genePenalty(std::int32_t genes);

// Registry: strategy name (byte-wise order) to factory.
std::map<std::string, IncreaserFactory>& increaserFactories();
void registerIncreasers();
// A new strategy object owned by the caller, or null for a name that is not registered.
std::unique_ptr<Increaser> createIncreaser(const std::string& name);
// Position of the name in the registry's order, or -1 with "Bad increaser index!".
std::int32_t increaserIndex(const std::string& name);
// Name at a registry position, empty when out of range.
std::string increaserNameAt(std::uint32_t index);

}  // namespace microcosm

#endif
