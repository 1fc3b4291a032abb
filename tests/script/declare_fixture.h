// Reads declaration lines through the scenario reader, with its messages captured.
#ifndef MICROCOSM_TESTS_SCRIPT_DECLARE_FIXTURE_H
#define MICROCOSM_TESTS_SCRIPT_DECLARE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "script/scenario.h"
#include "script/scenario_reader.h"
#include "support/script_messages.h"

namespace microcosm::testing {

class DeclareFixture : public ::testing::Test {
  protected:
    // Reads the lines after a "declare" line, so the first of them is line 2 in the messages.
    // The messages of earlier calls are kept until clearMessages().
    Scenario declare(const std::vector<std::string>& lines, const ReadOptions& options = {}) {
        std::string text = "declare\n";
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return readScenario(splitScriptLines(text), errors_, output_, options);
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

    // The messages without their locations; located() has them whole.
    // The note about the missing "end declare" is left out: the fixture's declarations are
    // open on purpose.
    std::string errors() const {
        std::string text = bareMessages(errors_.text());
        const std::string note =
            "no \"end declare\" line: the lattice is not built and no command runs\n";
        for (std::size_t at = text.find(note); at != std::string::npos; at = text.find(note)) {
            text.erase(at, note.size());
        }
        return text;
    }
    std::string located() const { return errors_.text(); }
    std::string output() const { return output_.text(); }
    void clearMessages() {
        errors_.clear();
        output_.clear();
    }

  private:
    CapturedDiagnostics errors_;
    CapturedDiagnostics output_;
};

}  // namespace microcosm::testing

#endif
