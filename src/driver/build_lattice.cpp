// Turning the declarations into the lattice, and the lookups between declared and cell
// populations.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "driver/ec_processor.h"
#include "script/text.h"

namespace microcosm {

namespace {

// Empties the file, or creates it empty; a failure is only reported on the standard error, and the
// build goes on without it.
void truncateFile(const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        std::cerr << "buildLattice: can't create \"" << path << "\"" << std::endl;
    }
}

// A user_defined coordinate matches "*" or the 1-based number of the index.
bool coordinateMatches(const std::string& text, std::size_t index) {
    // "*" matches every index on its axis.
    if (text == "*") {
        return true;
    }
    // The text must be a whole number of 1 or more: "3" matches index 2, while "0", negative
    // numbers and other text match no index.
    const std::optional<long long> number = strictInteger(text);
    return number && *number >= 1 && static_cast<std::size_t>(*number - 1) == index;
}

// A record applies to a cell only when all three coordinates match, so x "*", y "2", z "*" covers
// every cell whose y index is 1.
bool recordMatches(const CellValueRecord& record, std::size_t x, std::size_t y, std::size_t z) {
    return coordinateMatches(record.x, x) && coordinateMatches(record.y, y) &&
           coordinateMatches(record.z, z);
}

// Every record is scanned, so when several carry the same index the last one wins; null when none
// does.
const GradientRecord* gradientFor(const std::vector<GradientRecord>& gradients, std::size_t index) {
    const GradientRecord* found = nullptr;
    for (const GradientRecord& record : gradients) {
        if (record.index == index) {
            found = &record;
        }
    }
    return found;
}

// What one substance's distribution needs to set its value in a cell.
struct Distribution {
    // Null when no distribution text was declared for this entry; the cell then keeps the value it
    // starts from.
    const std::string* text = nullptr;
    const std::vector<CellValueRecord>* records = nullptr;
    const GradientRecord* gradient = nullptr;
    // Picks the record's populationValue instead of its value.
    bool population = false;
};

// `copied` is the value the cell starts from; `base` the declared value a gradient scales.
double distributedValue(const Distribution& distribution, double copied, double homogeneous,
                        double base, std::size_t x, std::size_t y, std::size_t z) {
    if (distribution.text == nullptr) {
        return copied;
    }
    const std::string& text = *distribution.text;
    // HOMOGENEOUS gives whatever the caller passes as homogeneous: the cell's own concentration
    // for substrates, the declared size divided by the number of cells for populations.
    if (text == "HOMOGENEOUS") {
        return homogeneous;
    }
    // The prefix test ignores case, so "Gradient" and "grad" both select this branch.
    if (startsWithNoCase(text, "GRAD")) {
        // Without coefficients the substance is as declared: the same in every cell.
        if (distribution.gradient == nullptr) {
            return base;
        }
        const GradientRecord& g = *distribution.gradient;
        // Linear in the 0-based indices: base 10 with gx 0.5 gives 10 at x 0 and 10 * (1 + 0.5 *
        // 2) = 20 at x 2. Negative coefficients can drive this below zero, which nonNegative then
        // catches.
        return base * (1.0 + g.gx * static_cast<double>(x) + g.gy * static_cast<double>(y) +
                       g.gz * static_cast<double>(z));
    }
    // Matching records are applied in order, so a later record overrides an earlier one for the
    // same cell; cells that no record matches keep the copied value.
    if (startsWithNoCase(text, "user_defined") && distribution.records != nullptr) {
        double value = copied;
        for (const CellValueRecord& record : *distribution.records) {
            if (recordMatches(record, x, y, z)) {
                value = distribution.population ? record.populationValue : record.value;
            }
        }
        return value;
    }
    // Any other text, or user_defined without a record list, leaves the copied value.
    return copied;
}

// A value that a gradient drives below zero is no amount at all; it is reported once per
// substance and kept at zero.
double nonNegative(double value, const std::string& what, bool& reported) {
    // `reported` is the substance's own flag, carried across cells by the caller, so each
    // substance warns at most once per build.
    if (value >= 0.0) {
        return value;
    }
    if (!reported) {
        std::cerr << "Warning! The distribution of " << what
                  << " gives a negative value in some cells; those cells get 0" << std::endl;
        reported = true;
    }
    return 0.0;
}

// A zero or negative extent is replaced by 1, so every axis holds at least one cell.
std::size_t checkedExtent(int value, const char* axis) {
    if (value >= 1) {
        return static_cast<std::size_t>(value);
    }
    std::cerr << "buildLattice: lattice size " << axis << " = " << value
              << " is not positive; 1 is used" << std::endl;
    return 1;
}

// An index past the end of the list counts as no distribution declared.
const std::string* entryOrNull(const std::vector<std::string>& texts, std::size_t index) {
    return index < texts.size() ? &texts[index] : nullptr;
}

const std::vector<CellValueRecord>* entryOrNull(
    const std::vector<std::vector<CellValueRecord>>& lists, std::size_t index) {
    return index < lists.size() ? &lists[index] : nullptr;
}

// The identity a population's genome carries; reading it changes nothing, but the population
// offers the genome only through a non-const reference.
const GenomeId& identityOf(const PolymorphPopulation& population) {
    // Safe because only a const reference to the identity is handed back and nothing is changed
    // through it.
    return const_cast<PolymorphPopulation&>(population).getGenomeRef().idRef();
}

// Holds what the whole build shares: the extents, the records parsed once, and one warning flag
// per substrate or population so that a warning is not repeated for every cell.
struct BuildContext {
    std::size_t sx = 1;
    std::size_t sy = 1;
    std::size_t sz = 1;
    std::vector<std::vector<CellValueRecord>> nsRecords;
    std::vector<std::vector<CellValueRecord>> ssRecords;
    std::vector<std::vector<CellValueRecord>> populationRecords;
    std::vector<bool> nsReported;
    std::vector<bool> ssReported;
    std::vector<bool> populationReported;
};

void distributeSubstrates(const ECProcessor3D& processor, BuildContext& context,
                          SubstratesSet& substrates, std::size_t x, std::size_t y, std::size_t z) {
    // Applies one family of substrates to this cell; the copied and homogeneous values are both
    // the cell's own concentration, so HOMOGENEOUS leaves it unchanged.
    const auto distribute = [&](std::vector<float>& values, const std::vector<float>& declared,
                                const std::vector<std::string>& texts,
                                const std::vector<std::vector<CellValueRecord>>& records,
                                const std::vector<GradientRecord>& gradients,
                                const std::vector<std::string>& names,
                                std::vector<bool>& reported) {
        // Resizing keeps the flags already set by earlier cells and only adds false ones.
        reported.resize(values.size(), false);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A gradient scales the declared concentration when one exists for this index;
            // otherwise it scales the cell's current value.
            const double base = i < declared.size() ? declared[i] : values[i];
            const Distribution distribution{entryOrNull(texts, i), entryOrNull(records, i),
                                            gradientFor(gradients, i), false};
            const double value =
                distributedValue(distribution, values[i], values[i], base, x, y, z);
            // Without a name, the substrate is called by its 1-based number.
            const std::string name = i < names.size() ? names[i] : std::to_string(i + 1);
            // The flag goes through a plain bool because an element of std::vector<bool> cannot
            // bind to a bool&.
            bool flag = reported[i];
            values[i] = static_cast<float>(nonNegative(value, "substrate " + name, flag));
            reported[i] = flag;
        }
    };
    distribute(substrates.nsConcentrationsRef(), processor.nsConcentrations,
               processor.nsDistributions, context.nsRecords, processor.nsGradients,
               substrates.getNsNames(), context.nsReported);
    distribute(substrates.ssConcentrationsRef(), processor.ssConcentrations,
               processor.ssDistributions, context.ssRecords, processor.ssGradients,
               substrates.getSsNames(), context.ssReported);
}

