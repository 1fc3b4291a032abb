// What the terminal shows while a run goes and when it ends: a line updated in place on an
// interactive terminal, a plain line every tenth of the schedule otherwise, and a summary.
#ifndef MICROCOSM_DRIVER_RUN_PROGRESS_H
#define MICROCOSM_DRIVER_RUN_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <ctime>
#include <ostream>
#include <string>

namespace microcosm {

class RunProgress {
  public:
    // `interactive`: the line is rewritten in place; `quiet`: nothing is shown.
    RunProgress(std::ostream& out, bool interactive, bool quiet);

    void schedule(std::size_t commands, std::size_t iterations) {
        commands_ = commands;
        scheduled_ = iterations;
    }
    void command(std::size_t number) { command_ = number; }
    // After every iteration; `populationCells` is the number of populations summed over cells.
    void step(int iteration, std::size_t populationCells);
    // Before another program line is written, so that it does not land inside the progress line.
    void clearLine();

    // Once the lattice is built and the result files are started, before the first command.
    void setupDone();

    double wallSeconds() const;
    double cpuSeconds() const;
    // The wall and CPU time until setupDone, or all of it for a run that never got that far.
    double setupWallSeconds() const { return setupDone_ ? setupWall_ : wallSeconds(); }
    double setupCpuSeconds() const { return setupDone_ ? setupCpu_ : cpuSeconds(); }
    std::size_t iterationsDone() const { return done_; }
    std::size_t populationCellSteps() const { return populationCellSteps_; }
    bool quiet() const { return quiet_; }

  private:
    std::string line(int iteration) const;

    std::ostream& out_;
    bool interactive_;
    bool quiet_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
    std::clock_t cpuStart_;
    std::size_t commands_ = 0;
    std::size_t command_ = 0;
    std::size_t scheduled_ = 0;
    std::size_t done_ = 0;
    std::size_t populationCellSteps_ = 0;
    std::size_t nextTenth_ = 1;
    bool lineShown_ = false;
    bool setupDone_ = false;
    double setupWall_ = 0.0;
    double setupCpu_ = 0.0;
};

}  // namespace microcosm

#endif
