// Going on with "results.nc" from a checkpoint. NetCDF has no way to shorten an unlimited
// dimension, so the file is made anew and given what the old one held up to the checkpoint:
// the values of every variable and attribute are those of a run that never stopped, the bytes of
// the HDF5 file are not.
#include <netcdf.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "history/netcdf_recorder.h"

namespace microcosm {

namespace {

// Closes the old file on every way out of `resume`, including the returns through `fail`; `resume`
// sets `id` to -1 after closing the file itself, so it is never closed twice.
struct OpenFile {
    int id = -1;
    ~OpenFile() {
        if (id >= 0) {
            nc_close(id);
        }
    }
};

// Copies variable `from` of `source` into `to` of `target`, as far as `counts` reaches, one
// record at a time along a record dimension so that a long run never needs its whole history in
// memory.
bool copyVariable(int source, int from, int target, int to, const std::vector<std::size_t>& counts,
                  bool byRecord, std::string& error) {
    // The size comes from the source variable's type; for NC_STRING the buffer holds `char*`
    // pointers instead, which nc_get_vara allocates.
    nc_type type = NC_NAT;
    nc_inq_vartype(source, from, &type);
    std::size_t typeSize = 0;
    nc_inq_type(source, type, nullptr, &typeSize);
    std::vector<std::size_t> start(counts.size(), 0);
    std::vector<std::size_t> count = counts;
    // With `byRecord`, the copy walks the first dimension one index at a time. For example, counts
    // {100, 40, 40} give 100 steps of 1×40×40 = 1600 values each; without it, one step moves
    // everything.
    std::size_t steps = 1;
    if (byRecord && !counts.empty()) {
        steps = counts[0];
        count[0] = 1;
    }
    std::size_t values = 1;
    for (std::size_t c : count) {
        values *= c;
    }
    // The buffer is sized for one step only and reused for every step.
    std::vector<unsigned char> buffer(values * (type == NC_STRING ? sizeof(char*) : typeSize));
    for (std::size_t step = 0; step < steps; ++step) {
        if (byRecord && !counts.empty()) {
            start[0] = step;
        }
        // The put runs only after a successful get; a failure of either one stops the copy with
        // its message.
        int status = nc_get_vara(source, from, start.data(), count.data(), buffer.data());
        if (status == NC_NOERR) {
            status = nc_put_vara(target, to, start.data(), count.data(), buffer.data());
            if (type == NC_STRING) {
                // The strings the get allocated are freed even when the put failed.
                nc_free_string(values, reinterpret_cast<char**>(buffer.data()));
            }
        }
        if (status != NC_NOERR) {
            error = nc_strerror(status);
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<NetcdfRecorder> NetcdfRecorder::resume(
    const std::string& path, std::array<std::size_t, 3> shape,
    const std::vector<std::string>& nonspecific, const std::vector<std::string>& specific,
    const std::map<std::string, std::string>& attributes, const Extent& extent,
    std::string& error) {
    // The old file is renamed aside so the new recorder can create a file at `path`; every failure
    // after this renames it back.
    const std::string kept = path + ".before-resume";
    std::error_code moved;
    std::filesystem::rename(path, kept, moved);
    if (moved) {
        error = "can't set \"" + path + "\" aside: " + moved.message();
        return nullptr;
    }
    OpenFile old;
    if (int status = nc_open(kept.c_str(), NC_NOWRITE, &old.id); status != NC_NOERR) {
        // Cleared so the destructor does not close an id from a failed open.
        old.id = -1;
        // Renamed back; any error of this rename is not reported, because `moved` is only read
        // before it.
        std::filesystem::rename(kept, path, moved);
        error = "can't read \"" + path + "\": " + nc_strerror(status);
        return nullptr;
    }
    auto recorder =
        std::make_unique<NetcdfRecorder>(path, shape, nonspecific, specific, attributes);
    // The new recorder is destroyed before the old file is renamed back over the file it created.
    auto fail = [&](const std::string& why) -> std::unique_ptr<NetcdfRecorder> {
        error = why;
        recorder.reset();
        std::error_code ignored;
        std::filesystem::rename(kept, path, ignored);
        return nullptr;
    };
    if (!recorder->ok()) {
        return fail(recorder->error());
    }
    int variables = 0;
    nc_inq_nvars(old.id, &variables);
    for (int v = 0; v < variables; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        int dimensions = 0;
        nc_inq_varname(old.id, v, name);
        nc_inq_varndims(old.id, v, &dimensions);
        std::vector<int> ids(static_cast<std::size_t>(dimensions));
        nc_inq_vardimid(old.id, v, ids.data());
        int target = -1;
        // Variables are matched by name; an old variable the new file does not have stops the
        // resume.
        if (nc_inq_varid(recorder->file_, name, &target) != NC_NOERR) {
            return fail("\"" + path + "\" holds a variable \"" + name +
                        "\" that this run does not write");
        }
        std::vector<std::size_t> counts;
        bool empty = false;
        bool byRecord = false;
        for (int d = 0; d < dimensions; ++d) {
            char dimension[NC_MAX_NAME + 1] = {};
            std::size_t length = 0;
            nc_inq_dim(old.id, ids[static_cast<std::size_t>(d)], dimension, &length);
            const std::string dim = dimension;
            std::size_t wanted = length;
            // Only time, population and allele_record are cut to the checkpoint; other dimensions
            // are copied whole. For example, 120 records on disk and 100 at the checkpoint copy
            // 100. Copying goes record by record only when time is a variable's first dimension.
            if (dim == "time") {
                wanted = extent.records;
                byRecord = d == 0;
            } else if (dim == "population") {
                wanted = extent.populations;
            } else if (dim == "allele_record") {
                wanted = extent.alleles;
            }
            // A file that holds fewer values than the checkpoint counts cannot be resumed from.
            if (wanted > length) {
                return fail("\"" + path + "\" holds " + std::to_string(length) + " along \"" + dim +
                            "\" where the checkpoint counts " + std::to_string(wanted));
            }
            // A variable with any zero-length dimension has nothing to copy, so the copy is
            // skipped.
            empty = empty || wanted == 0;
            counts.push_back(wanted);
        }
        std::string why;
        if (!empty && !copyVariable(old.id, v, recorder->file_, target, counts, byRecord, why)) {
            return fail("can't copy \"" + std::string(name) + "\" of \"" + path + "\": " + why);
        }
    }
    // The counters continue from the checkpoint, so the next append starts right after the copied
    // records.
    recorder->records_ = extent.records;
    recorder->alleles_ = extent.alleles;
    recorder->sync();
    if (!recorder->ok()) {
        return fail(recorder->error());
    }
    // The old file is closed and deleted only after everything succeeded; an error from remove is
    // ignored.
    nc_close(old.id);
    old.id = -1;
    std::error_code removed;
    std::filesystem::remove(kept, removed);
    return recorder;
}

}  // namespace microcosm
