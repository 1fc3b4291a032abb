#include "history/ec_history.h"

#include "dynamics/cell_community.h"

namespace microcosm {

ECHistory3D::ECHistory3D(std::size_t sizeX_, std::size_t sizeY_, std::size_t sizeZ_)
    : sizeX(sizeX_), sizeY(sizeY_), sizeZ(sizeZ_) {
    const std::size_t n = sizeX * sizeY * sizeZ;
    for (std::size_t i = 0; i < n; ++i) {
        cellRecords.push_back(std::make_unique<CellHistory>());
    }
    biographies.resize(n);
    initialGenomes.resize(n);
}

ECHistory3D::~ECHistory3D() = default;

std::size_t ECHistory3D::flat(std::size_t x, std::size_t y, std::size_t z) const {
    return (x * sizeY + y) * sizeZ + z;
}

void ECHistory3D::recordEvent(const std::string&, std::uint32_t) {}
void ECHistory3D::swapToDisk() {}
void ECHistory3D::recordCell(std::size_t, std::size_t, std::size_t, const CellCommunity&) {}
void ECHistory3D::recordInitialBiography(std::size_t, std::size_t, std::size_t,
                                         const std::vector<PolymorphPopulation*>&) {}
void ECHistory3D::recordInitialGenomes(std::size_t, std::size_t, std::size_t,
                                       const std::vector<PolymorphPopulation*>&) {}
void ECHistory3D::printForEachSubstrateAndPopulationStatistics() {}

CellHistory& ECHistory3D::cellRecord(std::size_t x, std::size_t y, std::size_t z) {
    return *cellRecords[flat(x, y, z)];
}

}  // namespace microcosm
