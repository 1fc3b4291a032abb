// Compares two NetCDF files through the library: dimensions, every attribute and every value of
// every variable. Where a byte comparison of two runs' "results.nc" only says that they differ,
// this names the variable or attribute, and it sets chosen attributes aside.
#ifndef MICROCOSM_TESTS_SUPPORT_NETCDF_COMPARE_H
#define MICROCOSM_TESTS_SUPPORT_NETCDF_COMPARE_H

#include <netcdf.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace microcosm::testing {

namespace netcdf_detail {

// Owns a read-only handle. id stays -1 when opening fails, and only a handle that actually opened
// is closed.
struct File {
    int id = -1;
    explicit File(const std::string& path) {
        if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) {
            id = -1;
        }
    }
    ~File() {
        if (id >= 0) {
            nc_close(id);
        }
    }
};

// The attribute as bytes, strings spelled out.
inline std::string attributeBytes(int file, int var, const char* name) {
    // Turns an attribute into one string, so that two attributes can be compared with ==.
    nc_type type = NC_NAT;
    std::size_t length = 0;
    nc_inq_att(file, var, name, &type, &length);
    // String attributes are copied out of library-allocated memory, and each is ended with a NUL
    // so that ["ab","c"] and ["a","bc"] differ. The library then frees them.
    if (type == NC_STRING) {
        std::vector<char*> values(length);
        nc_get_att_string(file, var, name, values.data());
        std::string text;
        for (char* value : values) {
            text += std::string(value) + '\0';
        }
        nc_free_string(length, values.data());
        return text;
    }
    std::size_t size = 0;
    nc_inq_type(file, type, nullptr, &size);
    // Other types are read as raw bytes, element count times element size. The type number is put
    // in front, so equal bytes of different types still differ.
    std::string bytes(length * size, '\0');
    nc_get_att(file, var, name, bytes.data());
    return std::to_string(type) + ":" + bytes;
}

// Concatenates "name=value;" for each attribute in index order, leaving out ignored names. The
// same attributes stored in another order therefore give different strings.
inline std::string attributes(int file, int var, const std::set<std::string>& ignored) {
    int count = 0;
    nc_inq_varnatts(file, var, &count);
    std::string all;
    for (int a = 0; a < count; ++a) {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_attname(file, var, a, name);
        if (ignored.count(name) == 0) {
            all += std::string(name) + "=" + attributeBytes(file, var, name) + ";";
        }
    }
    return all;
}

// Produces a shape prefix such as "3x4x" followed by the raw bytes of every value. A scalar has no
// dimensions, so count stays 1 and the shape is empty.
inline std::string values(int file, int var) {
    nc_type type = NC_NAT;
    int dims = 0;
    nc_inq_var(file, var, nullptr, &type, &dims, nullptr, nullptr);
    std::vector<int> ids(static_cast<std::size_t>(dims));
    nc_inq_vardimid(file, var, ids.data());
    std::size_t count = 1;
    std::string shape;
    for (int id : ids) {
        std::size_t length = 0;
        nc_inq_dimlen(file, id, &length);
        count *= length;
        shape += std::to_string(length) + "x";
    }
    // When any dimension has length zero, only the shape is compared and nothing is read.
    if (count == 0) {
        return shape;
    }
    if (type == NC_STRING) {
        std::vector<char*> texts(count);
        nc_get_var_string(file, var, texts.data());
        std::string all = shape;
        for (char* text : texts) {
            // Null string entries are read as "<null>".
            all += std::string(text != nullptr ? text : "<null>") + '\0';
        }
        nc_free_string(count, texts.data());
        return all;
    }
    std::size_t size = 0;
    nc_inq_type(file, type, nullptr, &size);
    std::string bytes(count * size, '\0');
    nc_get_var(file, var, bytes.data());
    return shape + bytes;
}

}  // namespace netcdf_detail

// Empty when the files hold the same dimensions, attributes (but `ignoredGlobal`) and values;
// otherwise the first difference.
inline std::string netcdfDifference(const std::string& a, const std::string& b,
                                    const std::set<std::string>& ignoredGlobal = {}) {
    using namespace netcdf_detail;
    File first(a);
    File second(b);
    // When both files fail to open, only the first is named.
    if (first.id < 0 || second.id < 0) {
        return "can't open " + (first.id < 0 ? a : b);
    }
    // Only global attributes skip names in ignoredGlobal. Variable attributes further down are
    // compared with nothing ignored.
    if (attributes(first.id, NC_GLOBAL, ignoredGlobal) !=
        attributes(second.id, NC_GLOBAL, ignoredGlobal)) {
        return "global attributes differ";
    }
    int dimsA = 0, dimsB = 0, varsA = 0, varsB = 0;
    nc_inq_ndims(first.id, &dimsA);
    nc_inq_ndims(second.id, &dimsB);
    nc_inq_nvars(first.id, &varsA);
    nc_inq_nvars(second.id, &varsB);
    if (dimsA != dimsB || varsA != varsB) {
        return "the numbers of dimensions or variables differ";
    }
    // Dimensions are matched by position, so identical dimensions defined in another order are
    // reported as differing.
    for (int d = 0; d < dimsA; ++d) {
        char nameA[NC_MAX_NAME + 1] = {}, nameB[NC_MAX_NAME + 1] = {};
        std::size_t lengthA = 0, lengthB = 0;
        nc_inq_dim(first.id, d, nameA, &lengthA);
        nc_inq_dim(second.id, d, nameB, &lengthB);
        if (std::strcmp(nameA, nameB) != 0 || lengthA != lengthB) {
            return std::string("dimension ") + nameA + " differs: " + std::to_string(lengthA) +
                   " and " + std::to_string(lengthB);
        }
    }
    // Variables are matched by name. Names are unique within a file and the counts are already
    // equal, so finding every variable of the first file in the second means both hold the same
    // set.
    for (int v = 0; v < varsA; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_varname(first.id, v, name);
        int other = -1;
        if (nc_inq_varid(second.id, name, &other) != NC_NOERR) {
            return std::string("variable ") + name + " is missing";
        }
        if (attributes(first.id, v, {}) != attributes(second.id, other, {})) {
            return std::string("the attributes of ") + name + " differ";
        }
        // Values are compared byte for byte, with no tolerance.
        if (values(first.id, v) != values(second.id, other)) {
            return std::string("the values of ") + name + " differ";
        }
    }
    return {};
}

}  // namespace microcosm::testing

#endif
