/*
 * Builds a cell's substrate pool from concentration lists and a volume, naming each nonspecific
 * and specific substrate and recording its index by name. The names are built once into a Names
 * object held through a shared pointer to const, so copies of a pool share it.
 * addSpecificMolecules checks the amount, the index and the volume, then turns a molecule count
 * into a rise in concentration using Avogadro's number and the litres per unit of volume.
 */
#include "metabolism/substrates_set.h"

#include <cmath>
#include <utility>

namespace microcosm {

namespace {

constexpr double kAvogadro = 6.02e23;
// Litres per cubic unit of volume, kept at its single-precision value.
constexpr double kLitresPerUnit = static_cast<double>(0.001f);

void nameSubstrates(std::int32_t count, const std::vector<std::string>& given, char prefix,
                    std::map<std::string, std::int32_t>& indexByName,
                    std::vector<std::string>& names) {
    for (std::int32_t i = 0; i < count; ++i) {
        const auto position = static_cast<std::size_t>(i);
        std::string name = position < given.size() ? given[position] : std::string();
        if (name.empty()) {
            // An absent or empty given name becomes the prefix plus the one-based position: given
            // {"glc", ""} with count 3 yields glc, N2, N3.
            name = prefix + std::to_string(i + 1);
        }
        // A repeated name overwrites its earlier index, so the map points to the last position
        // while names keeps both.
        indexByName[name] = i;
        names.push_back(std::move(name));
    }
}

}  // namespace

SubstratesSet::SubstratesSet(std::int32_t nonspecificCount, std::vector<float> nonspecific,
                             std::int32_t specificCount, std::vector<float> specific,
                             float environmentVolume)
    : SubstratesSet(nonspecificCount, std::move(nonspecific), specificCount, std::move(specific),
                    environmentVolume, {}, {}) {}

SubstratesSet::SubstratesSet(std::int32_t nonspecificCount, std::vector<float> nonspecific,
                             std::int32_t specificCount, std::vector<float> specific,
                             float environmentVolume, const std::vector<std::string>& givenNsNames,
                             const std::vector<std::string>& givenSsNames)
    : nsCount(nonspecificCount),
      ssCount(specificCount),
      nsConcentrations(std::move(nonspecific)),
      ssConcentrations(std::move(specific)),
      volume(environmentVolume) {
    // The Names object is filled through a mutable pointer, then frozen into the pointer to const.
    auto names = std::make_shared<Names>();
    nameSubstrates(nsCount, givenNsNames, 'N', names->nsIndexByName, names->nsNames);
    nameSubstrates(ssCount, givenSsNames, 'S', names->ssIndexByName, names->ssNames);
    names_ = std::move(names);
}

const SubstratesSet::Names& SubstratesSet::names() const {
    // A default-constructed pool has no names_, so it answers with this shared empty set rather
    // than dereferencing null.
    static const Names kNone;
    return names_ ? *names_ : kNone;
}

void SubstratesSet::addSpecificMolecules(std::int32_t index, double molecules,
                                         Diagnostics& diagnostics) {
    // The comparison is negated so that NaN is refused too; zero passes here and is dropped
    // silently below.
    if (!(molecules >= 0.0)) {
        report(diagnostics)
            << "Warning! Can not add nonpositive number of molecules (nothing done)\n";
        return;
    }
    // Both the declared count and the vector size bound the index, since the concentration list
    // may be shorter than ssCount.
    if (index < 0 || index >= ssCount ||
        static_cast<std::size_t>(index) >= ssConcentrations.size()) {
        report(diagnostics) << "Warning! Wrong substrate number: " << index << " (nothing done)"
                            << std::endl;
        return;
    }
    if (molecules == 0.0) {
        return;
    }
    // A pool without a proper volume would take an infinite concentration.
    if (!(volume > 0.0f) || !std::isfinite(volume)) {
        report(diagnostics) << "Warning! Can not add molecules to a pool of volume " << volume
                            << " (nothing done)" << std::endl;
        return;
    }
    float& concentration = ssConcentrations[static_cast<std::size_t>(index)];
    // Molecules divided by Avogadro's number and by litres give moles per litre: 6.02e20 molecules
    // in a volume of 1 give about 1.0, with the volume scaled by the single-precision 0.001. The
    // sum is taken in double and narrowed back to float.
    const double added = molecules / ((static_cast<double>(volume) * kAvogadro) * kLitresPerUnit);
    concentration = static_cast<float>(static_cast<double>(concentration) + added);
}

}  // namespace microcosm
