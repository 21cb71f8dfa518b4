// The names of a traced image, settled before anything is written: every
// address code starts at or something refers to, named by the user's info
// file, a system pack, or by its address; and names of addresses outside the
// loaded bytes that the info file or a pack gives, with the places that use
// them. The source writer and the cross reference only read it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/address_loads.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "knowledge/info_file.h"
#include "trace/trace_result.h"

namespace tarnwick {

enum class SymbolOrigin : std::uint8_t {
    User,       // the info file's label line
    Pack,       // a system pack's
    Generated,  // "L" and the address
};

struct Symbol {
    std::string name;
    std::uint16_t address = 0;
    SymbolOrigin origin = SymbolOrigin::Generated;
    bool inside = false;                // in the loaded bytes: a label, else an EQU
    std::vector<std::uint16_t> users;   // what refers to it, each once, in order
};

struct SymbolInput {
    const ByteImage& image;
    const std::vector<ImageRun>& runs;
    std::uint16_t origin = 0;
    const InstructionSet& set;
    const InfoFile& info;
    const TraceResult& trace;
};

class SymbolTable {
public:
    SymbolTable() = default;
    explicit SymbolTable(const SymbolInput& input);

    // The label at an image position, if any.
    const Symbol* LabelAt(std::int32_t position) const;
    // Whether a label stands at a loaded position.
    bool HasLabel(std::int32_t position) const { return labelled_[static_cast<std::size_t>(position)]; }
    // The address an immediate operand at an instruction's position builds,
    // if it builds one the program uses.
    const AddressLoad* AddressLoadAt(std::int32_t position) const;
    // The name of an address outside the loaded bytes, if any.
    const Symbol* Outside(std::uint16_t address) const;
    // The labels by address, then the outside names by address.
    const std::map<std::int32_t, Symbol>& Labels() const { return labels_; }
    const std::map<std::uint16_t, Symbol>& OutsideNames() const { return outside_; }
    // Whether the source declares an outside name: the user's always, a
    // pack's where something uses it (a pack names far more than a program
    // calls).
    static bool Declared(const Symbol& symbol) {
        return symbol.origin != SymbolOrigin::Pack || !symbol.users.empty();
    }

private:
    void Name(const SymbolInput& input, const NamedAddress& label, SymbolOrigin origin, std::set<std::string>& taken);
    void NoteOutsideUsers(const SymbolInput& input);

    std::map<std::int32_t, Symbol> labels_;      // by image position
    std::map<std::uint16_t, Symbol> outside_;    // by address
    std::vector<bool> labelled_;  // by position, whether a label stands there
    std::map<std::int32_t, AddressLoad> addressLoads_;  // by the instruction's position
};

}  // namespace tarnwick
