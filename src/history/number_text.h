// Numbers of the text result files, as the default format of an output stream writes them
// ("%g" with six significant digits), without a stream.
#ifndef MICROCOSM_HISTORY_NUMBER_TEXT_H
#define MICROCOSM_HISTORY_NUMBER_TEXT_H

#include <charconv>
#include <string>

namespace microcosm {

inline void appendNumber(std::string& out, double value) {
    char buffer[32];
    const std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, end.ptr);
}

}  // namespace microcosm

#endif
