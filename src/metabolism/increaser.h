// Built-in trophic strategies.
#ifndef MICROCOSM_METABOLISM_INCREASER_H
#define MICROCOSM_METABOLISM_INCREASER_H

#include <cstdint>
#include <span>

#include "core/settings.h"
#include "microcosm/strategy.h"

namespace microcosm {

// The gene penalty of the last gene count and settings asked for. A population asks for the
// same one at every genotype of every step, and working it out costs four powf. Each strategy
// object belongs to one population, which only one thread steps at a time.
class GenePenaltyMemo {
  public:
    double of(std::int32_t genes, const Settings& settings) const;

  private:
    mutable bool known = false;
    mutable std::int32_t genes_ = 0;
    mutable float k_ = 0.0f;
    mutable float n_ = 0.0f;
    mutable float level_ = 0.0f;
    mutable int maxGenes_ = 0;
    mutable double value_ = 0.0;
};

// A built-in strategy that depends on the run's settings. The growth computation hands it the
// run's settings; the plug-in interface, which has no place for them, grows by the defaults.
class SettingsAwareIncreaser : public Increaser {
  public:
    virtual double increaseWith(const Settings& settings, double size, std::int32_t nGenesN,
                                std::int32_t nGenesS, std::int32_t nGenesP,
                                std::span<const float> alleles,
                                std::span<const std::int32_t> substrateIndices,
                                std::span<const double> nsAmounts,
                                std::span<const double> ssAmounts, float deathRate, float flowRate,
                                double populationSize) const = 0;

    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const final;
};

// Liebig product: every gene limits growth multiplicatively.
class LiebigIncreaser : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// Liebig product less a penalty for genome size.
class LiebigIncreaserPenalty : public SettingsAwareIncreaser {
  public:
    double increaseWith(const Settings& settings, double size, std::int32_t nGenesN,
                        std::int32_t nGenesS, std::int32_t nGenesP, std::span<const float> alleles,
                        std::span<const std::int32_t> substrateIndices,
                        std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                        float deathRate, float flowRate, double populationSize) const override;

  private:
    GenePenaltyMemo penaltyMemo;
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
class RubelIncreaserPenalty : public SettingsAwareIncreaser {
  public:
    double increaseWith(const Settings& settings, double size, std::int32_t nGenesN,
                        std::int32_t nGenesS, std::int32_t nGenesP, std::span<const float> alleles,
                        std::span<const std::int32_t> substrateIndices,
                        std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                        float deathRate, float flowRate, double populationSize) const override;

  private:
    GenePenaltyMemo penaltyMemo;
};

// Inhibitory sum: every specific substrate inhibits growth.
class InhibitoryIncreaser : public Increaser {
  public:
    double increase(double size, std::int32_t nGenesN, std::int32_t nGenesS, std::int32_t nGenesP,
                    std::span<const float> alleles, std::span<const std::int32_t> substrateIndices,
                    std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                    float deathRate, float flowRate, double populationSize) const override;
};

// Semi-inhibitory: the first specific substrates (SIS_ACT of them) activate, the rest inhibit.
class SemiInhibitoryIncreaser : public SettingsAwareIncreaser {
  public:
    double increaseWith(const Settings& settings, double size, std::int32_t nGenesN,
                        std::int32_t nGenesS, std::int32_t nGenesP, std::span<const float> alleles,
                        std::span<const std::int32_t> substrateIndices,
                        std::span<const double> nsAmounts, std::span<const double> ssAmounts,
                        float deathRate, float flowRate, double populationSize) const override;
};

// The gene penalty, in single precision, for a genotype with `genes` counted genes.
float genePenalty(std::int32_t genes, const Settings& settings);

}  // namespace microcosm

#endif
