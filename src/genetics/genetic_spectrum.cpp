/*
 * Keeps one gene as a spectrum of allele values with their frequencies, held in one vector: the n
 * alleles first, then their n frequencies. The constructors sort the alleles in ascending order
 * and normalise the frequencies. addAllele and merge rely on that order and rescale the
 * frequencies by weight + 1, so a spectrum whose frequencies sum to 1 still sums to 1 afterwards.
 * restoreSpectrum, by contrast, writes saved lists back unchanged. pickByRank and pickByCumulative
 * read an allele out by position or by cumulative frequency.
 */
#include "genetics/genetic_spectrum.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace microcosm {

namespace {

// Synthesis genes are told apart from the substrate a name may also describe by this prefix.
std::string storedName(std::uint32_t geneType, std::string name) {
    // Only kGeneP names gain the prefix, so a synthesis gene named "X" is stored as "PX" and every
    // other type keeps "X".
    return geneType == kGeneP ? "P" + name : name;
}

}  // namespace

GeneticSpectrum::GeneticSpectrum(std::uint32_t number, std::uint32_t type, std::string geneName)
    : geneType(type), geneNumber(number) {
    setName(std::move(geneName));
}

void GeneticSpectrum::setName(std::string value) {
    // Each call makes a new block, so copies that already share the old name keep it. An empty
    // name leaves the pointer null.
    name = value.empty() ? nullptr : new SharedName(std::move(value));
}

const std::string& GeneticSpectrum::nameRef() const {
    // Static, so the reference returned for a nameless gene stays valid after the call.
    static const std::string kNoName;
    return name ? name->text : kNoName;
}

GeneticSpectrumVector::GeneticSpectrumVector(std::uint32_t number, float allele, std::uint32_t type,
                                             std::string geneName)
    : GeneticSpectrum(number, type, storedName(type, std::move(geneName))), values{allele, 1.0f} {
    // With one allele of frequency 1 the sum is 1, so this leaves the spectrum as it is.
    normalise();
}

