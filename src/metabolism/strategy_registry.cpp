/*
 * Keeps two name-keyed registries of strategy factories, one for trophic strategies (Increaser)
 * and one for synthesis strategies, each built on first use with its built-ins already added.
 * Entries sit in a std::map, so a strategy's index is its position in byte-wise name order:
 * createAt, traitsAt and nameAt walk to that position, and indexOf measures it. Every factory call
 * goes through one guard that turns an exception into a null result plus its text. Looking up a
 * trophic strategy may yield null, while the synthesis helpers fall back to
 * SynthesisStrategySimple, so a population always gets one.
 */
#include "metabolism/strategy_registry.h"

#include <exception>
#include <iterator>

#include "metabolism/increaser.h"
#include "metabolism/synthesis_strategy.h"

namespace microcosm {

template <class Product>
bool StrategyRegistry<Product>::add(const std::string& name, Factory factory,
                                    StrategyTraits traits) {
    // A null factory is refused here, so create and createAt never call through a null pointer.
    if (factory == nullptr) {
        return false;
    }
    // emplace leaves an existing entry untouched and reports false, so the first registration of a
    // name wins and a later one cannot replace a built-in or an alias.
    return entries.emplace(name, Entry{factory, traits}).second;
}

template <class Product>
bool StrategyRegistry<Product>::contains(const std::string& name) const {
    return entries.count(name) != 0;
}

namespace {

// A plug-in's factory is foreign code: whatever it throws stays here.
template <class Product>
std::unique_ptr<Product> guardedCreate(Product* (*factory)(), std::string* failure) {
    try {
        // The product is wrapped at once, so ownership passes to the caller; a factory that
        // returns null gives an empty pointer and no failure text.
        return std::unique_ptr<Product>(factory());
    } catch (...) {
        // currentExceptionText must run here, inside the handler, because it rethrows the
        // exception in flight.
        if (failure != nullptr) {
            *failure = currentExceptionText();
        }
        return nullptr;
    }
}

}  // namespace

template <class Product>
std::unique_ptr<Product> StrategyRegistry<Product>::create(const std::string& name,
                                                           std::string* failure) const {
    const auto found = entries.find(name);
    if (found == entries.end()) {
        return nullptr;
    }
    return guardedCreate(found->second.factory, failure);
}

template <class Product>
std::unique_ptr<Product> StrategyRegistry<Product>::createAt(std::size_t index,
                                                             std::string* failure) const {
    // An out-of-range index gives null, as an unknown name does in create.
    if (index >= entries.size()) {
        return nullptr;
    }
    // std::next on a map steps one node at a time, so this costs time linear in the index.
    return guardedCreate(
        std::next(entries.begin(), static_cast<std::ptrdiff_t>(index))->second.factory, failure);
}

template <class Product>
StrategyTraits StrategyRegistry<Product>::traitsOf(const std::string& name) const {
    const auto found = entries.find(name);
    // An unregistered name gets the default traits: not a plug-in, and growth zero below ten.
    return found == entries.end() ? StrategyTraits{} : found->second.traits;
}

template <class Product>
StrategyTraits StrategyRegistry<Product>::traitsAt(std::size_t index) const {
    if (index >= entries.size()) {
        return StrategyTraits{};
    }
    return std::next(entries.begin(), static_cast<std::ptrdiff_t>(index))->second.traits;
}

template <class Product>
std::optional<std::size_t> StrategyRegistry<Product>::indexOf(const std::string& name) const {
    const auto found = entries.find(name);
    if (found == entries.end()) {
        return std::nullopt;
    }
    // The distance from begin is the entry's rank in byte-wise name order. Among the built-in
    // increasers, HILL_1_3 is 0 and SYMBIOTIC is 12, and a plug-in whose name sorts earlier shifts
    // every later index by one.
    return static_cast<std::size_t>(std::distance(entries.begin(), found));
}

template <class Product>
std::string StrategyRegistry<Product>::nameAt(std::size_t index) const {
    if (index >= entries.size()) {
        return std::string();
    }
    return std::next(entries.begin(), static_cast<std::ptrdiff_t>(index))->first;
}

template <class Product>
std::vector<std::string> StrategyRegistry<Product>::names() const {
    std::vector<std::string> all;
    // Names come out in index order, so position i of the result matches nameAt(i).
    all.reserve(entries.size());
    for (const auto& entry : entries) {
        all.push_back(entry.first);
    }
    return all;
}

// Only these two products are compiled here; the header's extern declarations keep other files
// from instantiating the template themselves.
template class StrategyRegistry<Increaser>;
template class StrategyRegistry<SynthesisStrategy>;

namespace {

template <class Strategy>
Increaser* makeIncreaser() {
    return new Strategy();
}

SynthesisStrategy* makeSimple() {
    return new SynthesisStrategySimple();
}

// Aliases share a factory but, being separate keys, get separate indices; all 13 names get the
// default traits.
StrategyRegistry<Increaser> builtInIncreasers() {
    StrategyRegistry<Increaser> registry;
    registry.add("SYMBIOTIC", &makeIncreaser<SymbioticIncreaser>);
    registry.add("RUBEL", &makeIncreaser<SymbioticIncreaser>);
    registry.add("LIEBIG", &makeIncreaser<LiebigIncreaser>);
    registry.add("HILL_1_3", &makeIncreaser<LiebigIncreaser>);
    registry.add("LIEBIG_P", &makeIncreaser<LiebigIncreaserPenalty>);
    registry.add("LIEBIG_PENALTY", &makeIncreaser<LiebigIncreaserPenalty>);
    registry.add("HILL_1_3_P", &makeIncreaser<LiebigIncreaserPenalty>);
    registry.add("RUBEL_P", &makeIncreaser<RubelIncreaserPenalty>);
    registry.add("RUBEL_PENALTY", &makeIncreaser<RubelIncreaserPenalty>);
    registry.add("INHIBITORY", &makeIncreaser<InhibitoryIncreaser>);
    registry.add("INH", &makeIncreaser<InhibitoryIncreaser>);
    registry.add("SEMI_INHIBITORY", &makeIncreaser<SemiInhibitoryIncreaser>);
    registry.add("SEMI_INH", &makeIncreaser<SemiInhibitoryIncreaser>);
    return registry;
}

StrategyRegistry<SynthesisStrategy> builtInSynthesisStrategies() {
    StrategyRegistry<SynthesisStrategy> registry;
    registry.add("SIMPLE", &makeSimple);
    return registry;
}

// The const auto& parameter makes this a function template, so the same warning serves both a name
// and an int32 id.
void warnDefault(Diagnostics& diagnostics, const char* what, const auto& key) {
    report(diagnostics) << "Warning! (SynthesisStrategies:103)\t" << what << key
                        << "\n\t(use default)\n";
}

// A plug-in factory may hand back nothing or throw; the population still needs a strategy.
std::unique_ptr<SynthesisStrategy> orSimple(std::unique_ptr<SynthesisStrategy> made,
                                            const std::string& name, const std::string& failure,
                                            Diagnostics& diagnostics) {
    // Only a throw leaves failure text; a factory that returns null without throwing falls back to
    // SIMPLE silently.
    if (!made) {
        if (!failure.empty()) {
            report(diagnostics) << "Warning! The synthesis strategy " << name
                                << " failed to create its object: " << failure
                                << "\n\t(use default)\n";
        }
        return std::make_unique<SynthesisStrategySimple>();
    }
    return made;
}

}  // namespace

StrategyRegistry<Increaser>& increaserRegistry() {
    // This is a function-local static, built once per process on the first call; the language
    // makes its initialization thread-safe.
    static StrategyRegistry<Increaser> registry = builtInIncreasers();
    return registry;
}

StrategyRegistry<SynthesisStrategy>& synthesisRegistry() {
    static StrategyRegistry<SynthesisStrategy> registry = builtInSynthesisStrategies();
    return registry;
}

std::unique_ptr<Increaser> createIncreaser(const std::string& name, std::string* failure) {
    return increaserRegistry().create(name, failure);
}

// -1 together with a message marks an unknown name, so a caller must check for a negative value
// before using the result as a position.
std::int32_t increaserIndex(const std::string& name, Diagnostics& diagnostics) {
    const std::optional<std::size_t> index = increaserRegistry().indexOf(name);
    if (!index) {
        report(diagnostics) << "Bad increaser index!\n";
        return -1;
    }
    return static_cast<std::int32_t>(*index);
}

// The uint32 widens to size_t; past the last entry, nameAt gives an empty string.
std::string increaserNameAt(std::uint32_t index) {
    return increaserRegistry().nameAt(index);
}

std::unique_ptr<SynthesisStrategy> createSynthesisStrategy(const std::string& name,
                                                           Diagnostics& diagnostics) {
    const auto& registry = synthesisRegistry();
    // An unknown name is tested before create, so it gets its own warning, separate from a failing
    // factory's.
    if (!registry.contains(name)) {
        warnDefault(diagnostics, "Can't find the synthesis strategy:\t", name);
        return std::make_unique<SynthesisStrategySimple>();
    }
    std::string failure;
    std::unique_ptr<SynthesisStrategy> made = registry.create(name, &failure);
    return orSimple(std::move(made), name, failure, diagnostics);
}

std::unique_ptr<SynthesisStrategy> createSynthesisStrategyById(std::int32_t ssId,
                                                               Diagnostics& diagnostics) {
    const auto& registry = synthesisRegistry();
    // The negative test comes first, so the cast to size_t cannot turn a negative id into a huge
    // index.
    if (ssId < 0 || static_cast<std::size_t>(ssId) >= registry.size()) {
        warnDefault(diagnostics, "Can't find the synthesis strategy by ssID:\t", ssId);
        return std::make_unique<SynthesisStrategySimple>();
    }
    std::string failure;
    std::unique_ptr<SynthesisStrategy> made =
        registry.createAt(static_cast<std::size_t>(ssId), &failure);
    // The name is looked up by position only for the warning text.
    return orSimple(std::move(made), registry.nameAt(static_cast<std::size_t>(ssId)), failure,
                    diagnostics);
}

std::int32_t synthesisStrategyIndex(const std::string& name, Diagnostics& diagnostics) {
    const std::optional<std::size_t> index = synthesisRegistry().indexOf(name);
    if (!index) {
        report(diagnostics) << "Bad synthesis strategy index!\n";
        return -1;
    }
    return static_cast<std::int32_t>(*index);
}

std::string synthesisStrategyNameAt(std::uint32_t index) {
    return synthesisRegistry().nameAt(index);
}

// Rethrowing the exception in flight lets the catch clauses sort it: a std::exception gives
// what(), anything else gives a fixed text. With no exception being handled, throw; calls
// std::terminate.
std::string currentExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

}  // namespace microcosm
