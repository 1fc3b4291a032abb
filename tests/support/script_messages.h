// The messages of a script reader's log without their location: the text of each message as
// the system words it, the file name, line number, source line and caret taken away.
#ifndef MICROCOSM_TESTS_SUPPORT_SCRIPT_MESSAGES_H
#define MICROCOSM_TESTS_SUPPORT_SCRIPT_MESSAGES_H

#include <regex>
#include <sstream>
#include <string>

namespace microcosm::testing {

inline std::string bareMessages(const std::string& located) {
    static const std::regex head(R"(^\S+?(:\d+)?: (warning|error): (.*)$)");
    static const std::regex source(R"(^[ 0-9]{5} \| .*$)");
    std::istringstream in(located);
    std::string out;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, head)) {
            out += match[3].str() + "\n";
        } else if (!std::regex_match(line, source)) {
            out += line + "\n";
        }
    }
    return out;
}

}  // namespace microcosm::testing

#endif
