// Numbers of the text result files, as the default format of an output stream writes them
// ("%g" with six significant digits), without a stream.
#ifndef MICROCOSM_HISTORY_NUMBER_TEXT_H
#define MICROCOSM_HISTORY_NUMBER_TEXT_H

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace microcosm {

namespace number_text {

// Writes `value` with std::to_chars, which rounds the exact binary value.
inline char* exact(char* out, char* end, double value) {
    return std::to_chars(out, end, value, std::chars_format::general, 6).ptr;
}

// The powers of ten that a double holds exactly.
inline constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Six significant digits of a positive `value` and its decimal exponent, rounded as "%g" rounds
// them; false when the value lies too close to a rounding tie (or outside the range of exact
// scaling) to be sure, and the exact path must decide.
inline bool sixDigits(double value, std::uint32_t& digits, int& exponent) {
    if (!(value >= 1e-17 && value < 1e22)) {
        return false;
    }
    // The binary exponent gives the decimal one or one less: log10(2) is 1233 / 4096 to within
    // what 70 binary exponents can tell apart.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7ffU) - 1023;
    int e = (binary * 1233) >> 12;
    // The negative powers are not exact; a value next to one is sorted out below.
    if (e + 1 >= 0 ? value >= kPowers[e + 1] : value * kPowers[-(e + 1)] >= 1.0) {
        ++e;
    }
    // One correctly rounded operation with an exact power: the error is below half a unit in
    // the last place of a number under 1e6, far below the margin kept from a tie.
    const int shift = 5 - e;
    if (shift > 22) {
        return false;
    }
    const double scaled = shift >= 0 ? value * kPowers[shift] : value / kPowers[-shift];
    if (!(scaled >= 99999.0 && scaled < 1000000.0)) {
        return false;
    }
    auto m = static_cast<std::uint32_t>(scaled);  // the whole part: the number is positive
    const double fraction = scaled - static_cast<double>(m);
    if (std::fabs(fraction - 0.5) < 1e-6) {
        return false;
    }
    m += fraction > 0.5 ? 1U : 0U;
    if (m < 100000U) {
        return false;
    }
    if (m == 1000000U) {
        m = 100000U;
        ++e;
    }
    digits = m;
    exponent = e;
    return true;
}

// "%g" of six digits `m` (100000..999999) times ten to `exponent` - 5.
inline char* format(char* out, std::uint32_t m, int exponent) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // The digits, then room for the fixed-size copies below to read past them.
    char d[16] = {};
    const std::uint32_t pairs[3] = {m / 10000U, m / 100U % 100U, m % 100U};
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = kPairs[2 * pairs[i]];
        d[2 * i + 1] = kPairs[2 * pairs[i] + 1];
    }
    int last = 5;  // the last digit kept: trailing zeros go
    while (last > 0 && d[last] == '0') {
        --last;
    }
    // Copies of a fixed size (whatever lies past the number is overwritten later or unused):
    // the caller leaves 32 bytes.
    if (exponent >= -4 && exponent < 6) {
        if (exponent >= 0) {
            std::memcpy(out, d, 6);
            if (last <= exponent) {
                return out + exponent + 1;
            }
            out[exponent + 1] = '.';
            std::memcpy(out + exponent + 2, d + exponent + 1, 5);
            return out + last + 2;
        }
        const int zeros = -exponent - 1;
        std::memcpy(out, "0.000", 5);
        std::memcpy(out + 2 + zeros, d, 6);
        return out + 2 + zeros + last + 1;
    }
    *out = d[0];
    if (last > 0) {
        out[1] = '.';
        std::memcpy(out + 2, d + 1, 5);
        out += last + 2;
    } else {
        out += 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) {
        *out++ = static_cast<char>('0' + magnitude / 100);
    }
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

}  // namespace number_text

// Writes `value` into `out` (at least 32 bytes) and returns the end. Most numbers take a short
// path; those next to a rounding tie and numbers beyond the exact powers of ten take
// std::to_chars, so the text is the same as std::to_chars would write.
inline char* writeNumber(char* out, double value) {
    if (value == 0.0) {
        // Common in the files of a sparse lattice. "-0" for a negative zero, as std::to_chars
        // writes it.
        if (std::signbit(value)) {
            *out++ = '-';
        }
        *out++ = '0';
        return out;
    }
    const double magnitude = std::fabs(value);
    std::uint32_t digits = 0;
    int exponent = 0;
    if (!number_text::sixDigits(magnitude, digits, exponent)) {
        return number_text::exact(out, out + 32, value);
    }
    if (value < 0.0) {
        *out++ = '-';
    }
    return number_text::format(out, digits, exponent);
}

inline void appendNumber(std::string& out, double value) {
    char buffer[32];
    out.append(buffer, writeNumber(buffer, value));
}

}  // namespace microcosm

#endif
