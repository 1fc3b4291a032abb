// The cell of an event command: 1-based coordinates, as many as the lattice has dimensions.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/diagnostics.h"
#include "script/command_reader.h"

namespace microcosm {
namespace {

struct CellTextCase {
    int dimension;
    std::string text;
    bool accepted;
    CellIndex expected;  // coordinates the lattice does not have stay 0
    std::string message;
};

class CellText : public ::testing::TestWithParam<CellTextCase> {};

TEST_P(CellText, ReadsOneBasedCoordinatesOrRefusesTheCommand) {
    const CellTextCase& c = GetParam();
    CapturedDiagnostics log;
    const CommandRequest request = readEventRequest(
        EventCommand::kAddPhage, "LOCATION: " + c.text + "; TYPE: 1; VIRULENCE: 0.01; P_SIZE: 1e5",
        c.dimension, log);
    const auto* phage = std::get_if<AddPhageRequest>(&request);
    ASSERT_EQ(phage != nullptr, c.accepted) << log.text();
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    if (!c.accepted) {
        return;
    }
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(phage->cell.x, c.expected.x);
    EXPECT_EQ(phage->cell.y, c.expected.y);
    EXPECT_EQ(phage->cell.z, c.expected.z);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellText,
    ::testing::Values(CellTextCase{3, "(2, 3, 1)", true, {1, 2, 0}, ""},
                      CellTextCase{3, " 2 ,3,1 ", true, {1, 2, 0}, ""},
                      CellTextCase{3, "2", false, {}, "Wrong dimension of cell!\n"},
                      CellTextCase{2, "(1,2,3)", false, {}, "Wrong dimension of cell!\n"},
                      CellTextCase{2, "(4,2)", true, {3, 1, 0}, ""},
                      CellTextCase{1, " 3 ", true, {2, 0, 0}, ""},
                      CellTextCase{1, "(3)", true, {2, 0, 0}, ""},
                      CellTextCase{3, "(a,1,1)", false, {}, "\"a\""},
                      CellTextCase{3, "(1,0,1)", false, {}, "\"0\""},
                      CellTextCase{3, "(1,-2,1)", false, {}, "\"-2\""}));

// Coordinates are read leniently, as numbers elsewhere in a script: "2.0" is 2, with a word
// about the text passed over (the event used to be refused).
TEST(CellText, LenientCoordinatesAreReadWithAWarning) {
    CapturedDiagnostics log;
    const CommandRequest request =
        readEventRequest(EventCommand::kAddPhage,
                         "LOCATION: (2.0, 3); TYPE: 1; VIRULENCE: 0.01; P_SIZE: 1e5", 2, log);
    const auto* phage = std::get_if<AddPhageRequest>(&request);
    ASSERT_NE(phage, nullptr) << log.text();
    EXPECT_EQ(phage->cell.x, 1u);
    EXPECT_EQ(phage->cell.y, 2u);
    EXPECT_EQ(log.text(), "LOCATION: text \".0\" after the cell coordinate 2 is ignored\n");
}

}  // namespace
}  // namespace microcosm
