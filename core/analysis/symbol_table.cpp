#include "symbol_table.h"

#include <algorithm>
#include <set>

#include "text/text_format.h"

namespace tarnwick {

namespace {

// Whether position is right after a run of loaded bytes, where no other run goes on.
bool EndsARun(const std::vector<ImageRun>& runs, std::int32_t position) {
    return std::any_of(runs.begin(), runs.end(), [&](const ImageRun& run) { return run.end == position; }) &&
           !RunsHold(runs, position);
}

}  // namespace

SymbolTable::SymbolTable(const SymbolInput& input) {
    // The user's own names first, then the packs': the first name given for
    // an address counts, and each name once, whatever its case.
    std::set<std::string> taken;  // the names given, uppercase
    const std::vector<NamedAddress>& labels = input.info.labels;
    const std::size_t packs = std::min(input.info.packLabels, labels.size());
    for (std::size_t i = packs; i < labels.size(); ++i) {
        Name(input, labels[i], SymbolOrigin::User, taken);
    }
    for (std::size_t i = 0; i < packs; ++i) {
        Name(input, labels[i], SymbolOrigin::Pack, taken);
    }
    // Generated names differ from one another by their address; only the
    // names given can be in their way.
    const auto generate = [&](Symbol& symbol, std::uint16_t address, bool inside) {
        symbol.address = address;
        symbol.inside = inside;
        symbol.name = "L" + HexWord(address);
        while (taken.contains(AsciiUppercase(symbol.name))) {
            symbol.name += "_";
        }
    };
    for (const auto& [position, users] : input.trace.targets) {
        // Code the emulated processor ran, reached by going on after a call,
        // needs no label where nothing refers to it and no line names it.
        const auto entry = input.trace.entries.find(position);
        if (users.empty() && entry != input.trace.entries.end() && entry->second == EntryKind::Executed &&
            !labels_.contains(position)) {
            continue;
        }
        Symbol& symbol = labels_[position];
        symbol.users = users;
        if (symbol.name.empty()) {
            generate(symbol, static_cast<std::uint16_t>(input.origin + position), true);
        }
    }
    // The addresses the program builds with immediate bytes and uses.
    addressLoads_ = FindAddressLoads({input.image, input.runs, input.origin, input.set, input.trace,
                                      [&](std::uint16_t address) { return outside_.contains(address); },
                                      [&](std::uint16_t routine) {
                                          std::uint16_t registers = 0;
                                          for (const RoutinePointers& takes : input.info.takes) {
                                              registers = static_cast<std::uint16_t>(
                                                  registers | (takes.routine == routine ? takes.registers : 0));
                                          }
                                          return registers;
                                      }});
    // An address the program uses gets a label where the image holds it,
    // or right after a run of loaded bytes (the end of a program, where its
    // buffers start), else a name declared by EQU.
    const auto use = [&](std::uint16_t address, std::uint16_t user) {
        const std::int32_t position = PositionAt(address, input.origin);
        const bool inside = RunsHold(input.runs, position) || EndsARun(input.runs, position);
        Symbol& symbol = inside ? labels_[position] : outside_[address];
        if (symbol.name.empty()) {
            generate(symbol, address, inside);
        }
        symbol.users.push_back(user);
    };
    for (const auto& [site, load] : addressLoads_) {
        use(load.address, static_cast<std::uint16_t>(input.origin + site));
    }
    // The words of the info file's pointer lines.
    for (const AddressRange& range : input.info.pointers) {
        for (std::uint32_t at = range.first; at + 1 <= range.last; at += 2) {
            const std::int32_t word = PositionAt(static_cast<std::uint16_t>(at), input.origin);
            if (!RunsHold(input.runs, word) || !RunsHold(input.runs, word + 1)) {
                continue;
            }
            use(static_cast<std::uint16_t>((input.image[static_cast<std::size_t>(word)] << 8) |
                                           input.image[static_cast<std::size_t>(word + 1)]),
                static_cast<std::uint16_t>(at));
        }
    }
    for (auto& [position, symbol] : labels_) {
        std::sort(symbol.users.begin(), symbol.users.end());
        symbol.users.erase(std::unique(symbol.users.begin(), symbol.users.end()), symbol.users.end());
    }
    labelled_.assign(input.trace.roles.size() + 1, false);
    for (const auto& [position, symbol] : labels_) {
        labelled_[static_cast<std::size_t>(position)] = true;
    }
    NoteOutsideUsers(input);
    for (auto& [address, symbol] : outside_) {
        std::sort(symbol.users.begin(), symbol.users.end());
        symbol.users.erase(std::unique(symbol.users.begin(), symbol.users.end()), symbol.users.end());
    }
}

void SymbolTable::Name(const SymbolInput& input, const NamedAddress& label, SymbolOrigin origin,
                       std::set<std::string>& taken) {
    const std::int32_t position = PositionAt(label.address, input.origin);
    const bool inside = RunsHold(input.runs, position);
    if ((inside ? labels_.contains(position) : outside_.contains(label.address)) ||
        !taken.insert(AsciiUppercase(label.name)).second) {
        return;  // the first name given for an address, and each name once
    }
    Symbol symbol{label.name, label.address, origin, inside, {}};
    if (inside) {
        labels_.emplace(position, std::move(symbol));
    } else {
        outside_.emplace(label.address, std::move(symbol));
    }
}

// The instructions and code address words that name an outside address.
void SymbolTable::NoteOutsideUsers(const SymbolInput& input) {
    if (outside_.empty()) {
        return;
    }
    const auto use = [&](std::uint16_t address, std::int32_t position) {
        if (const auto named = outside_.find(address); named != outside_.end()) {
            named->second.users.push_back(static_cast<std::uint16_t>(input.origin + position));
        }
    };
    for (const ImageRun& run : input.runs) {
        for (std::int32_t position = run.start; position < run.end; ++position) {
            const ByteRole role = input.trace.roles[static_cast<std::size_t>(position)];
            if (role == ByteRole::Opcode) {
                const InstructionFacts facts = DecodeInstruction(input.image, position, input.origin, input.set).facts;
                if (facts.operand == OperandKind::ShortBranch || facts.operand == OperandKind::LongBranch ||
                    facts.operand == OperandKind::RegisterAddress) {
                    use(facts.value, position);
                }
            } else if (role == ByteRole::AddressHigh && position + 1 < run.end &&
                       input.trace.roles[static_cast<std::size_t>(position + 1)] == ByteRole::AddressLow) {
                const auto at = [&](std::int32_t p) { return input.image[static_cast<std::size_t>(p)]; };
                use(static_cast<std::uint16_t>((at(position) << 8) | at(position + 1)), position);
            }
        }
    }
}

const Symbol* SymbolTable::LabelAt(std::int32_t position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= labelled_.size() ||
        !labelled_[static_cast<std::size_t>(position)]) {
        return nullptr;
    }
    return &labels_.at(position);
}

const AddressLoad* SymbolTable::AddressLoadAt(std::int32_t position) const {
    const auto load = addressLoads_.find(position);
    return load == addressLoads_.end() ? nullptr : &load->second;
}

const Symbol* SymbolTable::Outside(std::uint16_t address) const {
    const auto named = outside_.find(address);
    return named == outside_.end() ? nullptr : &named->second;
}

}  // namespace tarnwick
