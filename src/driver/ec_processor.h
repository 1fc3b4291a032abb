// The scenario processor: the run's settings, the script, the declarations, the lattice and
// the history.
#ifndef MICROCOSM_DRIVER_EC_PROCESSOR_H
#define MICROCOSM_DRIVER_EC_PROCESSOR_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/random_source.h"
#include "dynamics/cell_community.h"
#include "dynamics/lattice.h"
#include "history/ec_history.h"
#include "metabolism/substrates_set.h"

namespace microcosm {

struct GradientRecord {
    std::uint32_t index = 0;
    double gx = 0.0;
    double gy = 0.0;
    double gz = 0.0;
};

struct CellValueRecord {
    std::string x = "1";
    std::string y = "1";
    std::string z = "1";
    float value = 0.0f;
    double populationValue = 0.0;
};

class ECProcessor3D {
  public:
    ECProcessor3D();
    virtual ~ECProcessor3D();
    ECProcessor3D(const ECProcessor3D&) = delete;
    ECProcessor3D& operator=(const ECProcessor3D&) = delete;

    // Reads the script into lines and runs it. False when the script has no "declare" line
    // (a missing or unreadable file included).
    bool run(const std::string& scriptPath);
    // Runs the stored lines; false when there is no "declare" line.
    virtual bool runScript();
    virtual void buildLattice();
    virtual std::size_t iterate(std::size_t count);
    virtual std::size_t iterateStochastic(std::size_t count);

    void declareLineParser(std::size_t& lineIndex);
    void commandParser(std::size_t& lineIndex);

    // Substrate blocks and distributions.
    void readSubstratesBlock(std::size_t& lineIndex);
    void readSubstanceBlock(std::size_t& lineIndex, char kind, std::vector<std::string>& names);
    std::vector<std::vector<CellValueRecord>> parseCellValues(char kind);
    void parseGradients();
    void parseGradient(const std::string& text, GradientRecord& record);

    // Population blocks.
    void readPopulationBlock(std::size_t& lineIndex);
    void readPhageBlock(std::size_t& lineIndex);

    // Lookups between declared and cell populations (-1 when none).
    int findCellPopulation(std::size_t x, std::size_t y, std::size_t z, int declaredIndex) const;
    int findDeclaredPopulation(std::size_t x, std::size_t y, std::size_t z, int cellIndex) const;
    // False (with "Wrong dimension of cell!") when the text has the wrong number of coordinates.
    bool parseCell(const std::string& text, CellIndex& cell) const;
    void registerNewPopulations(std::vector<PolymorphPopulation*>& created);
    std::size_t statisticsPeriod() const;
    ExchangeParameters exchangeParameters() const;

    RandomSource& random() { return randomSource; }

    // Fields, in the order of the run's data model.
    std::unique_ptr<Lattice3D> lattice;
    std::unique_ptr<ECHistory3D> history;
    float flowX = 0.0f;
    float flowY = 0.0f;
    float flowZ = 0.0f;
    std::array<std::size_t, 3> cellRangeBegin{0, 0, 0};
    std::array<std::size_t, 3> cellRangeEnd{0, 0, 0};
    CellCommunity declaredCommunity;
    SubstratesSet declaredSubstrates;
    int dimension = 3;
    std::array<int, 3> latticeSize{1, 1, 1};
    bool substratesBlockUsed = false;
    std::vector<std::string> populationDistributions;
    std::vector<std::string> nsDistributions;
    std::vector<std::string> ssDistributions;
    std::vector<GradientRecord> populationGradients;
    std::vector<GradientRecord> nsGradients;
    std::vector<GradientRecord> ssGradients;
    std::vector<std::string> populationNames;
    bool substrateNamesGiven = false;
    double diffusionRate = 0.0;
    std::size_t antiviscosity = 1;
    float mutationProbability = 0.0f;
    float hgtProbability = 0.0f;
    float hgtProbabilityNS = 0.0f;
    float hgtProbabilitySS = 0.0f;
    float hgtProbabilitySP = 0.0f;
    float geneLossProbability = 0.0f;
    float geneLossProbabilityNS = 0.0f;
    float geneLossProbabilitySS = 0.0f;
    float geneLossProbabilitySP = 0.0f;
    int iteration = 0;
    std::size_t nsCount = 0;
    std::size_t ssCount = 0;
    float volume = 0.0f;
    std::vector<float> inflowConcentrations;
    std::vector<float> nsConcentrations;
    std::vector<float> ssConcentrations;
    std::vector<std::string> scriptLines;
    unsigned int declaredMask = 0;

  private:
    // Interprets one script line, turning an error escaping from the model into a message.
    template <typename Parse>
    void guarded(std::size_t& lineIndex, Parse parse);
    void writePopulationCodes() const;

    RandomSource randomSource;
};

// The one processor of the process; creates it on first use.
ECProcessor3D* processorInstance();

}  // namespace microcosm

#endif
