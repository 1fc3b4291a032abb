// The byte shuffle of the results file's chunks against the plain byte-by-byte order, for every
// length around the sixteen values the fast path takes at a time.
#include "history/field_chunk_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace microcosm {
namespace {

TEST(FieldChunkWriter, ShuffleMatchesThePlainByteOrderForAnyLength) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    for (std::size_t count = 0; count <= 70; ++count) {
        std::vector<float> values(count);
        for (float& v : values) {
            v = value(random);
        }
        std::vector<std::uint8_t> expected(count * sizeof(float));
        for (std::size_t e = 0; e < count; ++e) {
            std::uint8_t bytes[sizeof(float)];
            std::memcpy(bytes, &values[e], sizeof(float));
            for (std::size_t b = 0; b < sizeof(float); ++b) {
                expected[b * count + e] = bytes[b];
            }
        }
        // One byte more than needed, which must stay untouched.
        std::vector<std::uint8_t> planes(count * sizeof(float) + 1, 0xa5);
        shuffleBytes(values.data(), count, planes.data());
        EXPECT_EQ(planes.back(), 0xa5) << count;
        planes.pop_back();
        EXPECT_EQ(planes, expected) << count << " values";
    }
}

}  // namespace
}  // namespace microcosm
