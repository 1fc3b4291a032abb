#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "declare_fixture.h"

namespace microcosm::testing {
namespace {

using SubstrateBlockTest = DeclareFixture;
using Strings = std::vector<std::string>;

TEST_F(SubstrateBlockTest, SubBlockWithNameAndConcentrationOnly) {
    declare({"VOLUME = 10", "SUBSTRATES =", "NSUB =", "SUB_NAME = Glucose ", "CONCENTRATION = 2.5",
             "END NSUB", "end substrates"});
    EXPECT_TRUE(processor.substratesBlockUsed);
    EXPECT_EQ(processor.nsCount, 1u);
    EXPECT_EQ(processor.nsConcentrations, (std::vector<float>{2.5f}));
    EXPECT_EQ(processor.inflowConcentrations, (std::vector<float>{0}));
    EXPECT_EQ(processor.nsDistributions, Strings{"HOMOGENEOUS"});
    EXPECT_EQ(processor.declaredMask, 31u);
    EXPECT_EQ(processor.declaredSubstrates.getNsNames(), Strings{"Glucose"});
    EXPECT_FALSE(processor.substrateNamesGiven);
    EXPECT_EQ(errors(), "");
}

struct SubBlockCase {
    Strings lines;         // inside an NSUB sub-block
    std::string expected;  // its distribution entry
    std::string message;   // a fragment of the expected message, or "" for none
};

TEST_F(SubstrateBlockTest, DistributionTextsOfOneSubstance) {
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
         "line 3: a second distribution for the same entry replaces the first"},
        {{"DISTRIBUTION = GRAD: 1", "(1,1,1) = 5"},
         "user_defined:(1,1,1) = 5",
         "line 3: cell lines replace the distribution given before them"},
        {{"/ (1,1,1) = 5", "CONCENTRATION = 1"}, "HOMOGENEOUS", ""},
    };
    for (const SubBlockCase& c : cases) {
        SCOPED_TRACE(c.expected);
        ECProcessor3D fresh;
        Strings lines = {"SUBSTRATES =", "NSUB ="};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.insert(lines.end(), {"end nsub", "NSUB =", "END NSUB", "end substrates"});
        clearMessages();
        fresh.scriptLines = lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            fresh.declareLineParser(i);
        }
        EXPECT_EQ(fresh.nsDistributions, (Strings{c.expected, "HOMOGENEOUS"}));
        if (c.message.empty()) {
            EXPECT_EQ(errors(), "");
        } else {
            EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        }
    }
}

TEST_F(SubstrateBlockTest, CountsMaskAndNamesDependOnWhereVolumeStands) {
    const Strings block = {
        "SUBSTRATES = ",   "/ a comment",   "NSUB = ",      "SUB_NAME = A",
        "INFLOW_NS = 0.5", "END NSUB",      "NSUB",         "CONCENTRATION = 3",
        "END NSUB",        "SSUB =",        "SUB_NAME = C", "CONCENTRATION = 0.25",
        "END SSUB",        "END SUBSTRATES"};
    declare(block);
    EXPECT_EQ(processor.nsCount, 2u);
    EXPECT_EQ(processor.ssCount, 1u);
    EXPECT_EQ(processor.declaredMask, 27u);
    EXPECT_EQ(processor.inflowConcentrations, (std::vector<float>{0.5f, 0}));
    EXPECT_EQ(processor.ssConcentrations, (std::vector<float>{0.25f}));

    ECProcessor3D before;
    Strings volumeFirst = {"VOLUME = 10"};
    volumeFirst.insert(volumeFirst.end(), block.begin(), block.end());
    before.scriptLines = volumeFirst;
    for (std::size_t i = 0; i < volumeFirst.size(); ++i) {
        before.declareLineParser(i);
    }
    EXPECT_EQ(before.declaredMask, 31u);
    EXPECT_EQ(before.declaredSubstrates.getNsNames(), (Strings{"A", "N2"}));
    EXPECT_EQ(before.declaredSubstrates.getSsNames(), (Strings{"C"}));
    EXPECT_EQ(before.declaredSubstrates.getNsConcentrations(), (std::vector<float>{0, 3}));

    // VOLUME after the block rebuilds the set without names and adds no distributions.
    declare({"VOLUME = 10"});
    EXPECT_EQ(processor.declaredMask, 31u);
    EXPECT_EQ(processor.declaredSubstrates.getNsNames(), (Strings{"N1", "N2"}));
    EXPECT_EQ(processor.nsDistributions.size(), 2u);
    EXPECT_EQ(errors(), "");
}

TEST_F(SubstrateBlockTest, InflowInASpecificSubBlockIsIgnored) {
    declare({"SUBSTRATES =", "NSUB =", "END NSUB", "SSUB =", "INFLOW_NS = 9", "END SSUB",
             "end substrates"});
    EXPECT_EQ(processor.inflowConcentrations, (std::vector<float>{0}));
    EXPECT_EQ(errors(), "line 4: INFLOW_NS has no meaning for a specific substrate (ignored)\n");
}

TEST_F(SubstrateBlockTest, ConcentrationKeywordsAfterTheBlockComplain) {
    declare({"SUBSTRATES =", "NSUB =", "END NSUB", "end substrates", "SUBSTRATES_NS = 4",
             "SUBSTRATES_SS = 1"});
    EXPECT_EQ(processor.nsConcentrations, (std::vector<float>{4}));
    EXPECT_EQ(errors(),
              "You can't use SUBSTRATES block and SUBSTRATES_NS instruction simultaneously!\n"
              "You can't use SUBSTRATES block and SUBSTRATES_SS instruction simultaneously!\n"
              "SUBSTRATES_SS at line 5: 1 value(s) beyond the 0 declared substrate(s) ignored\n");
}

TEST_F(SubstrateBlockTest, EarlierCountsKeepEntriesAlignedWithSubstances) {
    declare({"NONSPECIFIC = 1", "SUBSTRATES =", "NSUB =", "SUB_NAME = B", "(1,1,1) = 2", "END NSUB",
             "end substrates", "VOLUME = 1"});
    EXPECT_EQ(processor.nsCount, 2u);
    EXPECT_EQ(processor.nsDistributions, (Strings{"HOMOGENEOUS", "user_defined:(1,1,1) = 2"}));
}

TEST_F(SubstrateBlockTest, UnclosedBlockStopsAtEndDeclare) {
    const std::size_t end =
        declare({"SUBSTRATES =", "NSUB =", "CONCENTRATION = 3", "end declare", "VOLUME = 3"});
    EXPECT_EQ(end, 3u);
    EXPECT_TRUE(processor.nsConcentrations.empty());
    EXPECT_TRUE(processor.inflowConcentrations.empty());
    EXPECT_EQ(processor.declaredMask, 0u);
    EXPECT_NE(errors().find("line 3: NSUB block is not closed before this line"),
              std::string::npos);
}

TEST_F(SubstrateBlockTest, BlockRunningToTheEndOfTheScriptAddsNothing) {
    declare({"SUBSTRATES =", "NSUB =", "CONCENTRATION = 3"});
    EXPECT_TRUE(processor.nsConcentrations.empty());
    EXPECT_EQ(processor.declaredMask, 0u);
}

}  // namespace
}  // namespace microcosm::testing
