// What the trace has decided of each byte of an image so far, and the
// questions about the bytes that every part of the trace asks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "emulate/cdp1802.h"
#include "isa/byte_image.h"
#include "isa/instruction_decoder.h"
#include "knowledge/info_file.h"
#include "trace/trace_result.h"

namespace tarnwick {

class ByteMap {
public:
    // The loaded bytes are the runs of image; the map starts with every one unclaimed.
    ByteMap(const ByteImage& image, const std::vector<ImageRun>& runs, std::uint16_t origin,
            const InstructionSet& set);

    // Positions are offsets into the image; addresses are what the program sees.
    std::int32_t PositionOf(std::uint16_t address) const { return PositionAt(address, origin_); }
    std::uint16_t AddressOf(std::int32_t position) const { return static_cast<std::uint16_t>(origin_ + position); }

    const ByteImage& Image() const { return image_; }
    const std::vector<ImageRun>& Runs() const { return runs_; }
    const InstructionSet& Set() const { return set_; }

    // One past the last loaded position.
    std::int32_t Size() const { return static_cast<std::int32_t>(loaded_.size()); }

    bool Loaded(std::int32_t position) const {
        return position >= 0 && position < Size() && loaded_[static_cast<std::size_t>(position)];
    }
    // The end of the run that holds a loaded position.
    std::int32_t RunEnd(std::int32_t position) const { return runEnd_[static_cast<std::size_t>(position)]; }

    std::uint8_t Byte(std::int32_t position) const { return image_[static_cast<std::size_t>(position)]; }
    // A byte of the image at an address, where it is loaded.
    std::optional<std::uint8_t> LoadedByte(std::uint16_t address) const;
    // The loaded bytes as the processor reads them, less those a path was
    // seen to write: what instructions on a path read.
    LoadedMemory& Memory() { return memory_; }
    // The two-byte address at position, high byte first.
    std::uint16_t WordAt(std::int32_t position) const {
        return static_cast<std::uint16_t>((Byte(position) << 8) | Byte(position + 1));
    }
    // What the instruction at position is, without its text.
    InstructionFacts FactsAt(std::int32_t position) const {
        return DecodeInstruction(image_, position, origin_, set_).facts;
    }

    ByteRole RoleAt(std::int32_t position) const { return result_.roles[static_cast<std::size_t>(position)]; }
    // A free byte: loaded and claimed by nothing yet.
    bool Free(std::int32_t position) const { return Loaded(position) && RoleAt(position) == ByteRole::Unknown; }
    // Claims a loaded byte for role, for the reason why: true when it was
    // free or already has that role (a path that comes by again agrees with
    // the first, whose reason stays).
    bool Claim(std::int32_t position, ByteRole role, Why why);
    // Gives every loaded byte of the range role, whatever it had.
    void Declare(const AddressRange& range, ByteRole role);
    // Claims the instruction from position to end (clipped to its run): false
    // where any of its bytes is taken already.
    bool ClaimInstruction(std::int32_t position, std::int32_t end, Why why);
    // Claims a two-byte code address at position: false where it is not free
    // and not that address already.
    bool ClaimAddressWord(std::int32_t position, Why why);
    // The instruction from position to end (clipped to its run) is one that
    // a user's line says is there: the claims above refuse its bytes any
    // other role, and note the rule that asked in the result's overruled.
    // False where a byte of it is taken or pinned already.
    bool PinInstruction(std::int32_t position, std::int32_t end, UserLine line);
    // The instruction pinned at position starts a user's entry: the path from it is code.
    void PinEntry(std::int32_t position, UserLine line) { userEntries_.try_emplace(position, line); }
    // The user's line that pinned an instruction at position, if any.
    std::optional<UserLine> PinnedOpcode(std::int32_t position) const;
    // The user's entry at position, if one is.
    std::optional<UserLine> UserEntryAt(std::int32_t position) const;
    // A rule would give the byte at position role, for the reason why, but line holds.
    void Overrule(std::int32_t position, ByteRole role, Why why, UserLine line) {
        result_.overruled.push_back({position, role, why, line});
    }
    // An instruction that runs past the end of its run.
    void MarkCutOff(std::int32_t position) { result_.cutOff[static_cast<std::size_t>(position)] = true; }

    // Whether the instruction that ends right before position is one that
    // never goes on to the next byte: a jump, a skip, RET or DIS.
    bool EndsPath(std::int32_t position) const;
    // The traced instruction whose last byte is just before position, by
    // its first byte's position, if any.
    std::optional<std::int32_t> InstructionBefore(std::int32_t position) const;
    // The end of the run of free bytes that holds position, or limit bytes
    // on, whichever comes first.
    std::int32_t FreeEnd(std::int32_t position, std::int32_t limit = kAddressSpace) const;
    // Fill, not code: two IDLs in a row (no program waits for an interrupt
    // twice over, but zero fill reads that way), or four FF bytes (SMI FFH
    // twice over, which no program does; erased memory reads that way).
    bool IdleRun(std::int32_t position) const {
        if (Byte(position) == 0x00) {
            return Loaded(position + 1) && Byte(position + 1) == 0x00;
        }
        if (Byte(position) != 0xFF) {
            return false;
        }
        for (std::int32_t k = 1; k < 4; ++k) {
            if (!Loaded(position + k) || Byte(position + k) != 0xFF) {
                return false;
            }
        }
        return true;
    }
    // How many characters of text (IsTextCharacter) stand at position
    // before a zero byte, within 256 bytes, all of them loaded (and free,
    // where free is asked); none where no zero byte ends them.
    std::optional<std::int32_t> TextBeforeZero(std::int32_t position, bool free) const;
    // Text of at least two characters ending in a zero byte, all of it free.
    bool StringAt(std::int32_t position) const { return TextBeforeZero(position, true).value_or(0) >= 2; }

    TraceResult& Result() { return result_; }
    const TraceResult& Result() const { return result_; }

private:
    struct Pin {
        ByteRole role = ByteRole::Unknown;  // Opcode or Operand
        UserLine line;
    };
    // Whether a user's line gives the free byte at position another role
    // than role; then the rule that asked (why, at at) is overruled.
    bool Refuses(std::int32_t position, ByteRole role, std::int32_t at, ByteRole asked, Why why);

    const ByteImage& image_;
    const std::vector<ImageRun>& runs_;
    std::uint16_t origin_;
    const InstructionSet& set_;
    std::vector<bool> loaded_;
    std::vector<std::int32_t> runEnd_;
    LoadedMemory memory_;
    std::vector<Pin> pins_;  // by position, once anything is pinned
    std::map<std::int32_t, UserLine> userEntries_;
    TraceResult result_;
};

// A byte that prints as itself in ASCII.
constexpr bool IsPrintable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace tarnwick
