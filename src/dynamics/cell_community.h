// The populations of one cell, indexed by genome identity, with side lists of infected and
// phage populations.
#ifndef MICROCOSM_DYNAMICS_CELL_COMMUNITY_H
#define MICROCOSM_DYNAMICS_CELL_COMMUNITY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "genetics/infected_population.h"
#include "genetics/phage_population.h"
#include "genetics/polymorph_population.h"

namespace microcosm {

class CellCommunity {
  public:
    CellCommunity() = default;
    CellCommunity(const CellCommunity& other);
    CellCommunity& operator=(const CellCommunity& other);
    ~CellCommunity();

    // Takes a population over as it is (a declared population): never merges.
    void adopt(std::unique_ptr<PolymorphPopulation> population);
    // By genome and size (genetic events): 1 when a population was created, 0 when merged.
    int addNewPopulation(const PopulationGenome& genome, double size,
                         const PolymorphPopulation& templatePopulation, std::size_t nsCount,
                         std::size_t ssCount, Diagnostics& log);
    // Typed add (exchange, registration, events): never merges; null for a bad kind.
    PolymorphPopulation* addNewPopulation(double size, const PolymorphPopulation& source,
                                          Diagnostics& log);
    void addPhagePopulation(const GeneList& vGenes, double size, std::size_t nsCount,
                            std::size_t ssCount, Diagnostics& log);
    // The infection of host `host` by phages with genes `vGenes`: a new infected population,
    // or null when the newcomers joined an existing one.
    PolymorphPopulation* infect(const PopulationGenome& hostGenome, double infected,
                                const PolymorphPopulation& host, const GeneList& vGenes,
                                double lostPhages, Diagnostics& log);

    // Sum of the sizes of all populations minus the sizes of the phage populations.
    double total() const;
    std::vector<double> sizeList() const;
    // The sizes of the populations in order into `sizes` (resized to their number; allocates
    // only when it must grow).
    void copySizes(std::vector<double>& sizes) const;
    std::size_t count() const { return populations.size(); }
    void prefetchPopulationList() const { __builtin_prefetch(populations.data()); }
    PolymorphPopulation& at(std::size_t index) { return *populations.at(index); }
    const PolymorphPopulation& at(std::size_t index) const { return *populations.at(index); }
    const std::vector<PhagePolymorphPopulation*>& phageList() const { return phages; }
    const std::vector<InfectedPolymorphPopulation*>& infectedList() const { return infected; }
    const std::map<int, int>& getInfectedIndex() const { return infectedIndex; }
    const std::map<int, int>& getPhageIndex() const { return phageIndex; }
    // Index of the population of that identity (seven compared fields), or -1.
    int findById(const GenomeId& id) const;

    void printCodes(std::ostream& out) const;

    // Changes whenever a population is added or the community is assigned. Nothing else
    // changes the number, identities or gene layouts of its populations (a merge keeps the
    // layout), so equal revisions of one community mean those are unchanged.
    std::uint64_t revision() const { return revision_; }

    // Checkpoints: the indexes as they are (identities keep the key they were added under), the
    // side lists as positions, and a community put back from these parts exactly.
    const std::map<GenomeId, int>& getIdIndex() const { return idIndex; }
    std::vector<std::size_t> infectedPositions() const;
    std::vector<std::size_t> phagePositions() const;
    // Null when a position or a kind does not fit the populations.
    static std::unique_ptr<CellCommunity> restored(
        std::vector<std::unique_ptr<PolymorphPopulation>> populations,
        std::map<GenomeId, int> idIndex, const std::vector<std::size_t>& infectedPositions,
        std::map<int, int> infectedIndex, const std::vector<std::size_t>& phagePositions,
        std::map<int, int> phageIndex);

  private:
    std::size_t append(std::unique_ptr<PolymorphPopulation> population);

    std::vector<std::unique_ptr<PolymorphPopulation>> populations;
    std::map<GenomeId, int> idIndex;
    std::vector<InfectedPolymorphPopulation*> infected;
    std::map<int, int> infectedIndex;
    std::vector<PhagePolymorphPopulation*> phages;
    std::map<int, int> phageIndex;
    std::uint64_t revision_ = 0;
};

}  // namespace microcosm

#endif
