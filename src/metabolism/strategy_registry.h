// The process-wide registries of trophic and synthesis strategies: filled once at start (the
// built-ins, then the plug-ins) and only read afterwards.
#ifndef MICROCOSM_METABOLISM_STRATEGY_REGISTRY_H
#define MICROCOSM_METABOLISM_STRATEGY_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "microcosm/strategy.h"

namespace microcosm {

// What the simulator may assume about a strategy beyond its interface.
struct StrategyTraits {
    // A plug-in's strategy; the simulator's own ones are built in.
    bool plugin = false;
    // The growth function gives 0 for a genotype class of fewer than 10 individuals, so the
    // growth computation may skip such classes. True of every built-in trophic strategy; a
    // plug-in declares it with the PluginGrowthIsZeroBelowTen export.
    bool growthZeroBelowTen = true;
};

template <class Product>
class StrategyRegistry {
  public:
    using Factory = Product* (*)();

    // False, leaving the registry as it was, when the name is taken or the factory is null.
    bool add(const std::string& name, Factory factory, StrategyTraits traits = {});
    bool contains(const std::string& name) const;
    std::size_t size() const { return entries.size(); }
    // A new object owned by the caller; null for an unknown name or a factory that makes
    // nothing or throws. What a throwing factory threw goes to `failure` when it is given.
    std::unique_ptr<Product> create(const std::string& name, std::string* failure = nullptr) const;
    std::unique_ptr<Product> createAt(std::size_t index, std::string* failure = nullptr) const;
    // The defaults for a name that is not registered.
    StrategyTraits traitsOf(const std::string& name) const;
    StrategyTraits traitsAt(std::size_t index) const;
    std::optional<std::size_t> indexOf(const std::string& name) const;
    // Empty when out of range.
    std::string nameAt(std::size_t index) const;
    std::vector<std::string> names() const;

  private:
    // Genome identities store positions, so the byte-wise name order is the index order.
    struct Entry {
        Factory factory;
        StrategyTraits traits;
    };
    std::map<std::string, Entry> entries;
};

extern template class StrategyRegistry<Increaser>;
extern template class StrategyRegistry<SynthesisStrategy>;

// Both hold their built-ins from the first use on.
StrategyRegistry<Increaser>& increaserRegistry();
StrategyRegistry<SynthesisStrategy>& synthesisRegistry();

// Null for a name that is not registered, or when the factory fails (why, in `failure`).
std::unique_ptr<Increaser> createIncreaser(const std::string& name, std::string* failure = nullptr);
// -1 with "Bad increaser index!" for a name that is not registered.
std::int32_t increaserIndex(const std::string& name, Diagnostics& diagnostics);
std::string increaserNameAt(std::uint32_t index);

// Never null: an unknown name or id gives SIMPLE with a warning.
std::unique_ptr<SynthesisStrategy> createSynthesisStrategy(const std::string& name,
                                                           Diagnostics& diagnostics);
std::unique_ptr<SynthesisStrategy> createSynthesisStrategyById(std::int32_t ssId,
                                                               Diagnostics& diagnostics);
std::int32_t synthesisStrategyIndex(const std::string& name, Diagnostics& diagnostics);
std::string synthesisStrategyNameAt(std::uint32_t index);

// The text of an exception caught by catch (...), for reporting a strategy's failure. Call only
// inside a handler.
std::string currentExceptionText();

}  // namespace microcosm

#endif
