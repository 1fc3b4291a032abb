#include "history/written_files.h"

#include <algorithm>

namespace microcosm {

void WrittenFiles::note(std::string_view name, bool ok) {
    if (Note* known = findSorted(name)) {
        known->ok = known->ok && ok;
        return;
    }
    notes_.push_back({names_.size(), static_cast<std::uint32_t>(name.size()), ok});
    names_.append(name);
    // Sorted in once the unsorted ones are as many as half the others: each note is then moved
    // a few times at most, and a file noted again is mostly found among the sorted ones.
    const std::size_t unsorted = notes_.size() - sorted_;
    if (unsorted > 64 && unsorted > sorted_ / 2) {
        settle();
    }
}

bool WrittenFiles::contains(std::string_view name) const {
    settle();
    return findSorted(name) != nullptr;
}

WrittenFiles::Note* WrittenFiles::findSorted(std::string_view name) const {
    const auto end = notes_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    const auto at =
        std::lower_bound(notes_.begin(), end, name,
                         [&](const Note& n, std::string_view v) { return nameOf(n) < v; });
    return at != end && nameOf(*at) == name ? &*at : nullptr;
}

void WrittenFiles::settle() const {
    if (sorted_ == notes_.size()) {
        return;
    }
    const auto byName = [&](const Note& a, const Note& b) { return nameOf(a) < nameOf(b); };
    const auto middle = notes_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    // Stable: a name's notes stay in the order they were made, so its first one is kept.
    std::stable_sort(middle, notes_.end(), byName);
    std::inplace_merge(notes_.begin(), middle, notes_.end(), byName);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        if (kept > 0 && nameOf(notes_[kept - 1]) == nameOf(notes_[i])) {
            notes_[kept - 1].ok = notes_[kept - 1].ok && notes_[i].ok;
        } else {
            notes_[kept++] = notes_[i];
        }
    }
    notes_.resize(kept);
    sorted_ = kept;
}

std::map<std::string, bool> WrittenFiles::toMap() const {
    std::map<std::string, bool> files;
    forEach([&](std::string_view name, bool ok) { files.emplace_hint(files.end(), name, ok); });
    return files;
}

void WrittenFiles::assign(const std::map<std::string, bool>& files) {
    names_.clear();
    notes_.clear();
    sorted_ = 0;
    for (const auto& [name, ok] : files) {
        note(name, ok);
    }
    settle();
}

}  // namespace microcosm