namespace {

// Both lists in ascending order of allele, equal alleles in the order given.
void sortByAllele(std::vector<float>& alleles, std::vector<float>& frequencies) {
    // An already sorted list, the usual input, skips the index sort and its allocations.
    if (std::is_sorted(alleles.begin(), alleles.end())) {
        return;
    }
    std::vector<std::size_t> order(alleles.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices rather than values moves each frequency with its allele. For example,
    // alleles {0.3, 0.1} with frequencies {0.7, 0.2} give order {1, 0}, then {0.1, 0.3} and {0.2,
    // 0.7}. The stable sort keeps equal alleles in their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&alleles](std::size_t a, std::size_t b) { return alleles[a] < alleles[b]; });
    std::vector<float> sortedAlleles;
    std::vector<float> sortedFrequencies;
    sortedAlleles.reserve(order.size());
    sortedFrequencies.reserve(order.size());
    for (std::size_t position : order) {
        sortedAlleles.push_back(alleles[position]);
        sortedFrequencies.push_back(frequencies[position]);
    }
    alleles = std::move(sortedAlleles);
    frequencies = std::move(sortedFrequencies);
}

}  // namespace

GeneticSpectrumVector::GeneticSpectrumVector(std::uint32_t number, std::vector<float> alleles,
                                             std::vector<float> frequencies, std::uint32_t type,
                                             std::string geneName)
    : GeneticSpectrum(number, type, storedName(type, std::move(geneName))) {
    // The two lists are read in parallel everywhere, so a short frequency list gets zeros.
    frequencies.resize(alleles.size(), 0.0f);
    // Sorting must come before assign, because addAllele, merge and pickByRank all read values as
    // ascending alleles.
    sortByAllele(alleles, frequencies);
    assign(alleles, frequencies);
    normalise();
}

void GeneticSpectrumVector::assign(std::span<const float> alleles,
                                   std::span<const float> frequencies) {
    // Needs at least as many frequencies as alleles. Any extra frequencies are not copied.
    values.resize(2 * alleles.size());
    std::copy(alleles.begin(), alleles.end(), values.begin());
    std::copy(frequencies.begin(),
              frequencies.begin() + static_cast<std::ptrdiff_t>(alleles.size()),
              values.begin() + static_cast<std::ptrdiff_t>(alleles.size()));
}

void GeneticSpectrumVector::restoreSpectrum(const std::vector<float>& savedAlleles,
                                            const std::vector<float>& savedFrequencies) {
    std::vector<float> frequencies = savedFrequencies;
    frequencies.resize(savedAlleles.size(), 0.0f);
    assign(savedAlleles, frequencies);
}

void GeneticSpectrumVector::normalise() {
    const std::span<float> frequencies = frequenciesRef();
    // Summed in double to limit rounding. For example, {2, 6} sums to 8 and becomes {0.25, 0.75}.
    double sum = 0.0;
    for (float frequency : frequencies) {
        sum += frequency;
    }
    // Nothing to scale: dividing by zero would only turn the frequencies into NaN.
    if (sum == 0.0 || !std::isfinite(sum)) {
        return;
    }
    const float divisor = static_cast<float>(sum);
    for (float& frequency : frequencies) {
        frequency /= divisor;
    }
}

void GeneticSpectrumVector::addAllele(float value, float weight) {
    // Every comparison with NaN is false, so a NaN value would find no place in the spectrum; it
    // is dropped.
    if (std::isnan(value)) {
        return;
    }
    if (values.empty()) {
        // The only allele of a spectrum carries the whole frequency.
        values = {value, 1.0f};
        return;
    }
    std::vector<float> alleles(getAlleles().begin(), getAlleles().end());
    std::vector<float> frequencies(getFrequencies().begin(), getFrequencies().end());
    const float t = alleleTolerance;
    // Only a value more than the tolerance beyond either end is added at that end. Anything inside
    // the range goes to insertOrStrengthen.
    if (value > alleles.back() + t) {
        alleles.push_back(value);
        frequencies.push_back(weight);
    } else if (alleles.front() - t > value) {
        alleles.insert(alleles.begin(), value);
        frequencies.insert(frequencies.begin(), weight);
    } else {
        insertOrStrengthen(alleles, frequencies, value, weight, t);
    }
    // The added weight is scaled down with the rest. For example, {0.5, 0.5} with a new allele of
    // weight 0.25 becomes {0.5, 0.5, 0.25} / 1.25 = {0.4, 0.4, 0.2}. Strengthening the first
    // allele instead gives {0.75, 0.5} / 1.25 = {0.6, 0.4}.
    const float divisor = weight + 1.0f;
    for (float& frequency : frequencies) {
        frequency /= divisor;
    }
    assign(alleles, frequencies);
}

void GeneticSpectrumVector::insertOrStrengthen(std::vector<float>& alleles,
                                               std::vector<float>& frequencies, float value,
                                               float weight, float tolerance) {
    const float t = tolerance;
    // Walks the alleles in ascending order. The value goes before the first allele whose window
    // lies wholly above it, or joins the first allele whose window contains it. Since addAllele
    // calls this only inside the range, the last allele's window always catches it.
    for (std::size_t i = 0; i < alleles.size(); ++i) {
        const float a = alleles[i];
        if (a - t > value) {
            const auto offset = static_cast<std::ptrdiff_t>(i);
            alleles.insert(alleles.begin() + offset, value);
            frequencies.insert(frequencies.begin() + offset, weight);
            return;
        }
        if (a - t <= value && value <= a + t) {
            frequencies[i] += weight;
            return;
        }
    }
}

void GeneticSpectrumVector::mutate(float /*from*/, float to, float share) {
    // The original allele is not used: the new value is added with weight `share`, which scales
    // every other frequency by 1 / (share + 1).
    addAllele(to, share);
}

float GeneticSpectrumVector::getDominantAllele() const {
    const std::span<const float> alleles = getAlleles();
    const std::span<const float> frequencies = getFrequencies();
    if (alleles.empty()) {
        return 0.0f;
    }
    // The strict comparison keeps the first, lowest allele on ties. When every frequency is zero,
    // the first allele is returned.
    std::size_t best = 0;
    float bestFrequency = 0.0f;
    for (std::size_t i = 0; i < frequencies.size() && i < alleles.size(); ++i) {
        if (frequencies[i] > bestFrequency) {
            bestFrequency = frequencies[i];
            best = i;
        }
    }
    return alleles[best];
}

namespace {

// Whether a two-way merge would pair every allele with the one at the same position.
bool pairsOneToOne(std::span<const float> mine, std::span<const float> theirs, double tolerance) {
    if (mine.size() != theirs.size()) {
        return false;
    }
    for (std::size_t k = 0; k < mine.size(); ++k) {
        // The comparison is negated so that a NaN difference counts as a mismatch.
        if (!(std::fabs(static_cast<double>(mine[k]) - static_cast<double>(theirs[k])) <=
              tolerance)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool GeneticSpectrumVector::pairsOneToOneWith(const GeneticSpectrumVector& other) const {
    return pairsOneToOne(getAlleles(), other.getAlleles(), alleleTolerance);
}

void GeneticSpectrumVector::merge(const GeneticSpectrumVector& other, float weight) {
    const double t = alleleTolerance;
    const float divisor = weight + 1.0f;
    const std::span<const float> alleles = getAlleles();
    const std::span<const float> frequencies = getFrequencies();
    const std::span<const float> otherAlleles = other.getAlleles();
    const std::span<const float> otherFrequencies = other.getFrequencies();
    if (pairsOneToOne(alleles, otherAlleles, t)) {
        // The common case in the exchange: the same alleles on both sides. The two-way merge
        // would pair them position by position, so only the frequencies change.
        const std::span<float> merged = frequenciesRef();
        for (std::size_t k = 0; k < alleles.size(); ++k) {
            // For example, mine 0.6, theirs 0.2 and weight 0.5 give (0.6 + 0.1) / 1.5 ≈ 0.467.
            // This is the same as mergedFrequency.
            merged[k] = (frequencies[k] + weight * otherFrequencies[k]) / divisor;
        }
        return;
    }
    // Every exchange step merges immigrant spectra; reusing the buffers keeps that step free of
    // allocations once they have grown to the largest spectrum.
    thread_local std::vector<float> mergedAlleles;
    thread_local std::vector<float> mergedFrequencies;
    mergedAlleles.clear();
    mergedFrequencies.clear();
    std::size_t i = 0;
    std::size_t j = 0;
    // A sorted two-list merge, which needs both spectra in ascending order. A pair within
    // tolerance keeps this spectrum's allele value and combines the two frequencies.
    while (i < alleles.size() && j < otherAlleles.size()) {
        const float x = alleles[i];
        const float y = otherAlleles[j];
        if (std::fabs(static_cast<double>(x) - static_cast<double>(y)) <= t) {
            mergedAlleles.push_back(x);
            mergedFrequencies.push_back((frequencies[i] + weight * otherFrequencies[j]) / divisor);
            ++i;
            ++j;
        } else if (x < y) {
            mergedAlleles.push_back(x);
            mergedFrequencies.push_back(frequencies[i] / divisor);
            ++i;
        } else {
            mergedAlleles.push_back(y);
            mergedFrequencies.push_back(weight * otherFrequencies[j] / divisor);
            ++j;
        }
    }
    for (; i < alleles.size(); ++i) {
        mergedAlleles.push_back(alleles[i]);
        mergedFrequencies.push_back(frequencies[i] / divisor);
    }
    for (; j < otherAlleles.size(); ++j) {
        mergedAlleles.push_back(otherAlleles[j]);
        mergedFrequencies.push_back(weight * otherFrequencies[j] / divisor);
    }
    assign(mergedAlleles, mergedFrequencies);
}

// In mode 1, an index from 1 to n - 1 counts down from the top: with n = 4, index 1 gives
// alleles[3] and index 3 gives alleles[1]. Any other index in mode 1 gives the lowest allele.
// Other modes clamp the index, so -2 gives alleles[0] and 10 gives alleles[n - 1].
float GeneticSpectrumVector::pickByRank(int mode, long long index) const {
    const std::span<const float> alleles = getAlleles();
    const auto n = static_cast<long long>(alleles.size());
    if (n == 0) {
        return 0.0f;
    }
    if (mode == 1) {
        if (index >= 1 && index < n) {
            return alleles[static_cast<std::size_t>(n - index)];
        }
        return alleles.front();
    }
    const long long position = std::clamp(index, 0LL, n - 1);
    return alleles[static_cast<std::size_t>(position)];
}

// Returns the first allele at which the running sum reaches u. For example, with frequencies {0.2,
// 0.5, 0.3} and u = 0.6, the sum reaches 0.7 at the second allele. If u exceeds the total, the
// last allele is returned.
float GeneticSpectrumVector::pickByCumulative(float u) const {
    const std::span<const float> alleles = getAlleles();
    const std::span<const float> frequencies = getFrequencies();
    if (alleles.empty()) {
        return 0.0f;
    }
    float running = 0.0f;
    for (std::size_t i = 0; i < alleles.size(); ++i) {
        running += frequencies[i];
        if (running >= u) {
            return alleles[i];
        }
    }
    return alleles.back();
}

}  // namespace microcosm
