// A simulation built from script text with a recorder of its own, run in a scratch folder with
// the recorder's messages and the terminal output captured.
#ifndef MICROCOSM_TESTS_HISTORY_SPACE_FIXTURE_H
#define MICROCOSM_TESTS_HISTORY_SPACE_FIXTURE_H

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "history/ec_history.h"
#include "support/scratch_folder.h"
#include "support/world.h"

namespace microcosm::testing {

// The rows of a size file's text, each a list of numbers.
inline std::vector<std::vector<double>> numberRows(const std::string& text) {
    std::vector<std::vector<double>> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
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

// Hands every step to the recorder; write-outs come only when a test asks for one, so that it
// decides which steps each write-out holds. With `settled`, the recorder records each cell as the
// exchange settles it, as in a run; otherwise in a walk over the cells of its own.
class RecordingObserver final : public StepObserver {
  public:
    explicit RecordingObserver(ECHistory3D& history, bool settled = false)
        : history_(history), settled_(settled) {}
    void writeOut(Simulation&) override {}
    SettledCellSink* settledCells(const Simulation& simulation) override {
        return settled_ ? history_.settledCells(simulation) : nullptr;
    }
    void record(const Simulation& simulation) override { history_.record(simulation); }

  private:
    ECHistory3D& history_;
    bool settled_;
};

class SpaceWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchFolder>();
        previousOut_ = std::cout.rdbuf(output_.rdbuf());
    }

    void TearDown() override {
        std::cout.rdbuf(previousOut_);
        history_.reset();
        world_.reset();
        scratch_.reset();
    }

    // The recorder is built with the world, as a run builds it: it empties the result files
    // and records the built lattice.
    void build(const std::string& script) {
        history_.reset();
        world_ = std::make_unique<World>(script);
        history_ = std::make_unique<ECHistory3D>(world_->simulation(), errors_, folder_);
    }

    void step(std::size_t count = 1) {
        RecordingObserver recorder(*history_);
        simulation().iterate(count, IterationMode::kDeterministic, recorder);
    }
    void writeOut() { history_->writeOut(simulation()); }
    ECHistory3D& history() { return *history_; }

    Simulation& simulation() { return world_->simulation(); }
    World& world() { return *world_; }
    LatticeCell& cell(std::size_t x, std::size_t y, std::size_t z) { return world_->cell(x, y, z); }

    std::string read(const std::string& name) const { return scratch_->read(name); }
    bool exists(const std::string& name) const { return scratch_->exists(name); }
    // What the recorder reported.
    std::string errors() const { return errors_.text(); }
    std::string output() const { return output_.str(); }

    std::vector<std::vector<double>> rows(const std::string& name) const {
        return numberRows(read(name));
    }

  private:
    std::unique_ptr<ScratchFolder> scratch_;
    std::unique_ptr<World> world_;
    std::unique_ptr<ECHistory3D> history_;
    CapturedDiagnostics errors_;
    OutputFolder folder_;
    std::ostringstream output_;
    std::streambuf* previousOut_ = nullptr;
};

}  // namespace microcosm::testing

#endif
