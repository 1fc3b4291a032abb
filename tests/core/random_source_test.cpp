/*
 * Tests that a cell's random stream depends only on its key: the seed, iteration, cell and
 * purpose. A stream opened through a RandomSource must match one built directly from the same four
 * values, and changing any one part of the key must change the draws. Draws must stay within
 * RandomSource::kMax and spread evenly over that range. A RandomState taken from one source and
 * restored into another must reopen the same streams.
 */
#include "core/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace microcosm {
namespace {

// The stream is taken by value, so each call draws from its own copy and leaves the caller's
// stream where it was.
std::vector<std::uint32_t> draws(CellStream stream, int count = 9) {
    std::vector<std::uint32_t> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(stream.next());
    }
    return values;
}

TEST(CellStream, IsAFunctionOfItsKeyAlone) {
    const RandomSource source(42);
    CellStream first = source.stream(7, 3, DrawPurpose::kMutation);
    first.next();
    // A copy goes on with the same numbers; a stream opened again starts over.
    EXPECT_EQ(draws(first), draws(first));
    // A stream from the source must equal one built from seed 42 by hand, so nothing in a source
    // but its seed shapes a stream.
    EXPECT_EQ(draws(source.stream(7, 3, DrawPurpose::kMutation)),
              draws(CellStream(42, 7, 3, DrawPurpose::kMutation)));
}

// One case per key part; `name` labels the instantiated test, and every other field keeps the
// reference key's value.
struct KeyCase {
    const char* name;
    std::uint64_t seed;
    std::uint64_t iteration;
    std::uint64_t cell;
    DrawPurpose purpose;
};

class StreamKey : public ::testing::TestWithParam<KeyCase> {};

// Every part of the key, the cell's bits beyond 32 included, gives other numbers.
TEST_P(StreamKey, AnyOtherKeyDrawsOtherNumbers) {
    const KeyCase& c = GetParam();
    const std::vector<std::uint32_t> reference =
        draws(CellStream(42, 7, 3, DrawPurpose::kMutation));
    EXPECT_NE(draws(CellStream(c.seed, c.iteration, c.cell, c.purpose)), reference);
}

INSTANTIATE_TEST_SUITE_P(
    RandomSource, StreamKey,
    ::testing::Values(KeyCase{"Seed", 43, 7, 3, DrawPurpose::kMutation},
                      KeyCase{"SeedHighBits", 42 + (1ull << 32), 7, 3, DrawPurpose::kMutation},
                      KeyCase{"Iteration", 42, 8, 3, DrawPurpose::kMutation},
                      KeyCase{"Cell", 42, 7, 4, DrawPurpose::kMutation},
                      KeyCase{"CellHighBits", 42, 7, 3 + (1ull << 32), DrawPurpose::kMutation},
                      KeyCase{"Purpose", 42, 7, 3, DrawPurpose::kTransfer}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CellStream, DrawsCoverTheRangeOfRandEvenly) {
    CellStream stream(1, 1, 0, DrawPurpose::kLysis);
    // With 40000 draws the low half should hold 20000 ± 800 of them, and the multiples of ten 4000
    // ± 400.
    constexpr int kDraws = 40000;
    int low = 0;
    int tens = 0;
    for (int i = 0; i < kDraws; ++i) {
        const std::uint32_t value = stream.next();
        ASSERT_LE(value, RandomSource::kMax);
        low += value < RandomSource::kMax / 2 ? 1 : 0;
        tens += value % 10 == 0 ? 1 : 0;
    }
    EXPECT_NEAR(low, kDraws / 2, kDraws / 50);
    EXPECT_NEAR(tens, kDraws / 10, kDraws / 100);
}

// What a checkpoint keeps is enough to open every stream again.
TEST(RandomSource, ARestoredStateOpensTheSameStreams) {
    // A seed wider than 32 bits, so the restore must keep the full width to pass.
    const RandomSource saved(987654321012345ull);
    const RandomState state = saved.state();
    RandomSource restored;
    restored.restore(state);
    EXPECT_EQ(restored.seed(), saved.seed());
    EXPECT_EQ(draws(restored.stream(12, 5, DrawPurpose::kGeneLoss)),
              draws(saved.stream(12, 5, DrawPurpose::kGeneLoss)));
}

}  // namespace
}  // namespace microcosm
