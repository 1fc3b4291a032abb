// The short path of the result files' numbers against std::to_chars, which the text files were
// always written with: the same text for edge values and for many random ones.
#include "history/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace microcosm {
namespace {

// The text of std::to_chars in general format with six significant digits, the same text printf's
// "%g" gives: 123456.0 stays "123456", while 999999.5 rounds to seven digits, 1e+06, and so turns
// to exponent form. A text of six digits, a sign and an exponent of three digits, such as
// "-1.79769e+308", is far below the 64 characters of the buffer.
std::string reference(double value) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, end.ptr);
}

// The text appendNumber leaves in a string that starts empty, so the comparison sees only what it
// added.
std::string fast(double value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

TEST(NumberText, EdgeValuesAsToChars) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values at the turns of "%g": 1e-4 and 1e-5 on either side of the switch to exponent form,
    // 999999.5 and 999998.5 as exact binary ties, the extremes, subnormals, infinities and NaN.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             10.0,
                             0.1,
                             0.5,
                             2e10,
                             1e10,
                             4e-5,
                             1e-4,
                             1e-5,
                             9.99999e-5,
                             0.0001,
                             123456.0,
                             999999.0,
                             999999.5,
                             999998.5,
                             1e6,
                             999999.4999999,
                             9999995.0,
                             9.999995,
                             1.0000005,
                             1.0000015,
                             0.12345650000000001,
                             1.234565,
                             1.234575,
                             12345.65,
                             2.5e-5,
                             1e-17,
                             9.9999e-18,
                             1e22,
                             9.99999e21,
                             1e-300,
                             1e300,
                             5e-324,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             inf,
                             -inf,
                             std::nan(""),
                             0.3,
                             0.7,
                             1.5,
                             2.5,
                             100.5,
                             1234567.0,
                             123456.5,
                             3.14159265358979,
                             6.02214076e23,
                             1.602e-19,
                             99999.95,
                             0.00099999,
                             0.000999995,
                             0.00999995,
                             5e-5,
                             5.5e-5,
                             1e5,
                             1e-1,
                             1e-2,
                             1e-3,
                             1e20,
                             1e21};
    for (double value : values) {
        EXPECT_EQ(fast(value), reference(value)) << value;
        // The negation covers -0.0, -inf and a NaN with its sign bit set, without listing them
        // twice.
        EXPECT_EQ(fast(-value), reference(-value)) << -value;
    }
}

// Decimal numbers of six and seven digits (the ties of "%g" lie among those of seven), numbers
// of any magnitude, and neighbours of powers of ten, one unit in the last place apart.
TEST(NumberText, RandomValuesAsToChars) {
    // A fixed seed draws the same 300000 cases on every run, so a failing value can be found
    // again.
    std::mt19937_64 random(20261213);
    // Exponents from -25 to 25 with seven digits reach from about 1e-19 to about 1e32.
    std::uniform_int_distribution<int> exponents(-25, 25);
    std::uniform_int_distribution<std::uint64_t> digits7(1000000, 9999999);
    // The default range of the distribution is every 64-bit value, so the bit patterns include
    // NaNs, infinities and subnormals.
    std::uniform_int_distribution<std::uint64_t> bits;
    std::size_t compared = 0;
    for (int i = 0; i < 300000; ++i) {
        const int exponent = exponents(random);
        const double decimal = static_cast<double>(digits7(random)) * std::pow(10.0, exponent);
        // Dropping the last of seven digits leaves six, from 100000 to 999999.
        const double decimalOf6 =
            static_cast<double>(digits7(random) / 10) * std::pow(10.0, exponent);
        double any = 0.0;
        const std::uint64_t pattern = bits(random);
        static_assert(sizeof any == sizeof pattern);
        std::memcpy(&any, &pattern, sizeof any);
        const double power = std::pow(10.0, exponent);
        // Six values per draw: both decimals, the random bits, and the power of ten with its two
        // neighbouring doubles.
        for (double value : {decimal, decimalOf6, any, std::nextafter(power, 0.0),
                             std::nextafter(power, 1e300), power}) {
            // An assertion ends the test at the first difference rather than report up to 1.8
            // million of them.
            ASSERT_EQ(fast(value), reference(value)) << value;
            ++compared;
        }
    }
    // 300000 draws of six values each give 1800000, so no draw was skipped.
    EXPECT_EQ(compared, 1800000U);
}

}  // namespace
}  // namespace microcosm
