/*
 * Turns the scratch values gathered while the declaration block was read into a Scenario at the
 * block's end. finish copies the lattice, volume, settings and substrate set. It then pairs each
 * substance of the built substrate set with its name, its declared concentration and its
 * distribution, and each read population with its name and distribution. Distribution text, cell
 * values and gradients are all looked up by the substance's or population's position. Cell values
 * and gradients are parsed only when the block was closed; otherwise the distributions carry text
 * alone.
 */
#include "script/declaration_reader.h"

#include <optional>
#include <string>
#include <utility>

namespace microcosm {

namespace {

// Scans the whole list rather than stopping at the first match, so when two records carry the same
// index the later one is returned; null when none does.
const GradientRecord* gradientFor(const std::vector<GradientRecord>& gradients, std::size_t index) {
    const GradientRecord* found = nullptr;
    for (const GradientRecord& record : gradients) {
        if (record.index == index) {
            found = &record;
        }
    }
    return found;
}

// An index past the end gives an empty optional instead of reading out of range, so lists shorter
// than what they describe are allowed.
template <typename Entry>
std::optional<Entry> entryAt(const std::vector<Entry>& list, std::size_t index) {
    return index < list.size() ? std::optional<Entry>(list[index]) : std::nullopt;
}

// The entries of one kind, read only once the declaration is closed.
struct ParsedEntries {
    // Used by position: cells[i] goes to the i-th substance or population of the kind.
    std::vector<std::vector<CellValueRecord>> cells;
    // Not used by position; each record carries its own index, matched by gradientFor.
    std::vector<GradientRecord> gradients;
};

// Each of the three parts is filled only where an entry exists for index, so an unclosed
// declaration yields text alone.
Distribution distributionAt(const std::vector<std::string>& texts, const ParsedEntries& parsed,
                            std::size_t index) {
    Distribution distribution;
    distribution.text = entryAt(texts, index);
    if (index < parsed.cells.size()) {
        distribution.cells = parsed.cells[index];
    }
    if (const GradientRecord* gradient = gradientFor(parsed.gradients, index)) {
        distribution.gradient = *gradient;
    }
    return distribution;
}

// One declaration per concentration of the built pool, so the pool's length sets the count and the
// other lists may be shorter. Example: a pool of 3, names {"glc"} and no declared values give
// names "glc", "2", "3" and the pool's three concentrations.
std::vector<SubstanceDeclaration> substances(const std::vector<float>& pool,
                                             const std::vector<std::string>& names,
                                             const std::vector<float>& declared,
                                             const std::vector<std::string>& texts,
                                             const ParsedEntries& parsed) {
    std::vector<SubstanceDeclaration> list;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        SubstanceDeclaration substance;
        // A missing name falls back to the one-based position as text.
        substance.name = i < names.size() ? names[i] : std::to_string(i + 1);
        // A concentration declared in the script wins over the pool's own value at the same
        // position.
        substance.concentration = i < declared.size() ? declared[i] : pool[i];
        substance.distribution = distributionAt(texts, parsed, i);
        list.push_back(std::move(substance));
    }
    return list;
}

}  // namespace

// Each field it fills is assigned outright, and both population lists are cleared before being
// refilled, so nothing from an earlier fill survives in them.
void DeclarationReader::finish(bool declareClosed, Scenario& scenario) {
    // These stay empty when the block was not closed, so distributionAt then finds no cells or
    // gradients.
    ParsedEntries ns;
    ParsedEntries ss;
    ParsedEntries populationEntries;
    if (declareClosed) {
        // In the order in which the lattice has always read them, for the messages' sake.
        ns.cells = parseCellValues('N');
        ss.cells = parseCellValues('S');
        populationEntries.cells = parseCellValues('P');
        // Gradients of all three kinds come after all cell values, which keeps the message order
        // too.
        ns.gradients = parseGradients('N');
        ss.gradients = parseGradients('S');
        populationEntries.gradients = parseGradients('P');
    }
    scenario.declareClosed = declareClosed;
    // Sizes beyond the dimension keep what the size reader left, 1 by default.
    scenario.lattice = {dimension, latticeSize};
    scenario.volume = volume;
    scenario.settings = settings;
    scenario.substrates = declaredSubstrates;
    scenario.nsCount = nsCount;
    scenario.ssCount = ssCount;
    // The substrate set decides how many substances there are; nsConcentrations only overrides
    // values by position.
    scenario.nonspecific =
        substances(declaredSubstrates.getNsConcentrations(), declaredSubstrates.getNsNames(),
                   nsConcentrations, nsDistributions, ns);
    scenario.specific =
        substances(declaredSubstrates.getSsConcentrations(), declaredSubstrates.getSsNames(),
                   ssConcentrations, ssDistributions, ss);
    scenario.populations.clear();
    // Names and distributions are matched to populations by position j; a population without a
    // name gets an empty one.
    for (std::size_t j = 0; j < populations.size(); ++j) {
        PopulationDeclaration declaration;
        declaration.name = entryAt(populationNames, j).value_or(std::string());
        declaration.population = populations[j];
        declaration.distribution = distributionAt(populationDistributions, populationEntries, j);
        scenario.populations.push_back(std::move(declaration));
    }
    scenario.laterPopulationNames.clear();
    // Names beyond the count of read populations have no population to go with and are passed on
    // as their own list.
    for (std::size_t j = populations.size(); j < populationNames.size(); ++j) {
        scenario.laterPopulationNames.push_back(populationNames[j]);
    }
}

}  // namespace microcosm
