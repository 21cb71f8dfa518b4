// The lines of the source that hold no instructions: a string on a line of
// its own, ended where it ends; fill as one line where the assembler can;
// other bytes in rows of up to 16 that start at multiples of 16.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "emit/source_writer.h"

namespace tarnwick {

// Whether an address word of one of the info file's pointer lines starts at address.
inline bool PointerAt(const InfoFile& info, std::uint16_t address) {
    return std::any_of(info.pointers.begin(), info.pointers.end(), [&](const AddressRange& range) {
        return address >= range.first && address < range.last && (address - range.first) % 2 == 0;
    });
}

class DataLines {
public:
    DataLines(const SourceInput& input, const SourceSyntaxInfo& syntax);

    struct Line {
        enum class Kind { Fill, Text, Bytes } kind;
        std::int32_t end;  // the position after the line's bytes
        std::string body;  // "DB ...", or the syntax's fill
    };

    // The line that starts at position, a byte of data, in a run of loaded
    // bytes that ends at runEnd.
    Line Next(std::int32_t position, std::int32_t runEnd) const;

    // "DB 12H, 0ABH, ...".
    std::string ByteList(std::int32_t start, std::int32_t end) const;

    static bool IsData(ByteRole role) {
        return role == ByteRole::Unknown || role == ByteRole::Data || role == ByteRole::Text ||
               role == ByteRole::Argument || role == ByteRole::Fill;
    }

private:
    std::uint8_t Byte(std::int32_t position) const { return input_.image[static_cast<std::size_t>(position)]; }
    ByteRole Role(std::int32_t position) const { return input_.trace.roles[static_cast<std::size_t>(position)]; }
    std::uint16_t AddressOf(std::int32_t position) const {
        return static_cast<std::uint16_t>(input_.origin + position);
    }
    // Where a line of data must not run on: a label, an address word of a
    // pointer line, or where a range the info file declares starts or ends.
    bool Labelled(std::int32_t position) const {
        return input_.symbols.HasLabel(position) || PointerAt(input_.info, AddressOf(position)) ||
               declaredEdge_[static_cast<std::size_t>(position)];
    }

    std::int32_t TextEnd(std::int32_t position, std::int32_t runEnd) const;
    std::int32_t FillEnd(std::int32_t position, std::int32_t runEnd) const;
    bool StringStartsAt(std::int32_t position, std::int32_t runEnd) const;
    std::string TextPieces(std::int32_t start, std::int32_t end) const;

    const SourceInput& input_;
    const SourceSyntaxInfo& syntax_;
    // By position: near a keyword of a table (one long enough to be a
    // keyword on its own), where its shorter keywords are text too.
    std::vector<bool> keywordTable_;
    // By position: the first byte of a declared range of data, text or
    // fill, or the byte after one.
    std::vector<bool> declaredEdge_;
};

}  // namespace tarnwick
