/*
 * Tests how distribution texts become records. readCellValues turns "user_defined" texts into cell
 * records, and readGradient turns "GRAD" texts into gradient coefficients. Through DeclareFixture,
 * the tests also check that distribution texts declared in population and substrate blocks become
 * records only once "end declare" closes the declaration. Each table-driven case runs with its own
 * captured log, so a message from one case cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "declare_fixture.h"
#include "script/distribution_text.h"

namespace microcosm::testing {
namespace {

using DistributionsTest = DeclareFixture;

// Coordinates are kept as text so that "*" can be compared. A coordinate the lattice lacks is
// expected as "1": "(3,2)" on 2D gives z "1".
struct Record {
    std::string x, y, z;
    float value;
};

struct CellValuesCase {
    int dimension;
    std::string text;
    std::vector<Record> records;
    std::string message;  // a fragment of the expected message, or "" for none
};

TEST_F(DistributionsTest, UserDefinedTextsGiveRecordsInItemOrder) {
    const std::string syntax =
        "Bad syntax! Cell coordinates should be written in this way: (i,j,k)\n";
    // Coordinates beyond the lattice's dimension are dropped silently: "(1,2,9)" on 2D gives z
    // "1". An item with no "=" is reported but the items after it are still read. A trailing ";"
    // adds no empty item. A text that is not user_defined gives no records and no message.
    const std::vector<CellValuesCase> cases = {
        {3, "user_defined:(1,1,1)=5;(2,*,1)=0.5", {{"1", "1", "1", 5}, {"2", "*", "1", 0.5f}}, ""},
        {3, "USER_DEFINED:(1,1,1) = 5;(2,1,1) = 3", {{"1", "1", "1", 5}, {"2", "1", "1", 3}}, ""},
        {2, "user_defined:(3,2)=7", {{"3", "2", "1", 7}}, ""},
        {1, "user_defined:(4)=2;(*)=1", {{"4", "1", "1", 2}, {"*", "1", "1", 1}}, ""},
        {2, "user_defined:(1,2,9)=4", {{"1", "2", "1", 4}}, ""},
        {3, "user_defined:(2,2,2) 5;(1,1,1)=3", {{"1", "1", "1", 3}}, syntax},
        {3, "user_defined:(2,2)=5", {}, "fewer coordinates than the lattice has dimensions"},
        {3, "user_defined:(a,1,1)=5", {}, "a coordinate must be \"*\""},
        {3, "user_defined:(0,1,1)=5", {}, "item \"(0,1,1)=5\" dropped"},
        {3, "user_defined:(1,1,1)=lots", {}, "the value is not a number"},
        {3, "user_defined:(1,1,1)=5;", {{"1", "1", "1", 5}}, ""},
        {3, "user_defined", {}, ""},
        {3, "HOMOGENEOUS", {}, ""},
        {3, "GRAD: 1, 2, 3", {}, ""},
    };
    for (const CellValuesCase& c : cases) {
        SCOPED_TRACE(c.text);
        CapturedDiagnostics log;
        const std::vector<CellValueRecord> records =
            readCellValues(c.text, 'N', 0, c.dimension, log);
        // ASSERT ends the case here, so a short result is never indexed past its end.
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t k = 0; k < c.records.size(); ++k) {
            EXPECT_EQ(records[k].x, c.records[k].x);
            EXPECT_EQ(records[k].y, c.records[k].y);
            EXPECT_EQ(records[k].z, c.records[k].z);
            // Every expected value is exact in float, so the comparison needs no tolerance.
            EXPECT_EQ(records[k].value, c.records[k].value);
        }
        // An empty expectation requires a wholly empty log, so even a stray warning fails the
        // case.
        if (c.message.empty()) {
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        }
    }
}

// The population's "(2,2) = 4" is parsed only at "end declare". It lands in populationValue while
// the cell's substrate value stays 0. A substrate with no distribution gets no cells.
TEST_F(DistributionsTest, EachKindReadsItsOwnEntriesAtTheEndOfTheDeclaration) {
    const Scenario scenario =
        declare(withSubstrates({"POPULATION = 1", "(2,2) = 4", "end pop", "end declare"}));
    ASSERT_EQ(scenario.nonspecific.size(), 2u);
    EXPECT_TRUE(scenario.nonspecific[0].distribution.cells.empty());
    ASSERT_EQ(scenario.populations.size(), 1u);
    ASSERT_EQ(scenario.populations[0].distribution.cells.size(), 1u);
    EXPECT_EQ(scenario.populations[0].distribution.cells[0].populationValue, 4.0);
    EXPECT_EQ(scenario.populations[0].distribution.cells[0].value, 0.0f);
}

// Without "end declare", the lines after the opener are only joined with ";" behind
// "user_defined:". The bad "(x) = 1" item is never parsed, so it raises no message.
TEST_F(DistributionsTest, AnOpenDeclarationReadsNoDistribution) {
    const Scenario scenario =
        declare(withSubstrates({"POPULATION = 1", "(2,2) = 4", "(x) = 1", "end pop"}));
    ASSERT_EQ(scenario.populations.size(), 1u);
    EXPECT_EQ(scenario.populations[0].distribution.text, "user_defined:(2,2) = 4;(x) = 1");
    EXPECT_TRUE(scenario.populations[0].distribution.cells.empty());
    EXPECT_EQ(errors(), "");
}

struct GradientCase {
    int dimension;
    std::string text;
    double gx, gy, gz;
    std::string message;
};

// The number of coefficients must match the dimension; otherwise all three stay 0 and "Wrong
// dimension" is logged. Parentheses are optional. "GRAD:" with nothing after it gives zeros
// silently, but "GRAD" without a colon warns.
TEST_F(DistributionsTest, GradientTexts) {
    const std::string wrong = "Wrong dimension of gradient!\n";
    const std::vector<GradientCase> cases = {
        {3, "GRAD: 0.1, 0.2, 0", 0.1, 0.2, 0, ""},
        {3, "GRAD: (0.1, 0, -0.05)", 0.1, 0, -0.05, ""},
        {2, "GRAD: 0.1, 0.2, 0", 0, 0, 0, wrong},
        {2, "grad:(1.5,2)", 1.5, 2, 0, ""},
        {1, "GRAD: 0.3", 0.3, 0, 0, ""},
        {1, "GRAD: (0.3)", 0.3, 0, 0, ""},
        {3, "GRAD: 0.3", 0, 0, 0, wrong},
        {1, "GRAD:", 0, 0, 0, ""},
        {3, "GRAD", 0, 0, 0,
         "S2: \"GRAD\" has no gradient coefficients (the declared value is used)"},
    };
    for (const GradientCase& c : cases) {
        SCOPED_TRACE(c.text);
        CapturedDiagnostics log;
        const GradientRecord record = readGradient(c.text, 'S', 1, c.dimension, log);
        // The index comes back as passed, 1, though the message shows it as 2.
        EXPECT_EQ(record.index, 1u);
        EXPECT_DOUBLE_EQ(record.gx, c.gx);
        EXPECT_DOUBLE_EQ(record.gy, c.gy);
        EXPECT_DOUBLE_EQ(record.gz, c.gz);
        if (c.message.empty()) {
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        }
    }
}

// The two NSUB blocks give two nonspecific substrates without any NONSPECIFIC line. The second
// one's gradient keeps index 1 and gx 2. The SSUB block has no DISTRIBUTION line, so it has no
// gradient.
TEST_F(DistributionsTest, GradientsOfEveryKindAreReadOnceEach) {
    const Scenario scenario = declare({"DIMENSION = 1D: 4", "VOLUME = 1",
                                       "SUBSTRATES =", "NSUB =", "DISTRIBUTION = GRAD: 1",
                                       "END NSUB", "NSUB =", "DISTRIBUTION = GRAD: 2", "END NSUB",
                                       "SSUB =", "END SSUB", "end substrates", "end declare"});
    ASSERT_EQ(scenario.nonspecific.size(), 2u);
    ASSERT_TRUE(scenario.nonspecific[1].distribution.gradient.has_value());
    EXPECT_EQ(scenario.nonspecific[1].distribution.gradient->index, 1u);
    EXPECT_DOUBLE_EQ(scenario.nonspecific[1].distribution.gradient->gx, 2);
    ASSERT_EQ(scenario.specific.size(), 1u);
    EXPECT_FALSE(scenario.specific[0].distribution.gradient.has_value());
}

// Declared texts flow from the blocks through to the records that the lattice reads.
TEST_F(DistributionsTest, SubstrateBlockTextsReachTheRecords) {
    // "distribution (2,*) = 4" has no "=" after the keyword, yet it opens a user-defined text. The
    // next line "(1,1) = 1" continues that text, which is why two cells are expected.
    const Scenario scenario = declare(
        {"DIMENSION = 2D: 3x3", "VOLUME = 1", "SUBSTRATES =", "NSUB =", "distribution (2,*) = 4",
         "(1,1) = 1", "END NSUB", "SSUB =", "DISTRIBUTION = grad: (0.5, -0.25)", "END SSUB",
         "end substrates", "end declare"});
    ASSERT_EQ(scenario.nonspecific.size(), 1u);
    const std::vector<CellValueRecord>& cells = scenario.nonspecific[0].distribution.cells;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].x, "2");
    EXPECT_EQ(cells[0].y, "*");
    EXPECT_EQ(cells[0].value, 4.0f);
    EXPECT_EQ(cells[1].value, 1.0f);
    ASSERT_EQ(scenario.specific.size(), 1u);
    ASSERT_TRUE(scenario.specific[0].distribution.gradient.has_value());
    EXPECT_DOUBLE_EQ(scenario.specific[0].distribution.gradient->gx, 0.5);
    EXPECT_DOUBLE_EQ(scenario.specific[0].distribution.gradient->gy, -0.25);
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace microcosm::testing
