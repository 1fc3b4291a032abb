// The compact notes of written files against a map of names, the plain way to keep them.
#include "history/written_files.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace microcosm {
namespace {

std::vector<std::pair<std::string, bool>> listed(const WrittenFiles& files) {
    std::vector<std::pair<std::string, bool>> out;
    files.forEach([&](std::string_view name, bool ok) { out.emplace_back(name, ok); });
    return out;
}

// Notes in random order, many names noted again (some written, some not), read between notes
// as the recorder's checkpoints read them, and put back as a resumed run does.
TEST(WrittenFiles, KeepWhatAMapOfNamesKeeps) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        WrittenFiles files;
        std::map<std::string, bool> plain;
        const int count = std::uniform_int_distribution<int>(0, 3000)(random);
        const int names = std::uniform_int_distribution<int>(1, 2000)(random);
        for (int i = 0; i < count; ++i) {
            const int n = std::uniform_int_distribution<int>(0, names - 1)(random);
            // Names that share beginnings and differ in length, as the cell files' do.
            const std::string name = "statistics/" + std::to_string(n % 37) + "." +
                                     std::to_string(n) + (n % 3 == 0 ? "_popSize.txt" : ".txt");
            const bool ok = std::uniform_int_distribution<int>(0, 9)(random) != 0;
            files.note(name, ok);
            auto [at, inserted] = plain.try_emplace(name, ok);
            if (!inserted) {
                at->second = at->second && ok;
            }
            if (i % 997 == 0) {
                EXPECT_EQ(files.toMap(), plain);
            }
        }
        const std::vector<std::pair<std::string, bool>> expected(plain.begin(), plain.end());
        EXPECT_EQ(listed(files), expected);
        EXPECT_EQ(files.empty(), plain.empty());
        for (const auto& [name, ok] : plain) {
            EXPECT_TRUE(files.contains(name));
            EXPECT_FALSE(files.contains(name + "x"));
        }
        WrittenFiles resumed;
        resumed.note("earlier.txt", true);
        resumed.assign(plain);
        EXPECT_EQ(listed(resumed), expected);
    }
}

}  // namespace
}  // namespace microcosm
