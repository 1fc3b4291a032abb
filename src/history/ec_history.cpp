#include "history/ec_history.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "genetics/polymorph_population.h"

namespace microcosm {

namespace {

void createFolder(const std::string& path, Diagnostics& log) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        report(log) << "ECHistory3D: can't create the folder \"" << path
                    << "\": " << error.message() << std::endl;
    }
}

void truncateFile(const std::string& path, Diagnostics& log) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        report(log) << "buildLattice: can't create \"" << path << "\"" << std::endl;
    }
}

void reportUnwritable(const std::string& path, Diagnostics& log) {
    report(log) << "ECHistory3D: can't write \"" << path << "\"; its data of this write-out is lost"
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

std::string populationLabel(const Simulation& simulation, std::size_t index, Diagnostics& log) {
    if (index < simulation.populationNames().size()) {
        return simulation.populationNames()[index];
    }
    const std::string number = std::to_string(index + 1);
    switch (simulation.declaredCommunity().at(index).getKind()) {
        case kPolymorph:
            return "Pop" + number;
        case kInfected:
            return "Inf" + number;
        case kPhage:
            return "Phage" + number;
        default:
            break;
    }
    report(log) << "Bad population type in printForEachSubstrateAndPopulationStatistics()\n";
    return number;
}

}  // namespace

ECHistory3D::ECHistory3D(const Simulation& simulation, Diagnostics& log)
    : sizeX_(simulation.hasLattice() ? simulation.lattice().getSizeX() : 0),
      sizeY_(simulation.hasLattice() ? simulation.lattice().getSizeY() : 0),
      sizeZ_(simulation.hasLattice() ? simulation.lattice().getSizeZ() : 0),
      log_(&log) {
    truncateFile("dump.substr.txt", *log_);
    truncateFile("popSize.txt", *log_);
    if (!simulation.hasLattice()) {
        return;
    }
    rows_.resize(sizeX_ * sizeY_ * sizeZ_);
    emptyResultFiles(simulation);
    record(simulation);
    // The headers name every cell, so they are written once the lattice is complete.
    writeBiographyHeaders(simulation);
}

void ECHistory3D::emptyResultFiles(const Simulation& simulation) {
    createFolder("statistics/snapshots", *log_);
    createFolder("statistics/biography", *log_);
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z) {
                const std::string prefix = cellFilePrefix(x, y, z);
                truncateFile(prefix + "_dump.substr.txt", *log_);
                truncateFile(prefix + "_popSize.txt", *log_);
                const std::size_t populations =
                    simulation.lattice().cell(x, y, z)->community->count();
                for (std::size_t n = 1; n <= populations; ++n) {
                    truncateFile(prefix + "_spectra.pop" + std::to_string(n) + ".txt", *log_);
                }
            }
        }
    }
}

std::size_t ECHistory3D::flat(std::size_t x, std::size_t y, std::size_t z) const {
    return (x * sizeY_ + y) * sizeZ_ + z;
}

std::string ECHistory3D::cellFilePrefix(std::size_t x, std::size_t y, std::size_t z) {
    return "statistics/" + std::to_string(x + 1) + "." + std::to_string(y + 1) + "." +
           std::to_string(z + 1);
}

void ECHistory3D::record(const Simulation& simulation) {
    if (!simulation.hasLattice()) {
        return;
    }
    const Lattice3D& lattice = simulation.lattice();
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z) {
                rows_[flat(x, y, z)].push_back(lattice.cell(x, y, z)->community->sizeList());
            }
        }
    }
}

void ECHistory3D::writeOut(Simulation& simulation) {
    std::cout << "Iter #" << simulation.iteration() << " swapping history to disk" << std::endl;
    writeEvents(simulation);
    writePopulationSizes(simulation);
    simulation.clearEvents();
    for (std::vector<std::vector<double>>& cellRows : rows_) {
        cellRows.clear();
    }
}

void ECHistory3D::writeEvents(const Simulation& simulation) {
    std::ofstream out("events.txt", std::ios::trunc);
    for (const std::string& line : simulation.pendingEvents()) {
        out << line << "\n";
    }
    out.close();
    if (!out) {
        reportUnwritable("events.txt", *log_);
    }
}

