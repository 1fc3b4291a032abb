#include "history/ec_history.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "driver/ec_processor.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "genetics/polymorph_population.h"

namespace microcosm {

namespace {

void createFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        std::cerr << "ECHistory3D: can't create the folder \"" << path << "\": " << error.message()
                  << std::endl;
    }
}

void reportUnwritable(const std::string& path) {
    std::cerr << "ECHistory3D: can't write \"" << path << "\"; its data of this write-out is lost"
              << std::endl;
}

void writeRow(std::ostream& out, const std::vector<double>& row) {
    for (double value : row) {
        out << value << "\t";
    }
    out << "\n";
}

// Labels come from script names; a path separator in one must not place the file outside the
// biography folder (a name like "../../x" would otherwise write anywhere).
std::string biographyFileName(const std::string& label) {
    std::string name = label;
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0') {
            c = '_';
        }
    }
    return name;
}

std::string populationLabel(const ECProcessor3D& processor, std::size_t index) {
    if (index < processor.populationNames.size()) {
        return processor.populationNames[index];
    }
    const std::string number = std::to_string(index + 1);
    switch (processor.declaredCommunity.at(index).getKind()) {
        case kPolymorph:
            return "Pop" + number;
        case kInfected:
            return "Inf" + number;
        case kPhage:
            return "Phage" + number;
        default:
            break;
    }
    std::cerr << "Bad population type in printForEachSubstrateAndPopulationStatistics()\n";
    return number;
}

}  // namespace

ECHistory3D::ECHistory3D(std::size_t sizeX_, std::size_t sizeY_, std::size_t sizeZ_,
                         ECProcessor3D* processor_)
    : sizeX(sizeX_), sizeY(sizeY_), sizeZ(sizeZ_), runProcessor(processor_) {
    const std::size_t count = sizeX * sizeY * sizeZ;
    cellRecords.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        cellRecords.push_back(std::make_unique<CellHistory>());
    }
    biographies.resize(count);
    initialGenomes.resize(count);
    createFolder("statistics/snapshots");
    createFolder("statistics/biography");
}

ECHistory3D::~ECHistory3D() = default;

ECProcessor3D& ECHistory3D::owner() const {
    return runProcessor != nullptr ? *runProcessor : *processorInstance();
}

std::size_t ECHistory3D::flat(std::size_t x, std::size_t y, std::size_t z) const {
    if (x >= sizeX || y >= sizeY || z >= sizeZ) {
        throw LatticeRangeError();
    }
    return (x * sizeY + y) * sizeZ + z;
}

std::string ECHistory3D::cellFilePrefix(std::size_t x, std::size_t y, std::size_t z) {
    return "statistics/" + std::to_string(x + 1) + "." + std::to_string(y + 1) + "." +
           std::to_string(z + 1);
}

CellHistory& ECHistory3D::cellRecord(std::size_t x, std::size_t y, std::size_t z) {
    return *cellRecords[flat(x, y, z)];
}

void ECHistory3D::recordEvent(const std::string& message, std::uint32_t iteration) {
    std::string line = "Iter " + std::to_string(iteration) + ":\t" + message;
    std::cerr << line << std::endl;
    events.push_back(std::move(line));
}

void ECHistory3D::swapToDisk() {
    std::cout << "Iter #" << owner().iteration << " swapping history to disk" << std::endl;
    writeEvents();
    writePopulationSizes();
    events.clear();
    clearMemory();
}

void ECHistory3D::writeEvents() {
    std::ofstream out("events.txt", std::ios::trunc);
    for (const std::string& line : events) {
        out << line << "\n";
    }
    out.close();
    if (!out) {
        reportUnwritable("events.txt");
    }
}

void ECHistory3D::writePopulationSizes() {
    if (cellRecords.empty()) {
        return;
    }
    createFolder("statistics");
    const std::size_t columns = owner().declaredCommunity.count();
    std::vector<std::vector<double>> totals(cellRecords[0]->populationSnapshots.size(),
                                            std::vector<double>(columns, 0.0));
    for (std::size_t x = 0; x < sizeX; ++x) {
        for (std::size_t y = 0; y < sizeY; ++y) {
            for (std::size_t z = 0; z < sizeZ; ++z) {
                writeCellSizes(x, y, z, columns, totals);
            }
        }
    }
    std::ofstream out("popSize.txt", std::ios::app);
    for (const std::vector<double>& row : totals) {
        writeRow(out, row);
    }
    out.close();
    if (!out) {
        reportUnwritable("popSize.txt");
    }
}

