#include "driver/ec_processor.h"

namespace microcosm {

void ECProcessor3D::buildLattice() {}

int ECProcessor3D::findCellPopulation(std::size_t, std::size_t, std::size_t, int) const {
    return -1;
}

int ECProcessor3D::findDeclaredPopulation(std::size_t, std::size_t, std::size_t, int) const {
    return -1;
}

bool ECProcessor3D::parseCell(const std::string&, CellIndex&) const { return false; }

}  // namespace microcosm
