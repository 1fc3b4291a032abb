// One cell of the box: its community, its substrate pool, the volumes its populations occupy
// per substrate, and its boundary flow and inflow.
#ifndef MICROCOSM_DYNAMICS_LATTICE_CELL_H
#define MICROCOSM_DYNAMICS_LATTICE_CELL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/cell_index.h"
#include "metabolism/substrates_set.h"

namespace microcosm {

class CellCommunity;

struct LatticeCell {
    // Takes the community over.
    LatticeCell(std::unique_ptr<CellCommunity> community, const SubstratesSet& substrates,
                std::array<float, 3> flow, std::vector<float> inflow, float volume);
    ~LatticeCell();
    LatticeCell(const LatticeCell&) = delete;
    LatticeCell& operator=(const LatticeCell&) = delete;

    std::unique_ptr<CellCommunity> community;
    SubstratesSet substrates;
    std::vector<float> ssWork;
    std::vector<float> nsWork;
    std::array<float, 3> flow;
    std::vector<float> inflow;
    float volume;
};

}  // namespace microcosm

#endif
