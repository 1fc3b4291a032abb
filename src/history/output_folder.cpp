/*
 * Writes result files through raw POSIX descriptors and keeps track of a run folder's result
 * files. `prepare` creates the root, then lists the files in the root, `statistics` and
 * `statistics/biography` whose names `isResultFile` accepts. It then either removes them (with
 * `overwrite`) or refuses an explicit folder that holds them. Each write's outcome goes through
 * `noteWritten` into `written_`, and failures also go into `failures_`. `staleFiles` compares
 * `found_`, filled by `prepare`, against those notes, so `prepare` must run before it means
 * anything.
 */
#include "history/output_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace microcosm {

// Only `mode[0]` is read, so `mode` must not be empty: 'a' appends, anything else truncates. With
// `kept`, O_APPEND is added as well, so "wb" with `kept` both truncates and appends.
int writeWholeFile(const std::string& path, const char* mode, std::string_view text, int* kept) {
    // Without a stream: the lattice build creates thousands of these files.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode[0] == 'a' ? O_APPEND : O_TRUNC) |
                      (kept != nullptr ? O_APPEND : 0);
    const int file = ::open(path.c_str(), flags, 0666);
    // Set to -1 before anything can fail, so every failure leaves -1 there.
    if (kept != nullptr) {
        *kept = -1;
    }
    if (file < 0) {
        // errno of 0 becomes EIO, so a failure never returns 0.
        return errno != 0 ? errno : EIO;
    }
    if (kept == nullptr) {
        return writeAndClose(file, text);
    }
    // On a failed write the descriptor is closed here and `*kept` stays -1; on success it is
    // handed to the caller still open.
    const int error = writeFully(file, text);
    if (error != 0) {
        ::close(file);
        return error;
    }
    *kept = file;
    return 0;
}

int createEmptyFileIn(int folder, const char* name, int* kept) {
    // With `kept`, mknodat is skipped because a descriptor is needed anyway.
    if (kept != nullptr) {
        *kept = -1;
    } else if (::mknodat(folder, name, S_IFREG | 0666, 0) == 0) {
        // No descriptor to open and close: a large lattice creates hundreds of thousands of
        // these, and this takes about a quarter less time.
        return 0;
    }
    // A file already there is emptied; any other reason the node was not made is the open's
    // to tell.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (kept != nullptr ? O_APPEND : 0);
    // Reached when mknodat fails (for example EEXIST on a file already there) or when `kept` is
    // given; O_TRUNC empties an existing file.
    const int file = ::openat(folder, name, flags, 0666);
    if (file < 0) {
        return errno != 0 ? errno : EIO;
    }
    if (kept != nullptr) {
        *kept = file;
        return 0;
    }
    // Writes nothing, so only an error from close is reported.
    return writeAndClose(file, {});
}

