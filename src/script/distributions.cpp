// Reading of the GRAD and user_defined distribution texts of substances and populations.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "driver/ec_processor.h"
#include "script/text.h"

namespace microcosm {

namespace {

// A coordinate names a cell only as "*" or as a 1-based index.
bool isCoordinate(const std::string& text) {
    if (text == "*") {
        return true;
    }
    std::optional<long long> number = strictInteger(text);
    return number && *number >= 1;
}

void reportDroppedItem(const std::string& item, char kind, std::size_t substance,
                       std::string_view reason) {
    std::cerr << "Distribution of " << kind << (substance + 1) << ": item \"" << trimmed(item)
              << "\" dropped: " << reason << std::endl;
}

bool readCoordinates(const std::string& cellText, int dimension, CellValueRecord& record,
                     std::string& reason) {
    std::vector<std::string> coordinates = splitAny(withoutChars(cellText, ")"), ",");
    if (coordinates.size() < static_cast<std::size_t>(dimension)) {
        reason = "fewer coordinates than the lattice has dimensions";
        return false;
    }
    std::string* targets[] = {&record.x, &record.y, &record.z};
    for (int k = 0; k < dimension && k < 3; ++k) {
        std::string coordinate = trimmed(coordinates[k]);
        if (!isCoordinate(coordinate)) {
            reason = "a coordinate must be \"*\" or a whole number from 1";
            return false;
        }
        *targets[k] = std::move(coordinate);
    }
    return true;
}

bool readItemValue(const std::string& text, char kind, CellValueRecord& record) {
    const std::string value = trimmed(text);
    return kind == 'P' ? readDouble(value, record.populationValue) : readFloat(value, record.value);
}

// An item that cannot be read is dropped: a default record would silently set cell (1,1,1).
void readCellItem(const std::string& rawItem, char kind, std::size_t substance, int dimension,
                  std::vector<CellValueRecord>& records) {
    if (trimmed(rawItem).empty()) {
        return;
    }
    const std::string item = withoutChars(rawItem, "(");
    if (!containsChar(item, '=')) {
        std::cerr << "Bad syntax! Cell coordinates should be written in this way: (i,j,k)"
                  << std::endl;
        reportDroppedItem(rawItem, kind, substance, "no \"=\"");
        return;
    }
    std::vector<std::string> pieces = splitAny(item, "=");
    CellValueRecord record;
    std::string reason;
    if (!readCoordinates(pieces[0], dimension, record, reason)) {
        reportDroppedItem(rawItem, kind, substance, reason);
        return;
    }
    if (!readItemValue(pieces[1], kind, record)) {
        reportDroppedItem(rawItem, kind, substance, "the value is not a number");
        return;
    }
    records.push_back(std::move(record));
}

std::vector<CellValueRecord> readCellValues(const std::string& text, char kind,
                                            std::size_t substance, int dimension) {
    std::vector<CellValueRecord> records;
    if (!startsWithNoCase(text, "user_defined")) {
        return records;
    }
    std::vector<std::string> pieces = splitAny(text, ":");
    if (pieces.size() < 2) {
        return records;
    }
    for (const std::string& item : splitAny(pieces[1], ";")) {
        readCellItem(item, kind, substance, dimension, records);
    }
    return records;
}

}  // namespace

std::vector<std::vector<CellValueRecord>> ECProcessor3D::parseCellValues(char kind) {
    const std::vector<std::string>* texts = nullptr;
    std::size_t count = 0;
    if (kind == 'N') {
        texts = &nsDistributions;
        count = nsCount;
    } else if (kind == 'S') {
        texts = &ssDistributions;
        count = ssCount;
    } else if (kind == 'P') {
        texts = &populationDistributions;
        count = declaredCommunity.count();
    } else {
        std::cerr << "Wrong type of distribution! Only N, S and P are allowed." << std::endl;
        return {};
    }
    std::vector<std::vector<CellValueRecord>> lists(count);
    for (std::size_t i = 0; i < count && i < texts->size(); ++i) {
        lists[i] = readCellValues((*texts)[i], kind, i, dimension);
    }
    return lists;
}

void ECProcessor3D::parseGradients() {
    struct Kind {
        const std::vector<std::string>& texts;
        std::size_t count;
        std::vector<GradientRecord>& gradients;
        char name;
    };
    Kind kinds[] = {{nsDistributions, nsCount, nsGradients, 'N'},
                    {ssDistributions, ssCount, ssGradients, 'S'},
                    {populationDistributions, declaredCommunity.count(), populationGradients, 'P'}};
    for (Kind& kind : kinds) {
        kind.gradients.clear();
        for (std::size_t i = 0; i < kind.count && i < kind.texts.size(); ++i) {
            if (!startsWithNoCase(kind.texts[i], "GRAD")) {
                continue;
            }
            GradientRecord record;
            record.index = static_cast<std::uint32_t>(i);
            std::vector<std::string> pieces = splitAny(kind.texts[i], ":");
            if (pieces.size() > 1) {
                parseGradient(pieces[1], record);
            } else {
                // Without a record the value would become -1; a flat profile keeps the
                // declared value.
                std::cerr << "Distribution of " << kind.name << (i + 1) << ": \"" << kind.texts[i]
                          << "\" has no gradient coefficients (the declared value is used)"
                          << std::endl;
            }
            kind.gradients.push_back(record);
        }
    }
}

void ECProcessor3D::parseGradient(const std::string& text, GradientRecord& record) {
    const std::string padded = text + " ";
    if (!containsChar(padded, ',')) {
        if (dimension != 1) {
            std::cerr << "Wrong dimension of gradient!" << std::endl;
            return;
        }
        readDouble(trimmed(withoutChars(padded, "()")), record.gx);
        return;
    }
    std::vector<std::string> pieces = splitAny(withoutChars(padded, "()"), ",");
    if (pieces.size() != static_cast<std::size_t>(dimension)) {
        std::cerr << "Wrong dimension of gradient!" << std::endl;
        return;
    }
    double* targets[] = {&record.gx, &record.gy, &record.gz};
    for (std::size_t k = 0; k < pieces.size() && k < 3; ++k) {
        readDouble(trimmed(pieces[k]), *targets[k]);
    }
}

}  // namespace microcosm
