/*
 * Keeps the name-to-factory registry of trophic strategies and maps names to positions in it.
 * Registration fills the built-in strategies, under several aliases, into a name-ordered map once,
 * then asks the plug-in loader to add more. createIncreaser registers on first use and hands out a
 * new strategy owned by the caller. Positions are ranks in the name order, so adding any name can
 * shift the index of every name sorted after it.
 */
#include <iostream>
#include <iterator>

#include "metabolism/increaser.h"
#include "metabolism/plugin_loader.h"

namespace microcosm {

namespace {

template <class Strategy>
Increaser* makeIncreaser() {
    // The raw object is wrapped in a unique_ptr by createIncreaser, which makes the caller its
    // owner.
    return new Strategy();
}

bool& increasersReady() {
    static bool ready = false;
    return ready;
}

}  // namespace

std::map<std::string, IncreaserFactory>& increaserFactories() {
    static std::map<std::string, IncreaserFactory> factories;
    return factories;
}

void registerIncreasers() {
    if (increasersReady()) {
        return;
    }
    auto& factories = increaserFactories();
    // emplace never replaces an existing key, so a name already present keeps its first factory.
    factories.emplace("SYMBIOTIC", &makeIncreaser<SymbioticIncreaser>);
    factories.emplace("RUBEL", &makeIncreaser<SymbioticIncreaser>);
    factories.emplace("LIEBIG", &makeIncreaser<LiebigIncreaser>);
    factories.emplace("HILL_1_3", &makeIncreaser<LiebigIncreaser>);
    factories.emplace("LIEBIG_P", &makeIncreaser<LiebigIncreaserPenalty>);
    factories.emplace("LIEBIG_PENALTY", &makeIncreaser<LiebigIncreaserPenalty>);
    factories.emplace("HILL_1_3_P", &makeIncreaser<LiebigIncreaserPenalty>);
    factories.emplace("RUBEL_P", &makeIncreaser<RubelIncreaserPenalty>);
    factories.emplace("RUBEL_PENALTY", &makeIncreaser<RubelIncreaserPenalty>);
    factories.emplace("INHIBITORY", &makeIncreaser<InhibitoryIncreaser>);
    factories.emplace("INH", &makeIncreaser<InhibitoryIncreaser>);
    factories.emplace("SEMI_INHIBITORY", &makeIncreaser<SemiInhibitoryIncreaser>);
    factories.emplace("SEMI_INH", &makeIncreaser<SemiInhibitoryIncreaser>);
    // Marked ready before the scan, so that nothing the scan calls fills the registry again.
    increasersReady() = true;
    loadTrophicPlugins();
}

std::unique_ptr<Increaser> createIncreaser(const std::string& name) {
    if (!increasersReady()) {
        registerIncreasers();
    }
    const auto& factories = increaserFactories();
    const auto found = factories.find(name);
    // An entry whose factory is null counts as unknown, just like a missing name.
    if (found == factories.end() || found->second == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<Increaser>(found->second());
}

std::int32_t increaserIndex(const std::string& name) {
    const auto& factories = increaserFactories();
    const auto found = factories.find(name);
    if (found == factories.end()) {
        std::cerr << "Bad increaser index!\n";
        return -1;
    }
    // The index is the name's rank in alphabetical order; increaserNameAt reverses it. Both read
    // the map as it stands at the time of the call.
    return static_cast<std::int32_t>(std::distance(factories.begin(), found));
}

std::string increaserNameAt(std::uint32_t index) {
    const auto& factories = increaserFactories();
    if (index >= factories.size()) {
        // Out-of-range indices give an empty name rather than throwing.
        return std::string();
    }
    return std::next(factories.begin(), static_cast<std::ptrdiff_t>(index))->first;
}

}  // namespace microcosm
