#include "driver/ec_processor.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <iostream>

#include "driver/interrupt.h"
#include "driver/settings.h"
#include "metabolism/increaser.h"
#include "metabolism/synthesis_strategy.h"
#include "script/text.h"

namespace microcosm {

namespace {

ECProcessor3D* currentProcessor = nullptr;

// Redirects std::cerr into a file for the lifetime of the object.
class ErrorStreamRedirect {
  public:
    explicit ErrorStreamRedirect(const char* path) : file_(path, std::ios::trunc) {
        previous_ = std::cerr.rdbuf(file_.rdbuf());
    }
    ~ErrorStreamRedirect() { restore(); }
    ErrorStreamRedirect(const ErrorStreamRedirect&) = delete;
    ErrorStreamRedirect& operator=(const ErrorStreamRedirect&) = delete;

    void restore() {
        if (previous_ != nullptr) {
            std::cerr.flush();
            std::cerr.rdbuf(previous_);
            previous_ = nullptr;
            file_.close();
        }
    }

  private:
    std::ofstream file_;
    std::streambuf* previous_ = nullptr;
};

}  // namespace

ECProcessor3D* processorInstance() {
    // The process-wide processor is created on first use and lives until the process ends; a
    // processor built elsewhere (a test's) stands in for it while it exists.
    static ECProcessor3D* processWide = nullptr;
    if (currentProcessor == nullptr) {
        if (processWide == nullptr) {
            processWide = new ECProcessor3D();
        }
        currentProcessor = processWide;
    }
    return currentProcessor;
}

ECProcessor3D::ECProcessor3D() {
    currentProcessor = this;
    registerIncreasers();
    registerSynthesisStrategies();
}

ECProcessor3D::~ECProcessor3D() {
    lattice.reset();
    history.reset();
    if (currentProcessor == this) {
        currentProcessor = nullptr;
    }
}

bool ECProcessor3D::run(const std::string& scriptPath) {
    scriptLines.clear();
    std::ifstream in(scriptPath, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() >= 3) {
            scriptLines.push_back(line);
        }
    }
    return runScript();
}

template <typename Parse>
void ECProcessor3D::guarded(std::size_t& lineIndex, Parse parse) {
    const std::size_t start = lineIndex;
    try {
        parse(lineIndex);
    } catch (const std::exception& error) {
        std::cerr << "Error at line " << start << " (" << scriptLines[start]
                  << "): " << error.what() << " (the line is skipped)" << std::endl;
    }
}

bool ECProcessor3D::runScript() {
    std::size_t declareLine = 0;
    while (declareLine < scriptLines.size() &&
           !startsWithNoCase(scriptLines[declareLine], "declare")) {
        ++declareLine;
    }
    if (declareLine == scriptLines.size()) {
        std::cerr << "Script error: no DECLARE line in the script" << std::endl;
        return false;
    }
    declaredMask = 0;
    ErrorStreamRedirect log("log.txt");
    std::cerr << "Random seed: " << randomSource.seed() << std::endl;

    std::size_t lineIndex = declareLine + 1;
    bool declareClosed = false;
    for (; lineIndex < scriptLines.size(); ++lineIndex) {
        if (startsWithNoCase(scriptLines[lineIndex], "end declare")) {
            buildLattice();
            declareClosed = true;
            ++lineIndex;
            break;
        }
        guarded(lineIndex, [this](std::size_t& index) { declareLineParser(index); });
    }
    iteration = 1;
    if (declareClosed) {
        for (; lineIndex < scriptLines.size() && pendingInterrupt() == 0; ++lineIndex) {
            guarded(lineIndex, [this](std::size_t& index) { commandParser(index); });
        }
    }
    if (pendingInterrupt() != 0) {
        std::cerr << "Run interrupted by signal " << pendingInterrupt() << " at iteration "
                  << iteration << "; writing the results recorded so far." << std::endl;
    }
    writePopulationCodes();
    log.restore();
    if (lattice && history) {
        history->swapToDisk();
    }
    return true;
}

void ECProcessor3D::writePopulationCodes() const {
    std::ofstream codes("popCodes.txt", std::ios::trunc);
    declaredCommunity.printCodes(codes);
    if (!codes) {
        std::cerr << "Can't write \"popCodes.txt\"" << std::endl;
    }
}

std::size_t ECProcessor3D::statisticsPeriod() const {
    long long cells = static_cast<long long>(latticeSize[0]) * latticeSize[1] * latticeSize[2];
    long long period = cells > 0 ? 10000 / cells : 1000;
    if (period < 100) {
        period = 100;
    }
    if (period > 1000) {
        period = 1000;
    }
    return static_cast<std::size_t>(period);
}

ExchangeParameters ECProcessor3D::exchangeParameters() const {
    ExchangeParameters parameters;
    parameters.flowX = flowX;
    parameters.flowY = flowY;
    parameters.flowZ = flowZ;
    parameters.diffusionRate = diffusionRate;
    parameters.drift = runParameter;
    parameters.inflowConcentrations = inflowConcentrations;
    parameters.rangeBegin = {cellRangeBegin[0], cellRangeBegin[1], cellRangeBegin[2]};
    parameters.rangeEnd = {cellRangeEnd[0], cellRangeEnd[1], cellRangeEnd[2]};
    parameters.sisAct = settings().SIS_ACT;
    parameters.sisInh = settings().SIS_INH;
    return parameters;
}

void ECProcessor3D::registerNewPopulations(std::vector<PolymorphPopulation*>& created) {
    for (PolymorphPopulation* population : created) {
        // The same infected genotype arising in several cells is one declared population; a
        // second entry would only add a column that never receives a size.
        if (population != nullptr &&
            declaredCommunity.findById(population->getGenomeRef().idRef()) < 0) {
            declaredCommunity.addNewPopulation(population->getSize(), *population,
                                               lattice->cell(0, 0, 0));
        }
    }
    created.clear();
}

}  // namespace microcosm
