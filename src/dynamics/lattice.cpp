#include "dynamics/lattice.h"

#include "dynamics/cell_community.h"
#include "history/ec_history.h"

namespace microcosm {

Lattice3D::Lattice3D(std::size_t sizeX_, std::size_t sizeY_, std::size_t sizeZ_, int dimension_)
    : cells(sizeX_ * sizeY_ * sizeZ_),
      exchange(sizeX_ * sizeY_ * sizeZ_),
      dimension(dimension_),
      neighbourCount(dimension_ == 1 ? 2 : (dimension_ == 2 ? 4 : 6)),
      sizeX(sizeX_),
      sizeY(sizeY_),
      sizeZ(sizeZ_) {}

Lattice3D::~Lattice3D() = default;

std::size_t Lattice3D::flat(std::size_t x, std::size_t y, std::size_t z) const {
    if (x >= sizeX || y >= sizeY || z >= sizeZ) {
        throw LatticeRangeError();
    }
    return (x * sizeY + y) * sizeZ + z;
}

LatticeCell* Lattice3D::cell(std::size_t x, std::size_t y, std::size_t z) const {
    return cells[flat(x, y, z)].get();
}

void Lattice3D::setCell(std::size_t x, std::size_t y, std::size_t z,
                        std::unique_ptr<LatticeCell> value) {
    cells[flat(x, y, z)] = std::move(value);
}

bool Lattice3D::isBoundary(std::size_t x, std::size_t y, std::size_t z) const {
    flat(x, y, z);
    return x == 0 || y == 0 || z == 0 || x == sizeX - 1 || y == sizeY - 1 || z == sizeZ - 1;
}

LatticeCell* Lattice3D::neighbour(int) const { throw LatticeRangeError(); }
ExchangeBuffer* Lattice3D::neighbourBuffer(int) const { throw LatticeRangeError(); }
void Lattice3D::latticeStep(const ExchangeParameters&) {}
void Lattice3D::applyExchange(const ExchangeParameters&, ECHistory3D*) {}

}  // namespace microcosm
