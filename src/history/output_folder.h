// The folder that receives a run's result files: every result path is made here, and the
// files written (or not) are listed for the run's manifest.
#ifndef MICROCOSM_HISTORY_OUTPUT_FOLDER_H
#define MICROCOSM_HISTORY_OUTPUT_FOLDER_H

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/written_files.h"

namespace microcosm {

// Writes `text` to the file at `path` opened with `mode` ("wb" or "ab") and closes it; returns 0,
// or the errno of the first step that failed. With `kept`, the file is opened for appending and
// its descriptor is left open there instead (-1 when the write failed).
int writeWholeFile(const std::string& path, const char* mode, std::string_view text,
                   int* kept = nullptr);
// Creates the empty file `name` in the open folder `folder`, or empties the one there; with
// `kept`, leaves it open for appending there (-1 when it could not be made). Returns 0, or the
// errno of the step that failed.
int createEmptyFileIn(int folder, const char* name, int* kept = nullptr);
// Writes `text` to the open descriptor `file` and closes it; returns 0, or the errno of the
// first step that failed.
int writeAndClose(int file, std::string_view text);
// Writes the whole of `text` to the open descriptor `file`; returns 0, or the errno of the write
// that failed.
int writeFully(int file, std::string_view text);

class OutputFolder {
  public:
    // "" is the current folder.
    explicit OutputFolder(std::filesystem::path root = {});

    // Creates the folder when missing and takes stock of the result files it already holds.
    // An explicit folder that holds another run's results is refused unless `overwrite`; with
    // `overwrite` only files a run writes are removed. False, with `message`, when refused or
    // when the folder cannot be made.
    bool prepare(bool overwrite, std::string& message);

    // `relative` inside the folder.
    std::string path(const std::string& relative) const;
    const std::filesystem::path& root() const { return root_; }
    bool isCurrentFolder() const { return root_.empty(); }

    // What became of a result file: written, or a failure; the first reason given for a
    // failure is kept for the terminal.
    void noteWritten(const std::string& relative, bool ok, const std::string& reason = "");
    const WrittenFiles& written() const { return written_; }
    // The files that could not be written, with why.
    const std::map<std::string, std::string>& failures() const { return failures_; }
    // A run that goes on from a checkpoint: the folder's notes as they were then.
    void restoreNotes(const std::map<std::string, bool>& written,
                      std::map<std::string, std::string> failures) {
        written_.assign(written);
        failures_ = std::move(failures);
    }
    // False when `prepare` could not make the folder (as opposed to refusing a used one).
    bool creatable() const { return creatable_; }

    // Writes `content` as the whole of `relative`: first to a temporary name beside it, then
    // renamed, so the file is never seen half written. Notes the outcome; false with `reason`.
    bool replace(const std::string& relative, const std::string& content, std::string& reason);

    // Result files found by `prepare` that this run has not (re)written: an earlier run's.
    std::vector<std::string> staleFiles() const;

    // True for the name (relative to a run folder) of a file some run writes.
    static bool isResultFile(const std::string& relative);

  private:
    std::vector<std::string> findResultFiles() const;

    std::filesystem::path root_;
    std::vector<std::string> found_;
    WrittenFiles written_;
    std::map<std::string, std::string> failures_;
    bool creatable_ = true;
};

}  // namespace microcosm

#endif
