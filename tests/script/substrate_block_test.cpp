#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "declare_fixture.h"

namespace microcosm::testing {
namespace {

using SubstrateBlockTest = DeclareFixture;
using Strings = std::vector<std::string>;
using Floats = std::vector<float>;

// Missing distribution text shows as "(none)", one string per substance.
Strings textsOf(const std::vector<SubstanceDeclaration>& substances) {
    Strings texts;
    for (const SubstanceDeclaration& substance : substances) {
        texts.push_back(substance.distribution.text.value_or("(none)"));
    }
    return texts;
}

TEST_F(SubstrateBlockTest, SubBlockWithNameAndConcentrationOnly) {
    const Scenario scenario =
        declare({"VOLUME = 10", "SUBSTRATES =", "NSUB =", "SUB_NAME = Glucose ",
                 "CONCENTRATION = 2.5", "END NSUB", "end substrates"});
    EXPECT_EQ(scenario.nsCount, 1u);
    ASSERT_EQ(scenario.nonspecific.size(), 1u);
    // The trailing space of the name is trimmed.
    EXPECT_EQ(scenario.nonspecific[0].name, "Glucose");
    EXPECT_EQ(scenario.nonspecific[0].concentration, 2.5f);
    EXPECT_EQ(scenario.nonspecific[0].distribution.text, "HOMOGENEOUS");
    // An NSUB without INFLOW_NS contributes an inflow of 0.
    EXPECT_EQ(scenario.settings.inflowConcentrations, Floats{0});
    EXPECT_EQ(scenario.substrates.getNsNames(), Strings{"Glucose"});
    EXPECT_EQ(errors(), "");
}

struct SubBlockCase {
    Strings lines;         // inside an NSUB sub-block
    std::string expected;  // its distribution entry
    std::string message;   // a fragment of the expected message, or "" for none
};

TEST_F(SubstrateBlockTest, DistributionTextsOfOneSubstance) {
    // A cell line alone gives a lower-case "user_defined:" entry joined with ';'. A DISTRIBUTION
    // keyword is upper-cased, and cell lines after a USER_DEFINED keyword are appended to it. Any
    // other mix makes the later line replace the earlier with a warning. A line starting with '/'
    // is a comment.
    const std::vector<SubBlockCase> cases = {
        {{"(1,1,1) = 5", "(2,1,1) = 3"}, "user_defined:(1,1,1) = 5;(2,1,1) = 3", ""},
        {{"distribution (1,1,1) = 5"}, "user_defined:(1,1,1) = 5", ""},
        {{"Distribution(1,*,1)=5"}, "user_defined:(1,*,1)=5", ""},
        {{"DISTRIBUTION = grad: 0.1, 0.2, 0"}, "GRAD: 0.1, 0.2, 0", ""},
        {{"DISTRIBUTION = user_defined:(1,1,1)=5;(2,1,1)=3"},
         "USER_DEFINED:(1,1,1)=5;(2,1,1)=3",
         ""},
        {{"DISTRIBUTION = USER_DEFINED:(1,1,1)=5", "(2,1,1)=3"},
         "USER_DEFINED:(1,1,1)=5;(2,1,1)=3",
         ""},
        {{"(1,1,1) = 5", "DISTRIBUTION = HOMOGENEOUS"},
         "HOMOGENEOUS",
         "line 6: a second distribution for the same entry replaces the first"},
        {{"DISTRIBUTION = GRAD: 1", "(1,1,1) = 5"},
         "user_defined:(1,1,1) = 5",
         "line 6: cell lines replace the distribution given before them"},
        {{"/ (1,1,1) = 5", "CONCENTRATION = 1"}, "HOMOGENEOUS", ""},
    };
    for (const SubBlockCase& c : cases) {
        SCOPED_TRACE(c.expected);
        Strings lines = {"VOLUME = 1", "SUBSTRATES =", "NSUB ="};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // The second, empty NSUB must stay HOMOGENEOUS, which shows that the first sub-block's
        // distribution does not carry over.
        lines.insert(lines.end(), {"end nsub", "NSUB =", "END NSUB", "end substrates"});
        clearMessages();
        EXPECT_EQ(textsOf(declare(lines).nonspecific), (Strings{c.expected, "HOMOGENEOUS"}));
        if (c.message.empty()) {
            EXPECT_EQ(errors(), "");
        } else {
            EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        }
    }
}

TEST_F(SubstrateBlockTest, CountsAndNamesDependOnWhereVolumeStands) {
    const Strings block = {
        "SUBSTRATES = ",   "/ a comment",   "NSUB = ",      "SUB_NAME = A",
        "INFLOW_NS = 0.5", "END NSUB",      "NSUB",         "CONCENTRATION = 3",
        "END NSUB",        "SSUB =",        "SUB_NAME = C", "CONCENTRATION = 0.25",
        "END SSUB",        "END SUBSTRATES"};
    // Without VOLUME the counts and inflows are still recorded ({0.5, 0}: A has 0.5, the second
    // has none), but no substance entries are made.
    const Scenario withoutVolume = declare(block);
    EXPECT_EQ(withoutVolume.nsCount, 2u);
    EXPECT_EQ(withoutVolume.ssCount, 1u);
    EXPECT_TRUE(withoutVolume.nonspecific.empty());
    EXPECT_EQ(withoutVolume.settings.inflowConcentrations, (Floats{0.5f, 0}));

    Strings volumeFirst = {"VOLUME = 10"};
    volumeFirst.insert(volumeFirst.end(), block.begin(), block.end());
    const Scenario before = declare(volumeFirst);
    // An unnamed NSUB is named after its position, so the second becomes N2.
    EXPECT_EQ(before.substrates.getNsNames(), (Strings{"A", "N2"}));
    EXPECT_EQ(before.substrates.getSsNames(), (Strings{"C"}));
    EXPECT_EQ(before.substrates.getNsConcentrations(), (Floats{0, 3}));
    EXPECT_EQ(before.specific.at(0).concentration, 0.25f);

    // VOLUME after the block rebuilds the set without names and adds no distributions.
    Strings volumeAfter = block;
    volumeAfter.push_back("VOLUME = 10");
    const Scenario after = declare(volumeAfter);
    // Both nonspecific substrates get the positional names N1 and N2, and no entry carries the
    // second one's concentration.
    EXPECT_EQ(after.substrates.getNsNames(), (Strings{"N1", "N2"}));
    EXPECT_EQ(textsOf(after.nonspecific), (Strings{"HOMOGENEOUS", "HOMOGENEOUS"}));
    EXPECT_EQ(errors(), "");
}

TEST_F(SubstrateBlockTest, InflowInASpecificSubBlockIsIgnored) {
    const Scenario scenario = declare({"SUBSTRATES =", "NSUB =", "END NSUB",
                                       "SSUB =", "INFLOW_NS = 9", "END SSUB", "end substrates"});
    EXPECT_EQ(scenario.settings.inflowConcentrations, Floats{0});
    // INFLOW_NS inside SSUB is refused with a message, so the inflow list holds only the NSUB's 0.
    EXPECT_EQ(errors(), "line 6: INFLOW_NS has no meaning for a specific substrate (ignored)\n");
}

TEST_F(SubstrateBlockTest, ConcentrationKeywordsAfterTheBlockComplain) {
    const Scenario scenario = declare({"SUBSTRATES =", "NSUB =", "END NSUB", "end substrates",
                                       "SUBSTRATES_NS = 4", "SUBSTRATES_SS = 1", "VOLUME = 1"});
    // SUBSTRATES_NS is still applied after the block despite the complaint.
    EXPECT_EQ(scenario.substrates.getNsConcentrations(), Floats{4});
    // The block declared no specific substrate, so SUBSTRATES_SS's one value goes beyond a count
    // of 0.
    EXPECT_EQ(errors(),
              "You can't use SUBSTRATES block and SUBSTRATES_NS instruction simultaneously!\n"
              "You can't use SUBSTRATES block and SUBSTRATES_SS instruction simultaneously!\n"
              "SUBSTRATES_SS at line 7: 1 value(s) beyond the 0 declared substrate(s) ignored\n");
}

TEST_F(SubstrateBlockTest, EarlierCountsKeepEntriesAlignedWithSubstances) {
    const Scenario scenario = declare({"NONSPECIFIC = 1", "SUBSTRATES =", "NSUB =", "SUB_NAME = B",
                                       "(1,1,1) = 2", "END NSUB", "end substrates", "VOLUME = 1"});
    // NONSPECIFIC = 1 comes first, so the block's substance becomes the second, and its cell line
    // lands on the second entry.
    EXPECT_EQ(scenario.nsCount, 2u);
    EXPECT_EQ(textsOf(scenario.nonspecific), (Strings{"HOMOGENEOUS", "user_defined:(1,1,1) = 2"}));
}

TEST_F(SubstrateBlockTest, UnclosedBlockStopsAtEndDeclare) {
    const Scenario scenario = declare(
        {"VOLUME = 1", "SUBSTRATES =", "NSUB =", "CONCENTRATION = 3", "end declare", "VOLUME = 3"});
    EXPECT_TRUE(scenario.declareClosed);
    // The VOLUME = 3 after "end declare" is not read, so the volume stays 1.
    EXPECT_EQ(scenario.volume, 1.0f);
    EXPECT_EQ(scenario.nsCount, 0u);
    EXPECT_TRUE(scenario.settings.inflowConcentrations.empty());
    EXPECT_TRUE(scenario.nonspecific.empty());
    EXPECT_NE(located().find(":4: error: NSUB block is not closed: \"end declare\" at line 6 "
                             "comes before its \"end nsub\" line"),
              std::string::npos)
        << located();
}

TEST_F(SubstrateBlockTest, BlockRunningToTheEndOfTheScriptAddsNothing) {
    const Scenario scenario =
        declare({"VOLUME = 1", "SUBSTRATES =", "NSUB =", "CONCENTRATION = 3"});
    // With no "end declare" the declaration stays open, and the unclosed NSUB adds no count.
    EXPECT_FALSE(scenario.declareClosed);
    EXPECT_EQ(scenario.nsCount, 0u);
    EXPECT_TRUE(scenario.nonspecific.empty());
}

}  // namespace
}  // namespace microcosm::testing
