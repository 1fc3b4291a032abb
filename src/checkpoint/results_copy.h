// The copy of "results.nc" that a checkpoint keeps beside its file ("checkpoint-N.results.nc"
// beside "checkpoint-N.mcp"). NetCDF cannot shorten a file to an earlier record, and a file
// rebuilt through the library holds the same values in other bytes; a run that goes on from the
// copy makes the same library calls on the same bytes as the run that never stopped.
#ifndef MICROCOSM_CHECKPOINT_RESULTS_COPY_H
#define MICROCOSM_CHECKPOINT_RESULTS_COPY_H

#include <filesystem>
#include <string>

#include "checkpoint/checkpoint.h"

namespace microcosm {

// "checkpoint-N.results.nc" for "checkpoint-N.mcp".
std::filesystem::path resultsCopyPath(const std::filesystem::path& checkpoint);

// Copies `source` to `copy` (under a temporary name, synchronised, then renamed) and notes its
// length and CRC-32 in `kept`. False, with `error`, when it could not be written.
bool keepResultsCopy(const std::filesystem::path& source, const std::filesystem::path& copy,
                     ResultsCopy& kept, std::string& error);

// False, with `error` naming the copy, when it is missing or not the file that was kept.
bool checkResultsCopy(const std::filesystem::path& copy, const ResultsCopy& kept,
                      std::string& error);

// Puts the copy in place of `destination` (under a temporary name, then renamed), checking it
// again on the way.
bool restoreResultsCopy(const std::filesystem::path& copy, const ResultsCopy& kept,
                        const std::filesystem::path& destination, std::string& error);

}  // namespace microcosm

#endif
