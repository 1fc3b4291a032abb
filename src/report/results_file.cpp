/*
 * Opens a NetCDF file read-only in the constructor and keeps its handle until the destructor
 * closes it. Lookups by name go through the private variable(), which throws ResultsFileError
 * through check. hasVariable, dimension and attribute instead report a missing name as false, 0 or
 * empty text. read() takes the variable's shape first, reads the whole variable when no count is
 * given, converts to doubles and turns fill values into NaN. readStrings copies a one-dimensional
 * string variable and hands the library's strings back to it.
 */
#include "report/results_file.h"

#include <netcdf.h>

#include <cmath>
#include <limits>

namespace microcosm {

namespace {

// Any status other than NC_NOERR becomes a ResultsFileError naming the file, the step that failed
// and the library's own message.
void check(int status, const std::string& path, const std::string& what) {
    if (status != NC_NOERR) {
        throw ResultsFileError("\"" + path + "\": " + what + ": " + nc_strerror(status));
    }
}

// The fill value a reader sees for a variable without a "_FillValue" of its own.
double defaultFill(nc_type type) {
    // Types not listed here, such as NC_CHAR or the unsigned types, get NaN. A value never
    // compares equal to NaN, and the margin test needs a finite fill, so such variables keep all
    // their values unless they have their own "_FillValue".
    switch (type) {
        case NC_FLOAT:
            return static_cast<double>(NC_FILL_FLOAT);
        case NC_DOUBLE:
            return NC_FILL_DOUBLE;
        case NC_INT:
            return NC_FILL_INT;
        case NC_SHORT:
            return NC_FILL_SHORT;
        case NC_BYTE:
            return NC_FILL_BYTE;
        case NC_INT64:
            return static_cast<double>(NC_FILL_INT64);
        default:
            return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace

ResultsFile::ResultsFile(const std::string& path) : path_(path) {
    // A failed open throws from the constructor, so the destructor only ever runs for an object
    // whose open succeeded.
    check(nc_open(path.c_str(), NC_NOWRITE, &file_), path, "can't open it as NetCDF");
}

ResultsFile::~ResultsFile() {
    if (file_ >= 0) {
        nc_close(file_);
    }
}

int ResultsFile::variable(const std::string& name) const {
    int id = -1;
    // Every method that reads a variable calls this first, so a missing name fails with both the
    // file and the variable in the message.
    check(nc_inq_varid(file_, name.c_str(), &id), path_, "variable \"" + name + "\"");
    return id;
}

bool ResultsFile::hasVariable(const std::string& name) const {
    int id = -1;
    return nc_inq_varid(file_, name.c_str(), &id) == NC_NOERR;
}

std::size_t ResultsFile::dimension(const std::string& name) const {
    int id = -1;
    std::size_t length = 0;
    // A failure at either step gives 0, so a caller cannot tell a missing dimension from one of
    // length zero.
    if (nc_inq_dimid(file_, name.c_str(), &id) != NC_NOERR ||
        nc_inq_dimlen(file_, id, &length) != NC_NOERR) {
        return 0;
    }
    return length;
}

std::vector<std::size_t> ResultsFile::shape(const std::string& name) const {
    const int id = variable(name);
    int rank = 0;
    check(nc_inq_varndims(file_, id, &rank), path_, name);
    std::vector<int> dims(static_cast<std::size_t>(rank));
    check(nc_inq_vardimid(file_, id, dims.data()), path_, name);
    std::vector<std::size_t> lengths;
    for (int dim : dims) {
        std::size_t length = 0;
        check(nc_inq_dimlen(file_, dim, &length), path_, name);
        lengths.push_back(length);
    }
    return lengths;
}

std::vector<double> ResultsFile::read(const std::string& name, std::vector<std::size_t> start,
                                      std::vector<std::size_t> count) const {
    const int id = variable(name);
    const std::vector<std::size_t> lengths = shape(name);
    // With no count, the whole variable is read from the origin. A caller who passes a count must
    // pass a start of the same rank.
    if (count.empty()) {
        start.assign(lengths.size(), 0);
        count = lengths;
    }
    // The product of the counts gives the number of values; for example, count {3, 4} gives 12.
    // Any zero count returns an empty vector without calling the library.
    std::size_t total = 1;
    for (std::size_t n : count) {
        total *= n;
    }
    std::vector<double> values(total);
    if (total == 0) {
        return values;
    }
    check(nc_get_vara_double(file_, id, start.data(), count.data(), values.data()), path_, name);
    nc_type type = NC_NAT;
    check(nc_inq_vartype(file_, id, &type), path_, name);
    double fill = defaultFill(type);
    // The variable's own "_FillValue" attribute, when present, replaces the type's default.
    if (double own = 0.0; nc_get_att_double(file_, id, "_FillValue", &own) == NC_NOERR) {
        fill = own;
    }
    const bool floating = type == NC_FLOAT || type == NC_DOUBLE;
    for (double& value : values) {
        // A float's fill value turns into a double that differs from the double of
        // NC_FILL_FLOAT in the last bits on some paths: compare with a margin.
        if (value == fill || (floating && std::isfinite(fill) && fill != 0.0 &&
                              std::abs(value - fill) <= std::abs(fill) * 1e-6)) {
            value = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return values;
}

std::vector<std::string> ResultsFile::readStrings(const std::string& name) const {
    const int id = variable(name);
    const std::vector<std::size_t> lengths = shape(name);
    if (lengths.size() != 1) {
        throw ResultsFileError("\"" + path_ + "\": variable \"" + name +
                               "\" is not a list of texts");
    }
    std::vector<char*> texts(lengths[0], nullptr);
    std::vector<std::string> result;
    // An empty list returns before the library is called with a zero count.
    if (texts.empty()) {
        return result;
    }
    const std::size_t start[1] = {0};
    const std::size_t count[1] = {lengths[0]};
    check(nc_get_vara_string(file_, id, start, count, texts.data()), path_, name);
    for (char* text : texts) {
        result.emplace_back(text != nullptr ? text : "");
    }
    // The library allocated each string, so they are freed only after being copied; a null entry
    // becomes empty text.
    nc_free_string(texts.size(), texts.data());
    return result;
}

std::string ResultsFile::attribute(const std::string& name) const {
    std::size_t length = 0;
    nc_type type = NC_NAT;
    if (nc_inq_att(file_, NC_GLOBAL, name.c_str(), &type, &length) != NC_NOERR) {
        return {};
    }
    // A single NC_STRING value and an NC_CHAR array are both accepted. Any other type, or a failed
    // read, looks the same as a missing attribute.
    if (type == NC_STRING && length == 1) {
        char* value = nullptr;
        if (nc_get_att_string(file_, NC_GLOBAL, name.c_str(), &value) != NC_NOERR) {
            return {};
        }
        std::string text = value != nullptr ? value : "";
        nc_free_string(1, &value);
        return text;
    }
    if (type != NC_CHAR) {
        return {};
    }
    // Character attributes carry no terminator, so the buffer is sized from the length the library
    // reported.
    std::string text(length, '\0');
    if (length > 0 && nc_get_att_text(file_, NC_GLOBAL, name.c_str(), text.data()) != NC_NOERR) {
        return {};
    }
    return text;
}

}  // namespace microcosm