void distributePopulations(const ECProcessor3D& processor, BuildContext& context,
                           CellCommunity& community, std::size_t x, std::size_t y, std::size_t z) {
    // The community was just copied from the declared one, so getSize() is still the declared
    // size.
    const double cells = static_cast<double>(context.sx * context.sy * context.sz);
    context.populationReported.resize(community.count(), false);
    for (std::size_t j = 0; j < community.count(); ++j) {
        PolymorphPopulation& population = community.at(j);
        const double declared = population.getSize();
        const Distribution distribution{entryOrNull(processor.populationDistributions, j),
                                        entryOrNull(context.populationRecords, j),
                                        gradientFor(processor.populationGradients, j), true};
        // HOMOGENEOUS spreads the declared size evenly: 1000 over a 2 x 2 x 5 lattice gives 50 per
        // cell. GRAD, by contrast, scales the full declared size in each cell.
        const double value =
            distributedValue(distribution, declared, declared / cells, declared, x, y, z);
        bool flag = context.populationReported[j];
        population.setSize(nonNegative(value, "population " + std::to_string(j + 1), flag));
        context.populationReported[j] = flag;
    }
}

}  // namespace

namespace {

void truncateCellFiles(std::size_t x, std::size_t y, std::size_t z, std::size_t populations) {
    const std::string prefix = ECHistory3D::cellFilePrefix(x, y, z);
    truncateFile(prefix + "_dump.substr.txt");
    truncateFile(prefix + "_popSize.txt");
    for (std::size_t n = 1; n <= populations; ++n) {
        truncateFile(prefix + "_spectra.pop" + std::to_string(n) + ".txt");
    }
}

void recordInitialState(ECProcessor3D& processor, std::size_t x, std::size_t y, std::size_t z) {
    // Dereferences the cell directly, so it must already be set.
    LatticeCell& cell = *processor.lattice->cell(x, y, z);
    CellHistory& record = processor.history->cellRecord(x, y, z);
    // The first snapshot of each series is the state before any step runs.
    record.populationSnapshots.push_back(cell.community->sizeList());
    record.nsSnapshots.push_back(cell.substrates.getNsConcentrations());
    record.ssSnapshots.push_back(cell.substrates.getSsConcentrations());
    const std::vector<PolymorphPopulation*> list = cell.community->populationList();
    processor.history->recordInitialBiography(x, y, z, list);
    processor.history->recordInitialGenomes(x, y, z, list);
}

void buildCell(ECProcessor3D& processor, BuildContext& context, std::size_t x, std::size_t y,
               std::size_t z) {
    // Each cell starts from its own copy of the declared substrates and community, so distributing
    // one cell never changes another.
    SubstratesSet substrates = processor.declaredSubstrates;
    auto community = std::make_unique<CellCommunity>(processor.declaredCommunity);
    distributeSubstrates(processor, context, substrates, x, y, z);
    distributePopulations(processor, context, *community, x, y, z);

    std::array<float, 3> flow{0.0f, 0.0f, 0.0f};
    std::vector<float> inflow(processor.inflowConcentrations.size(), 0.0f);
    // Only boundary cells get flow and inflow; interior cells keep zero flow and zero inflow of
    // the same length.
    if (processor.lattice->isBoundary(x, y, z)) {
        const float sum = processor.flowX + processor.flowY + processor.flowZ;
        // A total above 1 is scaled down to 1: 0.6, 0.6 and 0.3 sum to 1.5 and become 0.4, 0.4 and
        // 0.2. Totals of 1 or less are kept as they are.
        const float scale = sum > 1.0f ? sum : 1.0f;
        flow = {processor.flowX / scale, processor.flowY / scale, processor.flowZ / scale};
        inflow = processor.inflowConcentrations;
    }
    // Read before the community is moved into the cell.
    const std::size_t populations = community->count();
    // The lattice's volume is split equally among its cells.
    const float cellVolume =
        processor.volume / static_cast<float>(context.sx * context.sy * context.sz);
    processor.lattice->setCell(x, y, z,
                               std::make_unique<LatticeCell>(std::move(community), substrates, flow,
                                                             std::move(inflow), cellVolume));
    // Must follow setCell, since recordInitialState reads the cell back from the lattice.
    truncateCellFiles(x, y, z, populations);
    recordInitialState(processor, x, y, z);
}

}  // namespace

