// One table from every keyword and its synonyms to one handler, shared by the declaration block
// and the command schedule.
#ifndef MICROCOSM_SCRIPT_KEYWORD_TABLE_H
#define MICROCOSM_SCRIPT_KEYWORD_TABLE_H

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace microcosm {

template <typename Handler>
class KeywordTable {
  public:
    struct Entry {
        std::initializer_list<const char*> keywords;
        Handler handler;
    };

    KeywordTable(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) {
            for (const char* keyword : entry.keywords) {
                handlers_.emplace(keyword, entry.handler);
            }
        }
    }

    // The handler of an upper-case keyword, or nullptr when the keyword is unknown.
    const Handler* find(const std::string& keyword) const {
        auto it = handlers_.find(keyword);
        return it == handlers_.end() ? nullptr : &it->second;
    }

    // Every keyword and synonym, in byte order.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : handlers_) {
            all.push_back(entry.first);
        }
        return all;
    }

  private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace microcosm

#endif