void ECHistory3D::writeCellSizes(std::size_t x, std::size_t y, std::size_t z, std::size_t columns,
                                 std::vector<std::vector<double>>& totals) {
    const std::string path = cellFilePrefix(x, y, z) + "_popSize.txt";
    const std::vector<std::vector<double>>& snapshots = cellRecord(x, y, z).populationSnapshots;
    const std::vector<int> declared = declaredColumns(x, y, z);
    std::ofstream out(path, std::ios::app);
    std::vector<double> row(columns);
    for (std::size_t k = 0; k < snapshots.size(); ++k) {
        std::fill(row.begin(), row.end(), 0.0);
        for (std::size_t j = 0; j < snapshots[k].size(); ++j) {
            const int column = j < declared.size() ? declared[j] : -1;
            if (column >= 0 && static_cast<std::size_t>(column) < columns) {
                row[static_cast<std::size_t>(column)] = snapshots[k][j];
            } else if (snapshots[k][j] != 0.0) {
                reportUndeclared(x, y, z, j);
            }
        }
        if (k >= totals.size()) {
            totals.resize(k + 1, std::vector<double>(columns, 0.0));
        }
        for (std::size_t c = 0; c < columns; ++c) {
            totals[k][c] += row[c];
        }
        writeRow(out, row);
    }
    out.close();
    if (!out) {
        reportUnwritable(path);
    }
}

std::vector<int> ECHistory3D::declaredColumns(std::size_t x, std::size_t y, std::size_t z) {
    ECProcessor3D& processor = owner();
    std::vector<int> columns;
    if (!processor.lattice) {
        return columns;
    }
    try {
        const LatticeCell* cell = processor.lattice->cell(x, y, z);
        const std::size_t count = cell != nullptr ? cell->community->count() : 0;
        columns.reserve(count);
        for (std::size_t j = 0; j < count; ++j) {
            columns.push_back(processor.findDeclaredPopulation(x, y, z, static_cast<int>(j)));
        }
    } catch (const LatticeRangeError& error) {
        // A history larger than the lattice: the cell has no populations to look up.
        std::cerr << "ECHistory3D::swapToDisk: cell (" << x + 1 << ", " << y + 1 << ", " << z + 1
                  << "): " << error.what() << std::endl;
        columns.clear();
    }
    return columns;
}

// A population without a declared counterpart has no column; its size is left out of the rows
// and the log names its genotype once, so the loss is never silent.
void ECHistory3D::reportUndeclared(std::size_t x, std::size_t y, std::size_t z,
                                   std::size_t position) {
    ECProcessor3D& processor = owner();
    if (!processor.lattice) {
        return;
    }
    if (x >= processor.lattice->getSizeX() || y >= processor.lattice->getSizeY() ||
        z >= processor.lattice->getSizeZ()) {
        return;
    }
    LatticeCell* cell = processor.lattice->cell(x, y, z);
    if (cell == nullptr || position >= cell->community->count()) {
        return;
    }
    const GenomeId& id = cell->community->at(position).getGenomeRef().idRef();
    if (!reportedUndeclared.insert(id).second) {
        return;
    }
    std::ostringstream genotype;
    PopulationGenome::writeId(genotype, id);
    std::cerr << "ECHistory3D::swapToDisk: population " << position + 1 << " of cell (" << x + 1
              << ", " << y + 1 << ", " << z + 1
              << ") has no declared counterpart; the sizes of its genotype " << genotype.str()
              << " are left out of the population-size files" << std::endl;
}

void ECHistory3D::clearMemory() {
    for (const std::unique_ptr<CellHistory>& record : cellRecords) {
        record->populationSnapshots.clear();
        record->nsSnapshots.clear();
        record->ssSnapshots.clear();
    }
    for (std::vector<Biography>& cellBiographies : biographies) {
        for (Biography& biography : cellBiographies) {
            biography.lines.clear();
        }
    }
}

