#include "intel_hex.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "text/text_format.h"

namespace tarnwick {

namespace {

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

// Parses one trimmed, non-empty line; on failure sets error and returns nothing.
std::optional<Record> ParseRecord(std::string_view line, std::string& error) {
    if (line.front() != ':') {
        error = "does not start with ':'";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    if (!RecordBytes(line.substr(1), bytes, error)) {
        return std::nullopt;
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

// The address a start record gives: segment:offset for type 03, a linear
// address for type 05; nothing when it lies above FFFF.
std::optional<std::uint16_t> StartAddress(const Record& record) {
    const std::vector<std::uint8_t>& d = record.data;
    const std::uint32_t high = (static_cast<std::uint32_t>(d[0]) << 8) | d[1];
    const std::uint32_t low = (static_cast<std::uint32_t>(d[2]) << 8) | d[3];
    const std::uint32_t address = record.type == kStartSegmentAddress ? high * 16 + low : (high << 16) | low;
    if (address > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(address);
}

}  // namespace

bool LooksLikeIntelHex(std::string_view text) {
    constexpr std::size_t kShortestRecord = 11;  // ':' and five bytes
    return FirstLineLooksLikeRecord(text, ":", kShortestRecord);
}

IntelHexResult ParseIntelHex(std::string_view text, ByteImage& image) {
    IntelHexResult result;
    RecordMemory memory;

    const auto fail = [&](std::size_t line, std::string error) { return result.Fail(line, std::move(error)); };
    std::size_t endLine = 0;

    ForEachRecordLine(text, [&](std::size_t number, std::string_view line) {
        std::string error;
        const std::optional<Record> record = ParseRecord(line, error);
        if (!record) {
            return fail(number, std::move(error));
        }
        switch (record->type) {
            case kData:
                if (std::optional<std::string> problem = memory.Place(record->address, record->data)) {
                    return fail(number, std::move(*problem));
                }
                return true;
            case kEndOfFile:
                endLine = number;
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
                if (record->data.size() != 4) {
                    return fail(number, "is a start address record without four data bytes");
                }
                if (const std::optional<std::uint16_t> start = StartAddress(*record)) {
                    result.starts.push_back(*start);
                }
                return true;
            default:
                return fail(number, "has unsupported record type " + HexByte(record->type));
        }
    });
    if (result.outcome == IntelHexResult::Outcome::Loaded) {
        memory.Finish(image, result);
    }
    if (endLine == 0 && result.outcome == IntelHexResult::Outcome::Loaded && !result.runs.empty()) {
        result.warnings.push_back("has no end-of-file record (:00000001FF): it may have been cut short");
    }
    if (endLine != 0) {
        // What follows the end is not read, but not passed over in silence.
        ForEachRecordLine(text, [&](std::size_t number, std::string_view) {
            if (number <= endLine) {
                return true;
            }
            result.warnings.push_back("line " + std::to_string(number) + " comes after the end-of-file record (line " +
                                      std::to_string(endLine) + "): it and the lines after it are not read");
            return false;
        });
    }
    return result;
}

}  // namespace tarnwick