// The lattice and history are built before the declarations are parsed, and cells are visited with
// z innermost, so everything written per cell follows that order.
void ECProcessor3D::buildLattice() {
    truncateFile("dump.substr.txt");
    truncateFile("popSize.txt");
    BuildContext context;
    context.sx = checkedExtent(latticeSize[0], "x");
    context.sy = checkedExtent(latticeSize[1], "y");
    context.sz = checkedExtent(latticeSize[2], "z");
    try {
        lattice = std::make_unique<Lattice3D>(context.sx, context.sy, context.sz, dimension);
        history = std::make_unique<ECHistory3D>(context.sx, context.sy, context.sz, this);
        context.nsRecords = parseCellValues('N');
        context.ssRecords = parseCellValues('S');
        context.populationRecords = parseCellValues('P');
        parseGradients();
        // The range of cells the commands act on is the whole lattice.
        cellRangeBegin = {0, 0, 0};
        cellRangeEnd = {context.sx, context.sy, context.sz};
        for (std::size_t x = 0; x < context.sx; ++x) {
            for (std::size_t y = 0; y < context.sy; ++y) {
                for (std::size_t z = 0; z < context.sz; ++z) {
                    buildCell(*this, context, x, y, z);
                }
            }
        }
        // The headers name every cell, so they are written once, after the last cell.
        history->printForEachSubstrateAndPopulationStatistics();
    } catch (const std::exception& error) {
        // A half-built lattice would hand null cells to every later command.
        std::cerr << "buildLattice: the lattice could not be built (" << error.what()
                  << "); the commands have no lattice to work on" << std::endl;
        // Both are dropped and the range emptied, so any loop over the cell range visits nothing.
        lattice.reset();
        history.reset();
        cellRangeEnd = {0, 0, 0};
    }
}

