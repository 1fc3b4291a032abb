// A processor of the test's own with small declarations set by hand, run in a scratch folder with
// its messages captured.
#ifndef MICROCOSM_TESTS_HISTORY_SPACE_FIXTURE_H
#define MICROCOSM_TESTS_HISTORY_SPACE_FIXTURE_H

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/population_fixtures.h"
#include "../support/scratch_folder.h"
#include "driver/ec_processor.h"
#include "driver/settings.h"

namespace microcosm::testing {

class SpaceWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchFolder>();
        // Constructed here, it is the process's processor until the test ends.
        owned_ = std::make_unique<ECProcessor3D>();
        processor_ = owned_.get();
        previousErr_ = std::cerr.rdbuf(errors_.rdbuf());
        previousOut_ = std::cout.rdbuf(output_.rdbuf());
    }

    void TearDown() override {
        std::cerr.rdbuf(previousErr_);
        std::cout.rdbuf(previousOut_);
        owned_.reset();
        scratch_.reset();
    }

    // A lattice with nonspecific substrates N1.. and specific ones S1.., all homogeneous.
    void declareSpace(int sx, int sy, int sz, int dimension, std::vector<float> ns,
                      std::vector<float> ss, float volume = 8.0f) {
        ECProcessor3D& p = *processor_;
        p.latticeSize = {sx, sy, sz};
        p.dimension = dimension;
        p.volume = volume;
        p.nsConcentrations = ns;
        p.ssConcentrations = ss;
        p.nsCount = ns.size();
        p.ssCount = ss.size();
        p.inflowConcentrations.assign(ns.size(), 0.0f);
        p.nsDistributions.assign(ns.size(), "HOMOGENEOUS");
        p.ssDistributions.assign(ss.size(), "HOMOGENEOUS");
        p.declaredSubstrates =
            SubstratesSet(static_cast<std::int32_t>(ns.size()), ns,
                          static_cast<std::int32_t>(ss.size()), ss, volume, {}, {});
    }

    // A declared population living on nonspecific substrate 1 with K_FLOW 1.
    void declarePopulation(const std::vector<std::uint32_t>& nGenes, double size,
                           const std::string& name = "",
                           const std::string& distribution = "HOMOGENEOUS") {
        ECProcessor3D& p = *processor_;
        p.declaredCommunity.addNewPopulation(p.nsCount, p.ssCount, genomeOf(nGenes), size, 0.0f,
                                             1.0f, 0.0f, 1.0f, 1.0f, "SYMBIOTIC");
        p.populationDistributions.push_back(distribution);
        if (!name.empty()) {
            p.populationNames.push_back(name);
        }
    }

    void step() {
        const ExchangeParameters parameters = processor_->exchangeParameters();
        processor_->lattice->latticeStep(parameters);
        processor_->lattice->applyExchange(parameters, processor_->history.get());
        ++processor_->iteration;
    }

    LatticeCell& cell(std::size_t x, std::size_t y, std::size_t z) {
        return *processor_->lattice->cell(x, y, z);
    }

    std::string read(const std::string& name) const { return scratch_->read(name); }
    bool exists(const std::string& name) const { return scratch_->exists(name); }
    std::string errors() const { return errors_.str(); }
    std::string output() const { return output_.str(); }

    // The rows of a size file, each a list of numbers.
    std::vector<std::vector<double>> rows(const std::string& name) const {
        std::vector<std::vector<double>> result;
        std::istringstream text(read(name));
        std::string line;
        while (std::getline(text, line)) {
            std::istringstream numbers(line);
            std::vector<double> row;
            double value = 0.0;
            while (numbers >> value) {
                row.push_back(value);
            }
            result.push_back(row);
        }
        return result;
    }

    ECProcessor3D& processor() { return *processor_; }

  private:
    std::unique_ptr<ScratchFolder> scratch_;
    std::unique_ptr<ECProcessor3D> owned_;
    ECProcessor3D* processor_ = nullptr;
    std::ostringstream errors_;
    std::ostringstream output_;
    std::streambuf* previousErr_ = nullptr;
    std::streambuf* previousOut_ = nullptr;
};

}  // namespace microcosm::testing

#endif
