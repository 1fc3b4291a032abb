#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "declare_fixture.h"

namespace microcosm::testing {
namespace {

using DistributionsTest = DeclareFixture;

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
        clearMessages();
        processor.dimension = c.dimension;
        processor.nsCount = 1;
        processor.nsDistributions = {c.text};
        const auto lists = processor.parseCellValues('N');
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].size(), c.records.size());
        for (std::size_t k = 0; k < c.records.size(); ++k) {
            EXPECT_EQ(lists[0][k].x, c.records[k].x);
            EXPECT_EQ(lists[0][k].y, c.records[k].y);
            EXPECT_EQ(lists[0][k].z, c.records[k].z);
            EXPECT_EQ(lists[0][k].value, c.records[k].value);
        }
        if (c.message.empty()) {
            EXPECT_EQ(errors(), "");
        } else {
            EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        }
    }
}

TEST_F(DistributionsTest, SpecificSubstratesUseTheirOwnListsAndKindsAreChecked) {
    processor.ssCount = 2;
    processor.ssDistributions = {"HOMOGENEOUS", "user_defined:(1,1,1)=2.5"};
    const auto lists = processor.parseCellValues('S');
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0].empty());
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].value, 2.5f);

    EXPECT_TRUE(processor.parseCellValues('Q').empty());
    EXPECT_EQ(errors(), "Wrong type of distribution! Only N, S and P are allowed.\n");
}

struct GradientCase {
    int dimension;
    std::string text;
    double gx, gy, gz;
    std::string message;
};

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
        {3, "GRAD", 0, 0, 0, "\"GRAD\" has no gradient coefficients (the declared value is used)"},
    };
    for (const GradientCase& c : cases) {
        SCOPED_TRACE(c.text);
        clearMessages();
        processor.dimension = c.dimension;
        processor.ssCount = 2;
        processor.ssDistributions = {"HOMOGENEOUS", c.text};
        processor.parseGradients();
        ASSERT_EQ(processor.ssGradients.size(), 1u);
        const GradientRecord& record = processor.ssGradients[0];
        EXPECT_EQ(record.index, 1u);
        EXPECT_DOUBLE_EQ(record.gx, c.gx);
        EXPECT_DOUBLE_EQ(record.gy, c.gy);
        EXPECT_DOUBLE_EQ(record.gz, c.gz);
        if (c.message.empty()) {
            EXPECT_EQ(errors(), "");
        } else {
            EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        }
    }
}

TEST_F(DistributionsTest, GradientsOfEveryKindAreReadOnceEach) {
    processor.dimension = 1;
    processor.nsCount = 2;
    processor.nsDistributions = {"GRAD: 1", "GRAD: 2"};
    processor.parseGradients();
    processor.parseGradients();
    ASSERT_EQ(processor.nsGradients.size(), 2u);
    EXPECT_EQ(processor.nsGradients[1].index, 1u);
    EXPECT_DOUBLE_EQ(processor.nsGradients[1].gx, 2);
    EXPECT_TRUE(processor.ssGradients.empty());
    EXPECT_TRUE(processor.populationGradients.empty());
}

// Declared texts flow from the blocks through to the records that the lattice reads.
TEST_F(DistributionsTest, SubstrateBlockTextsReachTheRecords) {
    declare({"DIMENSION = 2D: 3x3", "SUBSTRATES =", "NSUB =", "distribution (2,*) = 4", "(1,1) = 1",
             "END NSUB", "SSUB =", "DISTRIBUTION = grad: (0.5, -0.25)", "END SSUB",
             "end substrates"});
    const auto lists = processor.parseCellValues('N');
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0].x, "2");
    EXPECT_EQ(lists[0][0].y, "*");
    EXPECT_EQ(lists[0][0].value, 4.0f);
    EXPECT_EQ(lists[0][1].value, 1.0f);
    processor.parseGradients();
    ASSERT_EQ(processor.ssGradients.size(), 1u);
    EXPECT_DOUBLE_EQ(processor.ssGradients[0].gx, 0.5);
    EXPECT_DOUBLE_EQ(processor.ssGradients[0].gy, -0.25);
}

}  // namespace
}  // namespace microcosm::testing