// Maps a declared population to its position in one cell's community by comparing genome
// identities, and returns the first match. Gives -1 when there is no lattice or cell, the index is
// out of range, or no population in the cell carries that identity.
int ECProcessor3D::findCellPopulation(std::size_t x, std::size_t y, std::size_t z,
                                      int declaredIndex) const {
    if (!lattice) {
        return -1;
    }
    const LatticeCell* cell = lattice->cell(x, y, z);
    if (cell == nullptr || declaredIndex < 0 ||
        static_cast<std::size_t>(declaredIndex) >= declaredCommunity.count()) {
        return -1;
    }
    const GenomeId& id = identityOf(declaredCommunity.at(static_cast<std::size_t>(declaredIndex)));
    const CellCommunity& community = *cell->community;
    for (std::size_t j = 0; j < community.count(); ++j) {
        if (identityOf(community.at(j)) == id) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

// The reverse of findCellPopulation: from a population's position in a cell back to its declared
// index, with -1 in the same cases.
int ECProcessor3D::findDeclaredPopulation(std::size_t x, std::size_t y, std::size_t z,
                                          int cellIndex) const {
    if (!lattice) {
        return -1;
    }
    const LatticeCell* cell = lattice->cell(x, y, z);
    if (cell == nullptr || cellIndex < 0 ||
        static_cast<std::size_t>(cellIndex) >= cell->community->count()) {
        return -1;
    }
    const GenomeId& id = identityOf(cell->community->at(static_cast<std::size_t>(cellIndex)));
    for (std::size_t j = 0; j < declaredCommunity.count(); ++j) {
        if (identityOf(declaredCommunity.at(j)) == id) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

bool ECProcessor3D::parseCell(const std::string& text, CellIndex& cell) const {
    std::vector<std::string> pieces;
    // With a comma the parentheses are dropped and the text is split; a bare number is accepted
    // only on a one-dimensional lattice.
    if (containsChar(text, ',')) {
        pieces = splitAny(withoutChars(text, "()"), ",");
    } else if (dimension == 1) {
        pieces.push_back(withoutChars(text, "()"));
    }
    // The number of pieces must equal the lattice's dimension, which must itself be 1, 2 or 3.
    if (pieces.size() != static_cast<std::size_t>(dimension) || dimension < 1 || dimension > 3) {
        std::cerr << "Wrong dimension of cell!" << std::endl;
        return false;
    }
    // Axes that the text does not give keep the cell's previous values: in one dimension "(4)"
    // sets x to 3 and leaves y and z as they were.
    std::array<std::uint64_t, 3> indices{cell.x, cell.y, cell.z};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string piece = trimmed(pieces[k]);
        const std::optional<long long> number = strictInteger(piece);
        if (!number || *number < 1) {
            std::cerr << "Wrong cell coordinate \"" << piece << "\" in the cell \"" << text
                      << "\": a number from 1 is expected (nothing is done)" << std::endl;
            return false;
        }
        indices[k] = static_cast<std::uint64_t>(*number - 1);
    }
    // `cell` is written only after every piece has passed, so a rejected text leaves it untouched.
    cell = {indices[0], indices[1], indices[2]};
    return true;
}

}  // namespace microcosm