void ECHistory3D::recordCell(std::size_t x, std::size_t y, std::size_t z,
                             const CellCommunity& community) {
    try {
        recordBiographies(x, y, z, community);
    } catch (const LatticeRangeError& error) {
        std::cerr << "ECHistory3D::recordCell: cell (" << x + 1 << ", " << y + 1 << ", " << z + 1
                  << "): " << error.what() << std::endl;
    }
}

void ECHistory3D::recordBiographies(std::size_t x, std::size_t y, std::size_t z,
                                    const CellCommunity& community) {
    ECProcessor3D& processor = owner();
    std::vector<Biography>& cellBiographies = biographies[flat(x, y, z)];
    const std::size_t populations = community.count();
    for (std::size_t q = cellBiographies.size(); q < populations; ++q) {
        Biography biography;
        biography.declaredIndex = processor.findDeclaredPopulation(x, y, z, static_cast<int>(q));
        biography.startIteration = processor.iteration;
        cellBiographies.push_back(std::move(biography));
    }
    for (std::size_t j = 0; j < cellBiographies.size(); ++j) {
        const int p = processor.findCellPopulation(x, y, z, static_cast<int>(j));
        if (p < 0 || static_cast<std::size_t>(p) >= populations) {
            if (!cellBiographies[j].lookupReported) {
                cellBiographies[j].lookupReported = true;
                std::cerr << "ECHistory3D::recordCell: no population for the biography"
                          << "\nind=" << p << "; lp=" << populations
                          << "; stat_size=" << cellBiographies.size() << std::endl;
            }
            continue;
        }
        cellBiographies[j].lines.push_back(
            {processor.iteration, community.at(static_cast<std::size_t>(p)).getSize()});
    }
}

void ECHistory3D::recordInitialBiography(std::size_t x, std::size_t y, std::size_t z,
                                         const std::vector<PolymorphPopulation*>& populations) {
    std::vector<Biography>& cellBiographies = biographies[flat(x, y, z)];
    for (const PolymorphPopulation* population : populations) {
        if (population != nullptr) {
            Biography biography;
            biography.declaredIndex = static_cast<int>(population->getNumber());
            biography.lines.push_back({0, population->getSize()});
            cellBiographies.push_back(std::move(biography));
        }
    }
}

void ECHistory3D::recordInitialGenomes(std::size_t x, std::size_t y, std::size_t z,
                                       const std::vector<PolymorphPopulation*>& populations) {
    std::vector<GeneList>& copies = initialGenomes[flat(x, y, z)];
    for (PolymorphPopulation* population : populations) {
        if (population == nullptr) {
            continue;
        }
        const PopulationGenome& genome = population->getGenomeRef();
        for (std::uint32_t type = kGeneN; type <= kGeneI; ++type) {
            copies.push_back(genome.genes(type));
        }
    }
}

void ECHistory3D::printForEachSubstrateAndPopulationStatistics() {
    createFolder("statistics/biography");
    const ECProcessor3D& processor = owner();
    for (const std::string& name : processor.declaredSubstrates.getNsNames()) {
        writeBiographyHeader(name);
    }
    for (const std::string& name : processor.declaredSubstrates.getSsNames()) {
        writeBiographyHeader(name);
    }
    for (std::size_t i = 0; i < processor.declaredCommunity.count(); ++i) {
        writeBiographyHeader(populationLabel(processor, i));
    }
}

void ECHistory3D::writeBiographyHeader(const std::string& label) {
    const std::string path = "statistics/biography/" + biographyFileName(label) + ".txt";
    std::ofstream out(path, std::ios::trunc);
    out << label << "\t";
    for (std::size_t x = 0; x < sizeX; ++x) {
        for (std::size_t y = 0; y < sizeY; ++y) {
            for (std::size_t z = 0; z < sizeZ; ++z) {
                out << "(" << x + 1 << ", " << y + 1 << ", " << z + 1 << ")\t";
            }
        }
    }
    out << "\n";
    out.close();
    if (!out) {
        reportUnwritable(path);
    }
}

}  // namespace microcosm
