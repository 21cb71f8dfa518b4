#include "byte_map.h"

#include <algorithm>

#include "text/text_format.h"

namespace tarnwick {

namespace {

}  // namespace

ByteMap::ByteMap(const ByteImage& image, const std::vector<ImageRun>& runs, std::uint16_t origin,
                 const InstructionSet& set)
    : image_(image), runs_(runs), origin_(origin), set_(set), loaded_(LoadedPositions(runs)), runEnd_(loaded_.size(), 0),
      memory_(image, runs, origin) {
    for (const ImageRun& run : runs) {
        std::fill(runEnd_.begin() + run.start, runEnd_.begin() + run.end, run.end);
    }
    result_.roles.assign(loaded_.size(), ByteRole::Unknown);
    result_.why.assign(loaded_.size(), Why{});
    result_.cutOff.assign(loaded_.size(), false);
    result_.loadedBytes = LoadedByteCount(runs);
}

std::optional<std::uint8_t> ByteMap::LoadedByte(std::uint16_t address) const {
    const std::int32_t position = PositionOf(address);
    if (!Loaded(position)) {
        return std::nullopt;
    }
    return Byte(position);
}

bool ByteMap::Refuses(std::int32_t position, ByteRole role, std::int32_t at, ByteRole asked, Why why) {
    if (pins_.empty()) {
        return false;
    }
    const Pin& pin = pins_[static_cast<std::size_t>(position)];
    if (pin.role == ByteRole::Unknown || pin.role == role) {
        return false;
    }
    Overrule(at, asked, why, pin.line);
    return true;
}

bool ByteMap::PinInstruction(std::int32_t position, std::int32_t end, UserLine line) {
    const std::int32_t last = std::min(end, RunEnd(position));
    if (pins_.empty()) {
        pins_.resize(loaded_.size());
    }
    for (std::int32_t byte = position; byte < last; ++byte) {
        if (!Free(byte) || pins_[static_cast<std::size_t>(byte)].role != ByteRole::Unknown) {
            return false;
        }
    }
    for (std::int32_t byte = position; byte < last; ++byte) {
        pins_[static_cast<std::size_t>(byte)] = {byte == position ? ByteRole::Opcode : ByteRole::Operand, line};
    }
    return true;
}

std::optional<UserLine> ByteMap::PinnedOpcode(std::int32_t position) const {
    if (pins_.empty() || !Loaded(position) || pins_[static_cast<std::size_t>(position)].role != ByteRole::Opcode) {
        return std::nullopt;
    }
    return pins_[static_cast<std::size_t>(position)].line;
}

std::optional<UserLine> ByteMap::UserEntryAt(std::int32_t position) const {
    const auto found = userEntries_.find(position);
    if (found == userEntries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool ByteMap::Claim(std::int32_t position, ByteRole role, Why why) {
    if (!Loaded(position)) {
        return false;
    }
    ByteRole& current = result_.roles[static_cast<std::size_t>(position)];
    if (current == ByteRole::Unknown && Refuses(position, role, position, role, why)) {
        return false;
    }
    if (current == ByteRole::Unknown) {
        current = role;
        result_.why[static_cast<std::size_t>(position)] = why;
    }
    return current == role;
}

void ByteMap::Declare(const AddressRange& range, ByteRole role) {
    for (std::int32_t position = PositionOf(range.first); position <= PositionOf(range.last); ++position) {
        if (Loaded(position)) {
            result_.roles[static_cast<std::size_t>(position)] = role;
            result_.why[static_cast<std::size_t>(position)] = {Why::Kind::Declared, range.first};
        }
    }
}

bool ByteMap::ClaimInstruction(std::int32_t position, std::int32_t end, Why why) {
    const std::int32_t last = std::min(end, RunEnd(position));
    for (std::int32_t byte = position; byte < last; ++byte) {
        if (!Free(byte)) {
            return false;  // it would overlap something already claimed
        }
    }
    for (std::int32_t byte = position; byte < last; ++byte) {
        if (Refuses(byte, byte == position ? ByteRole::Opcode : ByteRole::Operand, position, ByteRole::Opcode, why)) {
            return false;  // a user's line says otherwise
        }
    }
    result_.roles[static_cast<std::size_t>(position)] = ByteRole::Opcode;
    result_.why[static_cast<std::size_t>(position)] = why;
    for (std::int32_t byte = position + 1; byte < last; ++byte) {
        result_.roles[static_cast<std::size_t>(byte)] = ByteRole::Operand;
        result_.why[static_cast<std::size_t>(byte)] = {Why::Kind::Operand, AddressOf(position)};
    }
    return true;
}

bool ByteMap::ClaimAddressWord(std::int32_t position, Why why) {
    const bool agrees = Loaded(position) && Loaded(position + 1) &&
                        (Free(position) || RoleAt(position) == ByteRole::AddressHigh) &&
                        (Free(position + 1) || RoleAt(position + 1) == ByteRole::AddressLow);
    if (!agrees || (Free(position) && Refuses(position, ByteRole::AddressHigh, position, ByteRole::AddressHigh, why)) ||
        (Free(position + 1) && Refuses(position + 1, ByteRole::AddressLow, position, ByteRole::AddressHigh, why))) {
        return false;
    }
    result_.roles[static_cast<std::size_t>(position)] = ByteRole::AddressHigh;
    result_.roles[static_cast<std::size_t>(position + 1)] = ByteRole::AddressLow;
    if (result_.why[static_cast<std::size_t>(position)].kind == Why::Kind::Nothing) {
        result_.why[static_cast<std::size_t>(position)] = why;
        result_.why[static_cast<std::size_t>(position + 1)] = why;
    }
    return true;
}

std::optional<std::int32_t> ByteMap::InstructionBefore(std::int32_t position) const {
    std::int32_t opcode = position - 1;
    while (opcode >= 0 && position - opcode <= 3 && RoleAt(opcode) == ByteRole::Operand) {
        --opcode;
    }
    if (opcode < 0 || RoleAt(opcode) != ByteRole::Opcode || opcode + FactsAt(opcode).length != position) {
        return std::nullopt;
    }
    return opcode;
}

bool ByteMap::EndsPath(std::int32_t position) const {
    const std::optional<std::int32_t> before = InstructionBefore(position);
    if (!before) {
        return false;
    }
    const Flow flow = FactsAt(*before).flow;
    return flow == Flow::Jump || flow == Flow::End || flow == Flow::Skip;
}

std::int32_t ByteMap::FreeEnd(std::int32_t position, std::int32_t limit) const {
    const std::int32_t last = position + limit;
    while (position < last && Free(position)) {
        ++position;
    }
    return position;
}

std::optional<std::int32_t> ByteMap::TextBeforeZero(std::int32_t position, bool free) const {
    constexpr std::int32_t kLongest = 256;
    for (std::int32_t length = 0; length < kLongest && (free ? Free(position + length) : Loaded(position + length));
         ++length) {
        const std::uint8_t byte = Byte(position + length);
        if (byte == 0) {
            return length;
        }
        if (!IsTextCharacter(byte)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace tarnwick