int writeFully(int file, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(file, text.data() + done, text.size() - done);
        // An interrupted write is retried; a short write loops to write the rest.
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 counts as EIO, so the loop cannot spin without progress.
        if (wrote <= 0) {
            return wrote < 0 && errno != 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

int writeAndClose(int file, std::string_view text) {
    int error = writeFully(file, text);
    // After EINTR the descriptor is closed on Linux, and what was written stays written.
    if (::close(file) != 0 && errno != EINTR && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    return error;
}

namespace fs = std::filesystem;

OutputFolder::OutputFolder(fs::path root) : root_(std::move(root)) {}

std::string OutputFolder::path(const std::string& relative) const {
    // With an empty root the path stays relative to the current directory.
    return root_.empty() ? relative : (root_ / relative).string();
}

bool OutputFolder::isResultFile(const std::string& relative) {
    // regex_match must cover the whole name, e.g. "statistics/1.2.3_popSize.txt" or
    // "statistics/biography/x.txt"; "statistics/a.b.c_popSize.txt" does not match.
    static const std::regex kNames(
        "(log\\.txt|popCodes\\.txt|events\\.txt|popSize\\.txt|dump\\.substr\\.txt|totals\\.csv|"
        "results\\.nc|run\\.json|report\\.html|statistics/"
        "[0-9]+\\.[0-9]+\\.[0-9]+_(popSize|dump\\.substr|"
        "spectra\\.pop[0-9]+)\\.txt|statistics/biography/[^/]+\\.txt)");
    return std::regex_match(relative, kNames);
}

std::vector<std::string> OutputFolder::findResultFiles() const {
    std::vector<std::string> files;
    const fs::path base = root_.empty() ? fs::path(".") : root_;
    std::error_code error;
    // Only these three folders are scanned, each one level deep; "" is the base itself.
    for (const char* folder : {"", "statistics", "statistics/biography"}) {
        const fs::path dir = base / folder;
        if (!fs::is_directory(dir, error)) {
            continue;
        }
        // Errors are stored in `error` and skipped, so an unreadable folder contributes nothing
        // instead of throwing.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
            if (!entry.is_regular_file(error)) {
                continue;
            }
            const std::string relative = fs::path(folder) / entry.path().filename();
            // Strips a leading '/' when one appears, so each name has the form that `isResultFile`
            // expects.
            const std::string name = relative.front() == '/' ? relative.substr(1) : relative;
            if (isResultFile(name)) {
                files.push_back(name);
            }
        }
    }
    // Sorted, so `found_.front()` in the refusal message is the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

bool OutputFolder::prepare(bool overwrite, std::string& message) {
    std::error_code error;
    if (!root_.empty()) {
        fs::create_directories(root_, error);
        if (error) {
            creatable_ = false;
            message =
                "can't create the output folder \"" + root_.string() + "\": " + error.message();
            return false;
        }
    }
    // The stock kept here is what `staleFiles` later compares against.
    found_ = findResultFiles();
    if (found_.empty()) {
        return true;
    }
    if (overwrite) {
        for (const std::string& name : found_) {
            // Removal errors are ignored; with `overwrite`, a file that cannot be removed just
            // stays.
            fs::remove(path(name), error);
        }
        found_.clear();
        return true;
    }
    // In the current folder earlier results are left as they are and not refused.
    if (!root_.empty()) {
        message = "the output folder \"" + root_.string() +
                  "\" already holds the results of a run (" + found_.front() + " among " +
                  std::to_string(found_.size()) +
                  " files); choose another folder or allow overwriting";
        return false;
    }
    return true;
}

void OutputFolder::noteWritten(const std::string& relative, bool ok, const std::string& reason) {
    // Repeated notes combine, so one failure makes the file count as not written.
    written_.note(relative, ok);
    if (!ok) {
        // emplace does not replace an existing key, so the first reason for a file is the one
        // kept.
        failures_.emplace(relative, reason.empty() ? std::string("not written") : reason);
    }
}

bool OutputFolder::replace(const std::string& relative, const std::string& content,
                           std::string& reason) {
    const std::string target = path(relative);
    // The temporary lies in the same folder as the target, so the rename replaces the target in
    // one step and the target is never seen half written.
    const std::string temporary = target + ".partial";
    int error = writeWholeFile(temporary.c_str(), "wb", content);
    bool ok = error == 0;
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        // errno is captured right after the rename, before remove can change it.
        error = errno;
    }
    if (!ok) {
        // Removes a partial temporary so it does not linger beside the target.
        std::remove(temporary.c_str());
        reason = std::strerror(error);
    }
    // Noted on success too; on success `reason` is left as the caller passed it.
    noteWritten(relative, ok, reason);
    return ok;
}

std::vector<std::string> OutputFolder::staleFiles() const {
    std::vector<std::string> stale;
    for (const std::string& name : found_) {
        // `contains` sorts any pending notes in `written_` before searching.
        if (!written_.contains(name)) {
            stale.push_back(name);
        }
    }
    return stale;
}

}  // namespace microcosm