void ECHistory3D::writePopulationSizes(const Simulation& simulation) {
    if (rows_.empty()) {
        return;
    }
    createFolder("statistics", *log_);
    const std::size_t columns = simulation.declaredCommunity().count();
    std::vector<std::vector<double>> totals(rows_[0].size(), std::vector<double>(columns, 0.0));
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z) {
                writeCellSizes(simulation, CellIndex{x, y, z}, columns, totals);
            }
        }
    }
    std::ofstream out("popSize.txt", std::ios::app);
    for (const std::vector<double>& row : totals) {
        writeRow(out, row);
    }
    out.close();
    if (!out) {
        reportUnwritable("popSize.txt", *log_);
    }
}

void ECHistory3D::writeCellSizes(const Simulation& simulation, const CellIndex& at,
                                 std::size_t columns, std::vector<std::vector<double>>& totals) {
    const std::string path = cellFilePrefix(at.x, at.y, at.z) + "_popSize.txt";
    const std::vector<std::vector<double>>& snapshots = rows_[flat(at.x, at.y, at.z)];
    const std::vector<int> declared = declaredColumns(simulation, at);
    std::ofstream out(path, std::ios::app);
    std::vector<double> row(columns);
    for (std::size_t k = 0; k < snapshots.size(); ++k) {
        std::fill(row.begin(), row.end(), 0.0);
        for (std::size_t j = 0; j < snapshots[k].size(); ++j) {
            const int column = j < declared.size() ? declared[j] : -1;
            if (column >= 0 && static_cast<std::size_t>(column) < columns) {
                row[static_cast<std::size_t>(column)] = snapshots[k][j];
            } else if (snapshots[k][j] != 0.0) {
                reportUndeclared(simulation, at, j);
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
        reportUnwritable(path, *log_);
    }
}

std::vector<int> ECHistory3D::declaredColumns(const Simulation& simulation,
                                              const CellIndex& at) const {
    std::vector<int> columns;
    const std::size_t count = simulation.lattice().cell(at.x, at.y, at.z)->community->count();
    columns.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        columns.push_back(simulation.findDeclaredPopulation(at, static_cast<int>(j)));
    }
    return columns;
}

// A population without a declared counterpart has no column; its size is left out of the rows
// and the log names its genotype once, so the loss is never silent.
void ECHistory3D::reportUndeclared(const Simulation& simulation, const CellIndex& at,
                                   std::size_t position) {
    const LatticeCell* cell = simulation.lattice().cell(at.x, at.y, at.z);
    if (cell == nullptr || position >= cell->community->count()) {
        return;
    }
    const GenomeId& id = cell->community->at(position).getGenomeRef().idRef();
    if (!reportedUndeclared_.insert(id).second) {
        return;
    }
    std::ostringstream genotype;
    PopulationGenome::writeId(genotype, id);
    report(*log_) << "ECHistory3D::swapToDisk: population " << position + 1 << " of cell ("
                  << at.x + 1 << ", " << at.y + 1 << ", " << at.z + 1
                  << ") has no declared counterpart; the sizes of its genotype " << genotype.str()
                  << " are left out of the population-size files" << std::endl;
}

void ECHistory3D::writeBiographyHeaders(const Simulation& simulation) {
    createFolder("statistics/biography", *log_);
    for (const std::string& name : simulation.declaredSubstrates().getNsNames()) {
        writeBiographyHeader(name);
    }
    for (const std::string& name : simulation.declaredSubstrates().getSsNames()) {
        writeBiographyHeader(name);
    }
    for (std::size_t i = 0; i < simulation.declaredCommunity().count(); ++i) {
        writeBiographyHeader(populationLabel(simulation, i, *log_));
    }
}

void ECHistory3D::writeBiographyHeader(const std::string& label) {
    const std::string path = "statistics/biography/" + biographyFileName(label) + ".txt";
    std::ofstream out(path, std::ios::trunc);
    out << label << "\t";
    for (std::size_t x = 0; x < sizeX_; ++x) {
        for (std::size_t y = 0; y < sizeY_; ++y) {
            for (std::size_t z = 0; z < sizeZ_; ++z) {
                out << "(" << x + 1 << ", " << y + 1 << ", " << z + 1 << ")\t";
            }
        }
    }
    out << "\n";
    out.close();
    if (!out) {
        reportUnwritable(path, *log_);
    }
}

}  // namespace microcosm
