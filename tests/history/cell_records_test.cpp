// A cell's packed records read back as the plain rows they were made from: mostly-zero and full
// records, more than 32 positions, signed zeros and NaNs, pools longer or shorter than the
// declared width, and readers that go on from where an earlier one stopped.
#include "history/cell_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace microcosm {
namespace {

struct PlainRecord {
    std::vector<double> sizes;
    std::vector<float> nonspecific;
    std::vector<float> specific;
};

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(CellRecords, ReadBackAsAppendedOnRandomRecords) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t width = random() % 5;
        std::vector<PlainRecord> plain(1 + random() % 30);
        // From every size kept to almost none.
        const unsigned zeroPercent = random() % 101;
        for (PlainRecord& record : plain) {
            record.sizes.resize(random() % 70);
            for (double& size : record.sizes) {
                const unsigned kind = random() % 100;
                if (kind < zeroPercent) {
                    size = 0.0;
                } else if (kind % 17 == 0) {
                    size = -0.0;
                } else if (kind % 23 == 0) {
                    size = std::numeric_limits<double>::quiet_NaN();
                } else {
                    size = std::ldexp(static_cast<double>(random()), -static_cast<int>(kind % 40));
                }
            }
            // Pool lists of any length against the declared width.
            record.nonspecific.resize(random() % (width + 2));
            record.specific.resize(random() % (width + 2));
            for (float& value : record.nonspecific) {
                value = static_cast<float>(random() % 1000) / 7.0f;
            }
            for (float& value : record.specific) {
                value = static_cast<float>(random() % 1000) / 3.0f;
            }
        }
        CellRecords records;
        for (const PlainRecord& record : plain) {
            const std::size_t before = records.bytes();
            records.append(record.sizes.data(), record.sizes.size(), record.nonspecific,
                           record.specific, width);
            EXPECT_LE(records.bytes() - before, CellRecords::bound(record.sizes.size(), width));
        }
        ASSERT_EQ(records.records(), plain.size());
        // Read in two parts, the second reader going on from the first's offset.
        const std::size_t split = random() % (plain.size() + 1);
        std::vector<double> sizes{1.0, 2.0, 3.0};  // stale values from an earlier record
        std::vector<float> concentrations;
        std::size_t offset = 0;
        for (int part = 0; part < 2; ++part) {
            CellRecords::Reader reader(records, offset);
            const std::size_t begin = part == 0 ? 0 : split;
            const std::size_t end = part == 0 ? split : plain.size();
            for (std::size_t k = begin; k < end; ++k) {
                reader.next(sizes, concentrations, width);
                ASSERT_EQ(concentrations.size(), width);
                const PlainRecord& record = plain[k];
                ASSERT_EQ(sizes.size(), record.sizes.size()) << "trial " << trial << ", " << k;
                for (std::size_t j = 0; j < sizes.size(); ++j) {
                    ASSERT_TRUE(sameBits(sizes[j], record.sizes[j]))
                        << "trial " << trial << ", record " << k << ", position " << j << ": "
                        << sizes[j] << " for " << record.sizes[j];
                }
                for (std::size_t s = 0; s < width; ++s) {
                    float expected = 0.0f;
                    if (s < record.nonspecific.size()) {
                        expected = record.nonspecific[s];
                    } else if (s - record.nonspecific.size() < record.specific.size()) {
                        expected = record.specific[s - record.nonspecific.size()];
                    }
                    ASSERT_EQ(concentrations[s], expected) << "trial " << trial << ", " << k;
                }
            }
            offset = reader.offset();
            if (part == 0) {
                // Passing over the records lands where reading them did.
                CellRecords::Reader skipping(records);
                for (std::size_t k = 0; k < split; ++k) {
                    skipping.skip(width);
                }
                ASSERT_EQ(skipping.offset(), offset) << "trial " << trial;
            }
        }
        EXPECT_EQ(offset * sizeof(std::uint32_t), records.bytes());
    }
}

TEST(CellRecords, MostlyEmptyRecordsTakeAFractionOfTheRoom) {
    // Twenty genotypes of which two live in the cell: the case the packing is for.
    std::vector<double> sizes(20, 0.0);
    sizes[3] = 1.5e9;
    sizes[17] = 42.0;
    CellRecords records;
    records.append(sizes.data(), sizes.size(), {1.0f, 2.0f}, {}, 2);
    // The count, two concentrations, one word of bits and two sizes.
    EXPECT_EQ(records.bytes(), 4u * (1 + 2 + 1) + 2 * sizeof(double));
    EXPECT_LT(records.bytes(), CellRecords::bound(20, 2) / 4);
}

}  // namespace
}  // namespace microcosm
