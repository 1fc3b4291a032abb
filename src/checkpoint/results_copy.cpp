/*
 * Copies the run's results file beside a checkpoint and back again, counting its length and CRC-32
 * while it copies. copyFile streams the source into a ".partial" file, synchronises and closes it,
 * then renames it over the target, and it removes the partial file on any failure. keepResultsCopy
 * records the length and CRC-32 of a new copy. checkResultsCopy reads a copy without writing it
 * and compares it with the record. restoreResultsCopy copies back but refuses to rename when the
 * content differs from what was kept. Failures are errno values, plus kNotAsKept for a copy that
 * differs.
 */
#include "checkpoint/results_copy.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace microcosm {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor when it leaves scope; -1 means there is nothing to close.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Reads `from` to its end, writing it to `to` when that is open, and counts its length and
// CRC-32. The errno of a failure, 0 when it went well.
int stream(int from, int to, std::uint64_t& length, std::uint32_t& crc) {
    // The buffer is 1u << 20 = 1048576 bytes, which fits the uInt length that crc32 takes.
    std::vector<unsigned char> block(1u << 20);
    // crc32 with a null buffer returns the starting value of the sum.
    uLong sum = crc32(0L, Z_NULL, 0);
    length = 0;
    while (true) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        sum = crc32(sum, block.data(), static_cast<uInt>(size));
        length += size;
        // write may put out fewer bytes than asked, so the loop continues until the whole block is
        // written. A `to` below 0 skips writing, which leaves a read that only counts.
        for (std::size_t done = 0; to >= 0 && done < size;) {
            const ssize_t put = ::write(to, block.data() + done, size - done);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += static_cast<std::size_t>(put);
        }
    }
    crc = static_cast<std::uint32_t>(sum);
    return 0;
}

// errno values are positive, so -1 cannot be mistaken for one.
constexpr int kNotAsKept = -1;

// Copies `source` to `target` under a temporary name, synchronised, then renamed into place,
// unless it differs from `expected` (kNotAsKept then, and `target` is left as it was).
int copyFile(const fs::path& source, const fs::path& target, std::uint64_t& length,
             std::uint32_t& crc, const ResultsCopy* expected = nullptr) {
    Descriptor in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        return errno;
    }
    // For example, a target of "a.results.nc" is first written as "a.results.nc.partial".
    const fs::path temporary = target.string() + ".partial";
    Descriptor out;
    out.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out.fd < 0) {
        return errno;
    }
    int reason = stream(in.fd, out.fd, length, crc);
    // The comparison happens after the whole source has been read, so a differing copy is never
    // synchronised or renamed over the target.
    if (reason == 0 && expected != nullptr &&
        (length != expected->length || crc != expected->crc)) {
        reason = kNotAsKept;
    }
    if (reason == 0 && ::fsync(out.fd) != 0) {
        reason = errno;
    }
    // The descriptor is taken out of the Descriptor before it is closed, so the destructor does
    // not close it a second time. A close error is reported only when nothing failed before it.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0 && reason == 0) {
        reason = errno;
    }
    // The rename happens only after the data is synchronised, so the target holds either its old
    // content or the whole new copy.
    if (reason == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
        reason = errno;
    }
    // The partial file is removed on every failure, including kNotAsKept; an error from the
    // removal is ignored.
    if (reason != 0) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return reason;
}

// Length is compared before CRC, so a copy that is cut short is reported by its byte count. The
// result is empty when both match.
std::string mismatch(const fs::path& copy, const ResultsCopy& kept, std::uint64_t length,
                     std::uint32_t crc) {
    if (length != kept.length) {
        return "the copy of \"results.nc\" \"" + copy.string() + "\" holds " +
               std::to_string(length) + " bytes where the checkpoint wrote " +
               std::to_string(kept.length);
    }
    if (crc != kept.crc) {
        return "the copy of \"results.nc\" \"" + copy.string() +
               "\" is damaged (its CRC-32 does not match)";
    }
    return "";
}

}  // namespace

// For example, "checkpoint-0000001234.mcp" gives "checkpoint-0000001234.results.nc".
fs::path resultsCopyPath(const fs::path& checkpoint) {
    fs::path copy = checkpoint;
    copy.replace_extension(".results.nc");
    return copy;
}

bool keepResultsCopy(const fs::path& source, const fs::path& copy, ResultsCopy& kept,
                     std::string& error) {
    // The record is reset first, so after a failure kept.kept is false.
    kept = ResultsCopy{};
    if (const int reason = copyFile(source, copy, kept.length, kept.crc); reason != 0) {
        error = "can't copy \"" + source.string() + "\" to \"" + copy.string() +
                "\": " + std::strerror(reason);
        return false;
    }
    kept.kept = true;
    return true;
}

bool checkResultsCopy(const fs::path& copy, const ResultsCopy& kept, std::string& error) {
    Descriptor in;
    in.fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    // A failed open gives its errno; otherwise the copy is only read, with -1 as the target.
    const int reason = in.fd < 0 ? errno : stream(in.fd, -1, length, crc);
    if (reason != 0) {
        error = "can't read the copy of \"results.nc\" \"" + copy.string() +
                "\" that the checkpoint needs: " + std::strerror(reason);
        return false;
    }
    error = mismatch(copy, kept, length, crc);
    return error.empty();
}

bool restoreResultsCopy(const fs::path& copy, const ResultsCopy& kept, const fs::path& destination,
                        std::string& error) {
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    const int reason = copyFile(copy, destination, length, crc, &kept);
    // For a copy that differs, the error comes from mismatch with the length and CRC that were
    // counted.
    if (reason == kNotAsKept) {
        error = mismatch(copy, kept, length, crc);
    } else if (reason != 0) {
        error = "can't put \"" + copy.string() + "\" back as \"" + destination.string() +
                "\": " + std::strerror(reason);
    }
    return reason == 0;
}

}  // namespace microcosm
