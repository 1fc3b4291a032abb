#include "genetics/population_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace microcosm {
namespace {

// Calls `visit` with every list, in the order they lie in the block.
template <typename Lists, typename Visit>
void eachList(Lists& lists, Visit&& visit) {
    visit(lists.nsUptake());
    visit(lists.ssUptake());
    visit(lists.ssSynthesis());
    visit(lists.nsWork());
    visit(lists.ssWork());
    visit(lists.sGeneNumbers());
    visit(lists.nGeneNumbers());
}

// Writes a different value into every entry of every list: each entry reads back its own, so
// no two lists share a byte.
void fillAll(PopulationLists& lists, double base) {
    double next = base;
    eachList(lists, [&](auto list) {
        for (auto& v : list) {
            v = static_cast<std::remove_reference_t<decltype(v)>>(next++);
        }
    });
}

// With a `step` of 0, whether every entry is `base`.
bool holdsFill(const PopulationLists& lists, double base, double step = 1.0) {
    double next = base;
    bool same = true;
    eachList(lists, [&](auto list) {
        for (auto v : list) {
            same = same && v == static_cast<decltype(v)>(next);
            next += step;
        }
    });
    return same;
}

TEST(PopulationLists, ListsHaveTheirLengthsStartAtZeroAndNeverOverlap) {
    // Odd lengths put the floats and the numbers at every offset after the doubles.
    const PopulationLists::Lengths shapes[] = {
        {2, 1, 1, 2, 1, 1, 1}, {3, 0, 0, 3, 0, 0, 3}, {0, 5, 5, 0, 5, 2, 0}, {1, 1, 1, 1, 1, 7, 9}};
    for (const auto& lengths : shapes) {
        PopulationLists lists(lengths);
        const PopulationLists::Lengths made = {
            lists.nsUptake().size(),    lists.ssUptake().size(), lists.ssSynthesis().size(),
            lists.nsWork().size(),      lists.ssWork().size(),   lists.sGeneNumbers().size(),
            lists.nGeneNumbers().size()};
        EXPECT_EQ(made, lengths);
        EXPECT_TRUE(holdsFill(lists, 0.0, 0.0));
        fillAll(lists, 1.0);
        EXPECT_TRUE(holdsFill(lists, 1.0));
    }
}

TEST(PopulationLists, ACopyIsDeepAndListsOfNothingAreEmpty) {
    PopulationLists original({4, 2, 2, 4, 2, 3, 3});  // two cache lines
    fillAll(original, 10.0);
    PopulationLists copy(original);
    PopulationLists assigned;
    assigned = original;
    fillAll(original, 100.0);
    EXPECT_TRUE(holdsFill(copy, 10.0));
    EXPECT_TRUE(holdsFill(assigned, 10.0));
    EXPECT_NE(copy.nsUptake().data(), original.nsUptake().data());

    PopulationLists moved(std::move(copy));
    EXPECT_TRUE(holdsFill(moved, 10.0));
    // What is left behind holds nothing, and may still be asked for (the lengths stay with it).
    EXPECT_TRUE(copy.nsUptake().empty());  // NOLINT(bugprone-use-after-move)
    copy.prefetch();

    const PopulationLists empty;
    const PopulationLists none({0, 0, 0, 0, 0, 0, 0});
    for (const PopulationLists* lists : {&empty, &none}) {
        EXPECT_TRUE(lists->nsUptake().empty());
        EXPECT_TRUE(lists->nGeneNumbers().empty());
        lists->prefetch();
    }
}

}  // namespace
}  // namespace microcosm
