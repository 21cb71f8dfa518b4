#include "intel_hex.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "text_format.h"
#include "text_lines.h"

namespace tarnwick {

namespace {

constexpr auto kSpace = static_cast<std::size_t>(kAddressSpace);
enum RecordType : std::uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegmentAddress = 0x02,
    kStartSegmentAddress = 0x03,
    kExtendedLinearAddress = 0x04,
    kStartLinearAddress = 0x05,
};

struct Record {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    return line;
}

// Parses one trimmed, non-empty line; on failure sets error and returns nothing.
std::optional<Record> ParseRecord(std::string_view line, std::string& error) {
    if (line.front() != ':') {
        error = "does not start with ':'";
        return std::nullopt;
    }
    line.remove_prefix(1);
    if (line.size() % 2 != 0) {
        error = "has an odd number of hexadecimal digits";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(line.size() / 2);
    for (std::size_t i = 0; i < line.size(); i += 2) {
        const int high = HexDigitValue(line[i]);
        const int low = HexDigitValue(line[i + 1]);
        if (high < 0 || low < 0) {
            error = "holds a character that is not a hexadecimal digit";
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (bytes.size() < 5) {
        error = "is too short for a record";
        return std::nullopt;
    }
    const std::size_t count = bytes[0];
    if (bytes.size() != count + 5) {
        error = "says it holds " + std::to_string(count) + " data bytes but holds " +
                std::to_string(bytes.size() - 5);
        return std::nullopt;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        sum += bytes[i];
    }
    const auto expected = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    if (bytes.back() != expected) {
        error = "has checksum " + HexByte(bytes.back()) + ", should be " + HexByte(expected);
        return std::nullopt;
    }
    Record record;
    record.address = static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return record;
}

// Calls onLine(lineNumber, trimmedLine) for each line that is not blank until
// it returns false.
template <typename OnLine>
void ForEachLine(std::string_view text, OnLine&& onLine) {
    ForEachTextLine(text, [&](std::size_t number, std::string_view line) {
        line = TrimLine(line);
        return line.empty() || onLine(number, line);
    });
}

}  // namespace

bool LooksLikeIntelHex(std::string_view text) {
    // The shape of a record is enough: a bad checksum in the first record is
    // then reported as such, instead of listing the text as machine code.
    constexpr std::size_t kShortestRecordDigits = 10;
    bool looks = false;
    ForEachLine(text, [&](std::size_t, std::string_view line) {
        looks = line.front() == ':' && line.size() > kShortestRecordDigits &&
                std::all_of(line.begin() + 1, line.end(), [](char c) { return HexDigitValue(c) >= 0; });
        return false;
    });
    return looks;
}

IntelHexResult ParseIntelHex(std::string_view text, ByteImage& image) {
    IntelHexResult result;
    std::vector<std::uint8_t> memory(kSpace, 0);
    std::vector<bool> filled(kSpace, false);
    std::size_t lowest = kSpace;
    std::size_t highest = 0;

    const auto fail = [&](std::size_t line, std::string error) {
        result.outcome = IntelHexResult::Outcome::BadRecord;
        result.errorLine = line;
        result.error = std::move(error);
        return false;
    };

    ForEachLine(text, [&](std::size_t number, std::string_view line) {
        std::string error;
        const std::optional<Record> record = ParseRecord(line, error);
        if (!record) {
            return fail(number, std::move(error));
        }
        switch (record->type) {
            case kData: {
                if (record->address + record->data.size() > kSpace) {
                    return fail(number, "has data past address FFFF");
                }
                for (std::size_t i = 0; i < record->data.size(); ++i) {
                    const std::size_t address = record->address + i;
                    if (filled[address]) {
                        return fail(number, "overlaps earlier data at " +
                                                HexWord(static_cast<std::uint32_t>(address)));
                    }
                    filled[address] = true;
                    memory[address] = record->data[i];
                }
                if (!record->data.empty()) {
                    lowest = std::min<std::size_t>(lowest, record->address);
                    highest = std::max(highest, record->address + record->data.size() - 1);
                }
                return true;
            }
            case kEndOfFile:
                return false;
            case kExtendedSegmentAddress:
            case kExtendedLinearAddress:
                if (record->data.size() != 2) {
                    return fail(number, "is an extended address record without two data bytes");
                }
                if (record->data[0] != 0 || record->data[1] != 0) {
                    return fail(number, "moves the data above address FFFF");
                }
                return true;
            case kStartSegmentAddress:
            case kStartLinearAddress:
                return true;
            default:
                return fail(number, "has unsupported record type " + HexByte(record->type));
        }
    });
    if (result.outcome != IntelHexResult::Outcome::Loaded) {
        return result;
    }

    image.fill(0);
    if (lowest == kSpace) {
        return result;  // no data: an empty image
    }
    const std::size_t length = highest - lowest + 1;
    std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(lowest), length, image.begin());
    result.length = static_cast<std::int32_t>(length);
    result.lowestAddress = static_cast<std::uint16_t>(lowest);
    for (std::size_t address = lowest; address <= highest;) {
        const std::size_t start = address;
        while (address <= highest && filled[address]) {
            ++address;
        }
        result.runs.push_back({static_cast<std::int32_t>(start - lowest),
                               static_cast<std::int32_t>(address - lowest)});
        while (address <= highest && !filled[address]) {
            ++address;
        }
    }
    return result;
}

}  // namespace tarnwick
