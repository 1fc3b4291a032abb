// One cell of the box: its community, its substrate pool, work lists and boundary inflow.
#ifndef MICROCOSM_DYNAMICS_LATTICE_CELL_H
#define MICROCOSM_DYNAMICS_LATTICE_CELL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metabolism/substrates_set.h"

namespace microcosm {

class CellCommunity;

struct CellIndex {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;
};

struct LatticeCell {
    // Takes the community over and points it and its populations at this cell.
    LatticeCell(std::unique_ptr<CellCommunity> community, const SubstratesSet& substrates,
                std::array<float, 3> flow, std::vector<float> inflow, float volume);
    ~LatticeCell();
    LatticeCell(const LatticeCell&) = delete;
    LatticeCell& operator=(const LatticeCell&) = delete;

    std::unique_ptr<CellCommunity> community;
    SubstratesSet substrates;
    std::vector<float> ssWork;
    std::vector<float> nsWork;
    std::map<std::string, double> extra;  // unused by the community dynamics
    std::array<float, 3> flow;
    std::vector<float> inflow;
    float volume;
};

}  // namespace microcosm

#endif
