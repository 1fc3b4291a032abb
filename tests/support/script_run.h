// Runs a whole script through a processor in a scratch folder, as the program would.
#ifndef MICROCOSM_TESTS_SUPPORT_SCRIPT_RUN_H
#define MICROCOSM_TESTS_SUPPORT_SCRIPT_RUN_H

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "driver/ec_processor.h"
#include "support/scratch_folder.h"

namespace microcosm::testing {

// Does all its work in the constructor. Members are built in declaration order, so folder_ is
// already the working folder when processor_ is built and runs, and log.txt and the other files
// the run writes can be read back through log() and file() until the object is destroyed.
class ScriptRun {
  public:
    explicit ScriptRun(const std::string& script, std::uint64_t seed = 1,
                       double runParameter = 0.0) {
        RunOptions options;
        options.seed = seed;
        options.runParameter = runParameter;
        // Standard output goes to output_ only while runScript runs; the earlier buffer is put
        // back afterwards, so later test output prints normally.
        std::streambuf* previous = std::cout.rdbuf(output_.rdbuf());
        ran_ = processor_.runScript(script, options);
        std::cout.rdbuf(previous);
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    const Simulation& simulation() const { return *processor_.simulation(); }
    bool ran() const { return ran_; }
    std::string output() const { return output_.str(); }
    std::string file(const std::string& name) const { return folder_.read(name); }
    std::string log() const { return folder_.read("log.txt"); }

  private:
    ScratchFolder folder_;
    ECProcessor3D processor_;
    std::ostringstream output_;
    bool ran_ = false;
};

}  // namespace microcosm::testing

#endif
