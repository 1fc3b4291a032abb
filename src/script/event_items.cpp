// The items of the genetic event commands (MUTATION, HGT, GENE_LOSS, ADD_PHAGE): "KEY: value"
// pieces separated by ";", the cell first. One table serves the four commands; a key that a
// command does not use is passed over, as is any unknown key.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "genetics/genetic_spectrum.h"
#include "script/command_reader.h"
#include "script/keyword_table.h"
#include "script/text.h"

namespace microcosm {

namespace {

struct Item {
    // Both key and value are trimmed. A piece without ":" gets an empty value.
    std::string key;
    std::string value;
};

std::vector<Item> splitItems(const std::string& text) {
    std::vector<Item> items;
    for (const std::string& piece : splitAny(text, ";")) {
        if (trimmed(piece).empty()) {
            continue;
        }
        // The split happens at the first ":", so "ALLELE: GREATEST:2" gives the key ALLELE and the
        // value "GREATEST:2".
        const std::size_t colon = piece.find(':');
        if (colon == std::string::npos) {
            items.push_back({trimmed(piece), ""});
        } else {
            items.push_back({trimmed(piece.substr(0, colon)), trimmed(piece.substr(colon + 1))});
        }
    }
    return items;
}

std::uint32_t geneTypeOf(const std::string& value) {
    // Matching is exact. Any other text, lower-case "n" included, selects kGeneS.
    if (value == "N") {
        return kGeneN;
    }
    if (value == "P") {
        return kGeneP;
    }
    return kGeneS;
}

// False (with "Wrong dimension of cell!") when the text has the wrong number of coordinates.
bool readCell(const std::string& text, int dimension, CellCoordinates& cell, Diagnostics& log) {
    std::vector<std::string> pieces;
    // With no comma the whole text is one coordinate, but only on a 1-D lattice. Otherwise pieces
    // stays empty and the count check fails.
    if (containsChar(text, ',')) {
        pieces = splitAny(withoutChars(text, "()"), ",");
    } else if (dimension == 1) {
        pieces.push_back(withoutChars(text, "()"));
    }
    if (pieces.size() != static_cast<std::size_t>(dimension) || dimension < 1 || dimension > 3) {
        report(log) << "Wrong dimension of cell!" << std::endl;
        return false;
    }
    // The array starts from the cell's current values, so axes beyond the dimension keep them.
    std::array<std::uint64_t, 3> indices{cell.x, cell.y, cell.z};
    // Read as the lenient read does ("2.0" is 2), with a word about the text it passes over.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string piece = trimmed(pieces[k]);
        long long number = 0;
        int consumed = 0;
        // %lld reads the leading integer and %n records how many characters it used. "2.0" gives 2
        // with ".0" left over, which is reported and ignored. Values below 1 fail the whole cell.
        if (std::sscanf(piece.c_str(), "%lld%n", &number, &consumed) != 1 || number < 1) {
            report(log) << "Wrong cell coordinate \"" << piece << "\" in the cell \"" << text
                        << "\": a number from 1 is expected (nothing is done)" << std::endl;
            return false;
        }
        const std::string rest = trimmed(piece.substr(static_cast<std::size_t>(consumed)));
        if (!rest.empty()) {
            report(log) << "LOCATION: text \"" << rest << "\" after the cell coordinate " << number
                        << " is ignored" << std::endl;
        }
        // Script coordinates are 1-based and stored 0-based, so "3" becomes 2.
        indices[k] = static_cast<std::uint64_t>(number - 1);
    }
    cell = {indices[0], indices[1], indices[2]};
    return true;
}

using EventRequest =
    std::variant<MutationRequest, TransferRequest, GeneLossRequest, AddPhageRequest>;

// Items whose presence the commands require.
enum Given : unsigned {
    // These bits are ORed into EventDraft::given. FROM is registered with bit 0, so it marks
    // nothing.
    kPopulationGiven = 1,
    kGeneGiven = 2,
    kToGiven = 4,
    kCountGiven = 8,
    kAcceptorGiven = 16,
    kDonorGiven = 32,
    kSizeGiven = 64,
    kTypeGiven = 128,
};

// One command while its items are read.
struct EventDraft {
    const char* name;  // in the messages
    EventRequest request;
    int dimension;
    Diagnostics& log;
    // This is set by the first LOCATION handled. splitItems output and the check in
    // readEventRequest make that the first item.
    bool located = false;
    std::uint32_t geneType = kGeneS;  // the GENE_TYPE in force for the next SUB_NUM
    // This holds the Given bits of the items read so far, which complete() checks.
    unsigned given = 0;
};

void missingItem(EventDraft& draft, const char* item) {
    report(draft.log) << draft.name << ": missing item " << item << " (nothing is done)" << '\n';
}

// It always returns false, so a handler can end the command by returning its result.
bool badValue(EventDraft& draft, const Item& item) {
    report(draft.log) << draft.name << ": bad cast of " << item.key << " value: " << item.value
                      << " (nothing is done)" << '\n';
    return false;
}

template <typename... Handlers>
struct Overload : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overload(Handlers...) -> Overload<Handlers...>;

// Runs the overload that matches the draft's request; a request without one ignores the item.
template <typename... Handlers>
bool onRequest(EventDraft& draft, Handlers... handlers) {
    // The trailing generic lambda is a template, so an exact overload from the caller wins over
    // it. Any request type the caller does not list accepts the item unchanged.
    return std::visit(Overload{handlers..., [](auto&) { return true; }}, draft.request);
}

// Gene numbers are 1-based in the script and must fit a gene number.
bool readGeneNumbers(EventDraft& draft, const Item& item, bool strict, GeneNumbers& target) {
    // Numbers are appended to target, so repeated SUB_NUM items accumulate. In the lenient path a
    // failed readSize leaves number at 0, which is then reported as a bad gene number.
    for (const std::string& text : listItems(item.value)) {
        long long number = 0;
        std::size_t lenient = 0;
        if (strict) {
            const std::optional<long long> value = strictInteger(text);
            if (!value) {
                return badValue(draft, item);
            }
            number = *value;
        } else if (readSize(text, lenient)) {
            number = static_cast<long long>(lenient);
        }
        // The range is 1 to 0xFFFFFFFF, and the number is stored minus one, so "1" becomes 0.
        if (number <= 0 || number > 0xFFFFFFFFLL) {
            report(draft.log) << draft.name << ": bad gene number in SUB_NUM: " << text
                              << " (nothing is done)" << '\n';
            return false;
        }
        target.push_back(static_cast<std::uint32_t>(number - 1));
    }
    return true;
}

bool notFinite(EventDraft& draft, const Item& item) {
    report(draft.log) << draft.name << ": " << item.key << " value " << item.value
                      << " is not a finite number (nothing is done)" << '\n';
    return false;
}

template <typename Target>
bool readStrict(EventDraft& draft, const Item& item, std::optional<Target> number, Target& target,
                unsigned given) {
    if (!number) {
        return badValue(draft, item);
    }
    // Only floating-point targets are tested for nan and infinity; integer targets need no such
    // test.
    if constexpr (std::is_floating_point_v<Target>) {
        if (!std::isfinite(*number)) {
            return notFinite(draft, item);
        }
    }
    target = *number;
    draft.given |= given;
    return true;
}

// ---------------------------------------------------------------- one handler per key

using ItemHandler = bool (*)(EventDraft&, const Item&);

// Only the first item names the cell; a later LOCATION changes nothing.
bool locationItem(EventDraft& draft, const Item& item) {
    if (draft.located) {
        return true;
    }
    draft.located = true;
    // Each of the four request types has a cell field, so the generic lambda covers them all.
    return std::visit(
        [&](auto& request) {
            return readCell(item.value, draft.dimension, request.cell, draft.log);
        },
        draft.request);
}

bool populationItem(EventDraft& draft, const Item& item) {
    const auto read = [&](auto& request) {
        int number = 0;
        if (!readInt(item.value, number)) {
            return badValue(draft, item);
        }
        request.population = number;
        draft.given |= kPopulationGiven;
        return true;
    };
    // Only MUTATION and GENE_LOSS take a population; HGT and ADD_PHAGE pass over POP.
    return onRequest(
        draft, [&](MutationRequest& request) { return read(request); },
        [&](GeneLossRequest& request) { return read(request); });
}

bool geneNumberItem(EventDraft& draft, const Item& item) {
    // MUTATION takes a single integer, kept as written. HGT and GENE_LOSS append 0-based numbers
    // to the list of the current GENE_TYPE, so that GENE_TYPE must come before the SUB_NUM it
    // applies to. HGT reads strictly and GENE_LOSS leniently.
    return onRequest(
        draft,
        [&](MutationRequest& request) {
            int number = 0;
            if (!readInt(item.value, number)) {
                return badValue(draft, item);
            }
            request.gene = number;
            draft.given |= kGeneGiven;
            return true;
        },
        [&](TransferRequest& request) {
            return readGeneNumbers(draft, item, true, request.genes[draft.geneType]);
        },
        [&](GeneLossRequest& request) {
            return readGeneNumbers(draft, item, false, request.genes[draft.geneType]);
        });
}

bool geneTypeItem(EventDraft& draft, const Item& item) {
    // This applies to every command. For MUTATION, complete() copies the last GENE_TYPE into
    // request.type.
    draft.geneType = geneTypeOf(item.value);
    return true;
}

template <float MutationRequest::*Field, unsigned GivenBit>
bool mutationFloatItem(EventDraft& draft, const Item& item) {
    return onRequest(draft, [&](MutationRequest& request) {
        float number = 0.0f;
        if (!readFloat(item.value, number)) {
            return badValue(draft, item);
        }
        if (!std::isfinite(number)) {
            return notFinite(draft, item);
        }
        // Field is a pointer to member chosen in the table, such as from or to, and GivenBit is
        // the bit to mark.
        request.*Field = number;
        draft.given |= GivenBit;
        return true;
    });
}

bool countItem(EventDraft& draft, const Item& item) {
    // COUNT goes to the float share of MUTATION and to the double count of GENE_LOSS. Both mark
    // kCountGiven.
    return onRequest(
        draft,
        [&](MutationRequest&) {
            return mutationFloatItem<&MutationRequest::share, kCountGiven>(draft, item);
        },
        [&](GeneLossRequest& request) {
            double number = 0.0;
            if (!readDouble(item.value, number)) {
                return badValue(draft, item);
            }
            if (!std::isfinite(number)) {
                return notFinite(draft, item);
            }
            request.count = number;
            draft.given |= kCountGiven;
            return true;
        });
}

template <long long TransferRequest::*Field, unsigned GivenBit>
bool transferPartnerItem(EventDraft& draft, const Item& item) {
    return onRequest(draft, [&](TransferRequest& request) {
        // ACCEPTOR and DONOR must be whole integers under strictInteger; no range is checked here.
        return readStrict(draft, item, strictInteger(item.value), request.*Field, GivenBit);
    });
}

bool sizeItem(EventDraft& draft, const Item& item) {
    // HGT reads P_SIZE strictly and marks kSizeGiven as required. ADD_PHAGE reads it leniently and
    // marks nothing, since its size is optional.
    return onRequest(
        draft,
        [&](TransferRequest& request) {
            return readStrict(draft, item, strictDouble(item.value), request.size, kSizeGiven);
        },
        [&](AddPhageRequest& request) {
            double number = 0.0;
            if (!readDouble(item.value, number)) {
                return badValue(draft, item);
            }
            if (!std::isfinite(number)) {
                return notFinite(draft, item);
            }
            request.size = number;
            return true;
        });
}

// "SMALLEST:i" or "GREATEST:i": the donor's allele of that rank.
bool alleleItem(EventDraft& draft, const Item& item) {
    return onRequest(draft, [&](TransferRequest& request) {
        // The rank is the text after the last ":". "GREATEST:2" gives mode 1 with index 2,
        // "SMALLEST:-1" gives mode 0 with index 0, and a bare "3" gives mode 0 with index 3.
        const std::size_t colon = item.value.rfind(':');
        const std::string indexText =
            colon == std::string::npos ? item.value : item.value.substr(colon + 1);
        const std::optional<long long> index = strictInteger(indexText);
        if (!index) {
            return badValue(draft, item);
        }
        // This is a case-sensitive prefix test; any value not starting with "GREATEST" counts as
        // smallest.
        request.alleleMode = item.value.rfind("GREATEST", 0) == 0 ? 1 : 0;
        // Counted from the smallest allele, a negative index means the smallest.
        request.alleleIndex = request.alleleMode == 0 ? std::max(*index, 0LL) : *index;
        return true;
    });
}

bool phageTypeItem(EventDraft& draft, const Item& item) {
    return onRequest(draft, [&](AddPhageRequest& request) {
        // No sign is checked here; complete() rejects a TYPE that is not positive.
        if (!readInt(item.value, request.type)) {
            return badValue(draft, item);
        }
        draft.given |= kTypeGiven;
        return true;
    });
}

bool virulenceItem(EventDraft& draft, const Item& item) {
    return onRequest(draft, [&](AddPhageRequest& request) {
        float number = 0.0f;
        if (!readFloat(item.value, number)) {
            return badValue(draft, item);
        }
        if (!std::isfinite(number)) {
            return notFinite(draft, item);
        }
        request.virulence = number;
        return true;
    });
}

const KeywordTable<ItemHandler>& itemTable() {
    // The table is built once, on first use. Aliases such as POP and POPULATION share a handler. A
    // key it lacks makes find return null, and readEventRequest then passes that item over.
    static const KeywordTable<ItemHandler> table{
        {{"LOCATION"}, locationItem},
        {{"POP", "POPULATION"}, populationItem},
        {{"SUB_NUM"}, geneNumberItem},
        {{"GENE_TYPE"}, geneTypeItem},
        {{"FROM"}, mutationFloatItem<&MutationRequest::from, 0>},
        {{"TO"}, mutationFloatItem<&MutationRequest::to, kToGiven>},
        {{"COUNT"}, countItem},
        {{"ACCEPTOR"}, transferPartnerItem<&TransferRequest::acceptor, kAcceptorGiven>},
        {{"DONOR"}, transferPartnerItem<&TransferRequest::donor, kDonorGiven>},
        {{"P_SIZE", "POP_SIZE"}, sizeItem},
        {{"ALLELE"}, alleleItem},
        {{"TYPE"}, phageTypeItem},
        {{"VIRULENCE"}, virulenceItem},
    };
    return table;
}

// ---------------------------------------------------------------- what each command requires

struct Required {
    bool present;
    const char* item;
};

bool hasRequired(EventDraft& draft, std::initializer_list<Required> required) {
    // Entries are checked in order and only the first missing one is reported.
    for (const Required& entry : required) {
        if (!entry.present) {
            missingItem(draft, entry.item);
            return false;
        }
    }
    return true;
}

bool isGiven(const EventDraft& draft, unsigned bit) {
    return (draft.given & bit) != 0;
}

bool namesGenes(const GeneNumbers (&genes)[3]) {
    // This is true when any of the three gene-type lists names a gene.
    return !genes[0].empty() || !genes[1].empty() || !genes[2].empty();
}

bool complete(EventDraft& draft, MutationRequest& request) {
    request.type = draft.geneType;
    if (!hasRequired(draft, {{isGiven(draft, kPopulationGiven), "POP"},
                             {isGiven(draft, kGeneGiven), "SUB_NUM"},
                             {isGiven(draft, kToGiven), "TO"},
                             {isGiven(draft, kCountGiven), "COUNT"}})) {
        return false;
    }
    // The gene is stored as written, so 0 and negative numbers are caught here rather than while
    // reading.
    if (request.gene <= 0) {
        report(draft.log) << "MUTATION: bad gene number in SUB_NUM: " << request.gene
                          << " (nothing is done)" << '\n';
        return false;
    }
    return true;
}

bool complete(EventDraft& draft, TransferRequest& request) {
    return hasRequired(draft, {{isGiven(draft, kAcceptorGiven), "ACCEPTOR"},
                               {isGiven(draft, kDonorGiven), "DONOR"},
                               {namesGenes(request.genes), "SUB_NUM"},
                               {isGiven(draft, kSizeGiven), "P_SIZE"}});
}

bool complete(EventDraft& draft, GeneLossRequest& request) {
    return hasRequired(draft, {{isGiven(draft, kPopulationGiven), "POP"},
                               {namesGenes(request.genes), "SUB_NUM"},
                               {isGiven(draft, kCountGiven), "COUNT"}});
}

bool complete(EventDraft& draft, AddPhageRequest& request) {
    // TYPE must be given and positive.
    return hasRequired(draft, {{isGiven(draft, kTypeGiven) && request.type > 0, "TYPE"}});
}

struct EventKind {
    const char* name;
    const char* locationMessage;
    EventRequest request;
};

EventKind kindOf(EventCommand command) {
    switch (command) {
        case EventCommand::kMutation:
            return {"MUTATION",
                    "You should declare the cell coordinates in the mutation instruction!",
                    MutationRequest{}};
        case EventCommand::kHgt:
            return {"HGT", "You should declare the cell coordinates in the HGT instruction!",
                    TransferRequest{}};
        case EventCommand::kGeneLoss:
            // GENE_LOSS has always asked for its cell in the words of HGT.
            return {"GENE_LOSS", "You should declare the cell coordinates in the HGT instruction!",
                    GeneLossRequest{}};
        case EventCommand::kAddPhage:
            // kAddPhage, and any value the switch does not list, falls through to the ADD_PHAGE
            // entry below.
            break;
    }
    return {"ADD_PHAGE", "You should declare the cell coordinates in the ADD_PHAGE instruction!",
            AddPhageRequest{}};
}

}  // namespace

CommandRequest readEventRequest(EventCommand command, const std::string& value, int dimension,
                                Diagnostics& log) {
    EventKind kind = kindOf(command);
    const std::vector<Item> items = splitItems(value);
    // The command must open with LOCATION. Otherwise it gets its own message and an empty
    // CommandRequest.
    if (items.empty() || items.front().key != "LOCATION") {
        report(log) << kind.locationMessage << '\n';
        return {};
    }
    EventDraft draft{kind.name, std::move(kind.request), dimension, log};
    for (const Item& item : items) {
        const ItemHandler* handler = itemTable().find(item.key);
        // The first handler that fails ends the command; the items after it are not read.
        if (handler != nullptr && !(*handler)(draft, item)) {
            return {};
        }
    }
    // Each request is completed by the overload of complete() for its own type. Success converts
    // the request into a CommandRequest, and failure yields monostate.
    return std::visit(
        [&draft](auto& request) -> CommandRequest {
            if (!complete(draft, request)) {
                return std::monostate{};
            }
            return request;
        },
        draft.request);
}

}  // namespace microcosm
