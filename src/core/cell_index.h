// The position of a cell in the lattice.
#ifndef MICROCOSM_CORE_CELL_INDEX_H
#define MICROCOSM_CORE_CELL_INDEX_H

#include <cstdint>

namespace microcosm {

// 0-based indices; scripts and messages name cells 1-based.
struct CellIndex {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;
};

}  // namespace microcosm

#endif
