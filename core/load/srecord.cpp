#include "srecord.h"

#include <optional>
#include <string>
#include <vector>

#include "text/text_format.h"

namespace tarnwick {

namespace {

// The bytes of the address field of each record type S0 to S9; 0 for S4,
// which no one defined.
constexpr std::size_t kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

}  // namespace

bool LooksLikeSRecords(std::string_view text) {
    constexpr std::size_t kShortestRecord = 10;  // S, type, count, two address bytes, checksum
    bool looks = FirstLineLooksLikeRecord(text, "S", kShortestRecord);
    ForEachRecordLine(text, [&](std::size_t, std::string_view line) {
        looks = looks && line[1] >= '0' && line[1] <= '9';
        return false;
    });
    return looks;
}

RecordFileResult ParseSRecords(std::string_view text, ByteImage& image) {
    RecordFileResult result;
    RecordMemory memory;
    std::uint32_t dataRecords = 0;

    const auto fail = [&](std::size_t line, std::string error) { return result.Fail(line, std::move(error)); };

    ForEachRecordLine(text, [&](std::size_t number, std::string_view line) {
        if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
            return fail(number, "does not start with 'S' and a record type 0 to 9");
        }
        const int type = line[1] - '0';
        std::string error;
        std::vector<std::uint8_t> bytes;
        if (!RecordBytes(line.substr(2), bytes, error)) {
            return fail(number, std::move(error));
        }
        const std::size_t addressBytes = kAddressBytes[type];
        if (addressBytes == 0) {
            return fail(number, "has the unused record type S4");
        }
        if (bytes.size() < 1 + addressBytes + 1) {
            return fail(number, "is too short for an S" + std::to_string(type) + " record");
        }
        if (bytes[0] != bytes.size() - 1) {
            return fail(number, "says " + std::to_string(bytes[0]) + " bytes follow its count but " +
                                    std::to_string(bytes.size() - 1) + " do");
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            sum += bytes[i];
        }
        const auto expected = static_cast<std::uint8_t>(~sum & 0xFF);
        if (bytes.back() != expected) {
            return fail(number, "has checksum " + HexByte(bytes.back()) + ", should be " + HexByte(expected));
        }
        std::uint32_t address = 0;
        for (std::size_t i = 0; i < addressBytes; ++i) {
            address = (address << 8) | bytes[1 + i];
        }
        const std::vector<std::uint8_t> data(bytes.begin() + 1 + static_cast<std::ptrdiff_t>(addressBytes),
                                             bytes.end() - 1);
        switch (type) {
            case 0:  // header: a name or comment, nothing to load
                return true;
            case 1:
            case 2:
            case 3:
                ++dataRecords;
                if (address >= static_cast<std::uint32_t>(kAddressSpace)) {
                    return fail(number, "has data at " + HexText(address) +
                                            ", past FFFF, where no CDP1802 address reaches");
                }
                if (std::optional<std::string> problem = memory.Place(address, data)) {
                    return fail(number, std::move(*problem));
                }
                return true;
            case 5:
            case 6:
                if (address != dataRecords) {
                    return fail(number, "counts " + std::to_string(address) + " data records, but " +
                                            std::to_string(dataRecords) + " came before it");
                }
                return true;
            default:  // 7, 8, 9: the start address, and the end
                if (address <= 0xFFFF) {
                    result.starts.push_back(static_cast<std::uint16_t>(address));
                }
                return false;
        }
    });
    if (result.outcome == RecordFileResult::Outcome::Loaded) {
        memory.Finish(image, result);
    }
    return result;
}

}  // namespace tarnwick
