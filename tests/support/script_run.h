// Runs a whole script through a fresh processor in a scratch folder, as the program would.
#ifndef MICROCOSM_TESTS_SUPPORT_SCRIPT_RUN_H
#define MICROCOSM_TESTS_SUPPORT_SCRIPT_RUN_H

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "driver/ec_processor.h"
#include "driver/settings.h"
#include "support/scratch_folder.h"

namespace microcosm::testing {

class ScriptRun {
  public:
    explicit ScriptRun(const std::string& script, std::uint64_t seed = 1)
        : savedSettings_(settings()), processor_(std::make_unique<ECProcessor3D>()) {
        processor_->random().reseed(seed);
        std::istringstream lines(script);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.size() >= 3) {
                processor_->scriptLines.push_back(line);
            }
        }
        std::streambuf* previous = std::cout.rdbuf(output_.rdbuf());
        ran_ = processor_->runScript();
        std::cout.rdbuf(previous);
    }
    ~ScriptRun() { settings() = savedSettings_; }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    ECProcessor3D& processor() { return *processor_; }
    bool ran() const { return ran_; }
    std::string output() const { return output_.str(); }
    std::string file(const std::string& name) const { return folder_.read(name); }
    std::string log() const { return folder_.read("log.txt"); }

  private:
    ScratchFolder folder_;
    Settings savedSettings_;
    std::unique_ptr<ECProcessor3D> processor_;
    std::ostringstream output_;
    bool ran_ = false;
};

}  // namespace microcosm::testing

#endif
