// The notes of which result files a run wrote, for its manifest and its checkpoints: by name,
// written or not. A lattice of 64,000 cells makes 384,000 result files, six a cell; a map of
// strings held about 130 bytes for each, together a fifth of the 4 KiB the recorder may hold for
// a cell. Here a name takes its characters and 16 bytes.
#ifndef MICROCOSM_HISTORY_WRITTEN_FILES_H
#define MICROCOSM_HISTORY_WRITTEN_FILES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace microcosm {

class WrittenFiles {
  public:
    // Notes `name` as written or not: a file noted more than once counts as written only when
    // every note said so.
    void note(std::string_view name, bool ok);
    bool empty() const { return notes_.empty(); }
    // Whether `name` was noted.
    bool contains(std::string_view name) const;
    // Every file noted, in the order of their names, with whether it was written.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        settle();
        for (const Note& n : notes_) {
            visit(nameOf(n), n.ok);
        }
    }
    std::map<std::string, bool> toMap() const;
    void assign(const std::map<std::string, bool>& files);

  private:
    // The names of a lattice's files, noted again between two sortings, may together pass 4 GiB:
    // the offset takes 64 bits, a name (a path) fits in 32.
    struct Note {
        std::uint64_t offset = 0;  // of the name in names_
        std::uint32_t length = 0;
        bool ok = false;
    };
    std::string_view nameOf(const Note& n) const { return {names_.data() + n.offset, n.length}; }
    // The note of `name` among the sorted ones, or null.
    Note* findSorted(std::string_view name) const;
    // Sorts the notes made since the last call in among the others, and makes each name's
    // notes one.
    void settle() const;

    std::string names_;
    // Sorted by name up to sorted_, then in the order noted: the lattice build notes thousands of
    // files one after the other, each sorted in when it is read or when the unsorted ones grow.
    mutable std::vector<Note> notes_;
    mutable std::size_t sorted_ = 0;
};

}  // namespace microcosm

#endif
