// A processor that reads declaration lines, with its messages captured.
#ifndef MICROCOSM_TESTS_SCRIPT_DECLARE_FIXTURE_H
#define MICROCOSM_TESTS_SCRIPT_DECLARE_FIXTURE_H

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/ec_processor.h"
#include "driver/settings.h"
#include "script/text.h"

namespace microcosm::testing {

class DeclareFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        savedSettings_ = settings();
        previousErr_ = std::cerr.rdbuf(errors_.rdbuf());
        previousOut_ = std::cout.rdbuf(output_.rdbuf());
    }

    void TearDown() override {
        std::cerr.rdbuf(previousErr_);
        std::cout.rdbuf(previousOut_);
        settings() = savedSettings_;
    }

    // Runs the lines as a declaration block; returns the index of the "end declare" line, or
    // the number of lines when there is none.
    std::size_t declare(const std::vector<std::string>& lines) {
        processor.scriptLines = lines;
        std::size_t index = 0;
        for (; index < processor.scriptLines.size(); ++index) {
            if (startsWithNoCase(processor.scriptLines[index], "end declare")) {
                return index;
            }
            processor.declareLineParser(index);
        }
        return index;
    }

    // The declarations of one nonspecific and one specific substrate on a 2 x 2 lattice.
    static std::vector<std::string> substrates() {
        return {"DIMENSION = 2D: 2x2", "VOLUME = 100",         "NONSPECIFIC = 2",
                "SPECIFIC = 1",        "SUBSTRATES_NS = 5, 6", "SUBSTRATES_SS = 0.5"};
    }

    static std::vector<std::string> withSubstrates(const std::vector<std::string>& lines) {
        std::vector<std::string> all = substrates();
        all.insert(all.end(), lines.begin(), lines.end());
        return all;
    }

    std::string errors() const { return errors_.str(); }
    std::string output() const { return output_.str(); }
    void clearMessages() {
        errors_.str("");
        output_.str("");
    }

    ECProcessor3D processor;

  private:
    Settings savedSettings_;
    std::ostringstream errors_;
    std::ostringstream output_;
    std::streambuf* previousErr_ = nullptr;
    std::streambuf* previousOut_ = nullptr;
};

}  // namespace microcosm::testing

#endif
