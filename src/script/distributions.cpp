// Reading of the GRAD and user_defined distribution texts of substances and populations.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "script/declaration_reader.h"
#include "script/distribution_text.h"
#include "script/text.h"

namespace microcosm {

namespace {

// A coordinate names a cell only as "*" or as a 1-based index.
bool isCoordinate(const std::string& text) {
    // A coordinate is accepted as the text "*" exactly, or as a number that strictInteger reads
    // and that is at least 1. So "3" passes, while "0", "-2" and any text strictInteger rejects
    // fail.
    if (text == "*") {
        return true;
    }
    std::optional<long long> number = strictInteger(text);
    return number && *number >= 1;
}

void reportDroppedItem(Diagnostics& log, const std::string& item, char kind, std::size_t index,
                       std::string_view reason) {
    // The entry is numbered from 1 in the message. Kind 'S' with index 0 prints "Distribution of
    // S1".
    report(log) << "Distribution of " << kind << (index + 1) << ": item \"" << trimmed(item)
                << "\" dropped: " << reason << std::endl;
}

bool readCoordinates(const std::string& cellText, int dimension, CellValueRecord& record,
                     std::string& reason) {
    // The caller has already removed "(", and here ")" is removed before splitting on ",". So
    // "(2,*,5)" becomes the pieces "2", "*" and "5".
    std::vector<std::string> coordinates = splitAny(withoutChars(cellText, ")"), ",");
    // Coordinates beyond the lattice's dimension are never checked or stored. With dimension 2,
    // "2,*,5" gives x "2" and y "*", and the 5 is ignored. Fewer pieces than the dimension drop
    // the item.
    if (coordinates.size() < static_cast<std::size_t>(dimension)) {
        reason = "fewer coordinates than the lattice has dimensions";
        return false;
    }
    // Coordinates are kept as trimmed text, "*" included. A failure part way through can leave the
    // record half filled, but the caller then discards it.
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
    // A population value is read into the double populationValue. Every other kind is read into
    // the float value.
    return kind == 'P' ? readDouble(value, record.populationValue) : readFloat(value, record.value);
}

// An item that cannot be read is dropped: a default record would silently set cell (1,1,1).
void readCellItem(const std::string& rawItem, char kind, std::size_t index, int dimension,
                  std::vector<CellValueRecord>& records, Diagnostics& log) {
    // Blank items, such as the empty piece after a trailing ";", are skipped without a message.
    if (trimmed(rawItem).empty()) {
        return;
    }
    // Only "(" is removed here; readCoordinates removes ")". "(1,2)=5" thus reaches the split as
    // "1,2)=5".
    const std::string item = withoutChars(rawItem, "(");
    if (!containsChar(item, '=')) {
        report(log) << "Bad syntax! Cell coordinates should be written in this way: (i,j,k)"
                    << std::endl;
        reportDroppedItem(log, rawItem, kind, index, "no \"=\"");
        return;
    }
    std::vector<std::string> pieces = splitAny(item, "=");
    CellValueRecord record;
    std::string reason;
    if (!readCoordinates(pieces[0], dimension, record, reason)) {
        reportDroppedItem(log, rawItem, kind, index, reason);
        return;
    }
    if (!readItemValue(pieces[1], kind, record)) {
        reportDroppedItem(log, rawItem, kind, index, "the value is not a number");
        return;
    }
    // The finiteness test looks at the same field that readItemValue wrote for this kind.
    if (!std::isfinite(kind == 'P' ? record.populationValue : record.value)) {
        reportDroppedItem(log, rawItem, kind, index, "the value is not a finite number");
        return;
    }
    records.push_back(std::move(record));
}

// A coefficient of nan or infinity would make every value of the profile so.
void readCoefficient(const std::string& text, double& target, Diagnostics& log) {
    // A reading that is not finite returns before the assignment, so target keeps its previous
    // value. A finite reading is stored.
    double number = target;
    if (readDouble(text, number) && !std::isfinite(number)) {
        report(log) << "Gradient coefficient \"" << text << "\" is not a finite number (0 is used)"
                    << std::endl;
        return;
    }
    target = number;
}

void readCoefficients(const std::string& text, int dimension, GradientRecord& record,
                      Diagnostics& log) {
    const std::string padded = text + " ";
    // Without a comma the text is a single coefficient, which is valid only on a 1-D lattice.
    // "(0.5)" in 1-D sets gx to 0.5. On any dimension error the record's coefficients are left
    // untouched.
    if (!containsChar(padded, ',')) {
        if (dimension != 1) {
            report(log) << "Wrong dimension of gradient!" << std::endl;
            return;
        }
        readCoefficient(trimmed(withoutChars(padded, "()")), record.gx, log);
        return;
    }
    std::vector<std::string> pieces = splitAny(withoutChars(padded, "()"), ",");
    // The count must match the dimension exactly. "(1,2)" on a 3-D lattice is rejected whole and
    // sets no coefficient.
    if (pieces.size() != static_cast<std::size_t>(dimension)) {
        report(log) << "Wrong dimension of gradient!" << std::endl;
        return;
    }
    double* targets[] = {&record.gx, &record.gy, &record.gz};
    for (std::size_t k = 0; k < pieces.size() && k < 3; ++k) {
        readCoefficient(trimmed(pieces[k]), *targets[k], log);
    }
}

}  // namespace

std::vector<CellValueRecord> readCellValues(const std::string& text, char kind, std::size_t index,
                                            int dimension, Diagnostics& log) {
    std::vector<CellValueRecord> records;
    // The prefix match ignores case. Any text that does not begin with user_defined yields an
    // empty list.
    if (!startsWithNoCase(text, "user_defined")) {
        return records;
    }
    std::vector<std::string> pieces = splitAny(text, ":");
    if (pieces.size() < 2) {
        return records;
    }
    // The items are taken from pieces[1] alone and split on ";", each one being read or dropped
    // independently.
    for (const std::string& item : splitAny(pieces[1], ";")) {
        readCellItem(item, kind, index, dimension, records, log);
    }
    return records;
}

GradientRecord readGradient(const std::string& text, char kind, std::size_t index, int dimension,
                            Diagnostics& log) {
    GradientRecord record;
    // The entry index is narrowed to 32 bits, so the record still names its entry after
    // parseGradients leaves out the non-GRAD texts.
    record.index = static_cast<std::uint32_t>(index);
    std::vector<std::string> pieces = splitAny(text, ":");
    // A text with no ":" at all, such as a bare "GRAD", takes the else branch.
    if (pieces.size() > 1) {
        readCoefficients(pieces[1], dimension, record, log);
    } else {
        // Without a record the value would become -1; a flat profile keeps the declared value.
        report(log) << "Distribution of " << kind << (index + 1) << ": \"" << text
                    << "\" has no gradient coefficients (the declared value is used)" << std::endl;
    }
    return record;
}

namespace {

struct EntryList {
    // This is a reference into the reader's own vector, so the list is valid only while that
    // reader lives.
    const std::vector<std::string>& texts;
    std::size_t count;
};

// The counts are those in force at the end of the block, which may differ from the pool's;
// the entries read are the same as the lattice has always been built from.
EntryList entriesOf(const DeclarationReader& reader, char kind) {
    if (kind == 'N') {
        return {reader.nsDistributions, reader.nsCount};
    }
    if (kind == 'S') {
        return {reader.ssDistributions, reader.ssCount};
    }
    // Any kind other than 'N' or 'S' is treated as a population.
    return {reader.populationDistributions, reader.populationCount()};
}

}  // namespace

void DeclarationReader::atDistribution(const std::vector<std::string>& texts,
                                       std::size_t index) const {
    // The key is the vector's address together with the index. Lines are found only for entries
    // that were recorded; otherwise the log line is cleared, so messages name no line.
    const auto found = distributionLines.find({&texts, index});
    log_.setLine(found == distributionLines.end() ? nullptr : &lines_[found->second]);
}

std::vector<std::vector<CellValueRecord>> DeclarationReader::parseCellValues(char kind) const {
    const EntryList entries = entriesOf(*this, kind);
    // The list is sized to the count in force, so an entry without text gets an empty list and
    // each position matches its entry number.
    std::vector<std::vector<CellValueRecord>> lists(entries.count);
    for (std::size_t i = 0; i < entries.count && i < entries.texts.size(); ++i) {
        atDistribution(entries.texts, i);
        lists[i] = readCellValues(entries.texts[i], kind, i, dimension, log_);
    }
    return lists;
}

std::vector<GradientRecord> DeclarationReader::parseGradients(char kind) const {
    const EntryList entries = entriesOf(*this, kind);
    std::vector<GradientRecord> gradients;
    for (std::size_t i = 0; i < entries.count && i < entries.texts.size(); ++i) {
        // Only texts starting with "GRAD" produce a record, so positions in the result do not
        // match entry numbers. GradientRecord::index carries the entry instead.
        if (startsWithNoCase(entries.texts[i], "GRAD")) {
            atDistribution(entries.texts, i);
            gradients.push_back(readGradient(entries.texts[i], kind, i, dimension, log_));
        }
    }
    return gradients;
}

}  // namespace microcosm
