#include "record_memory.h"

#include <algorithm>
#include <string>

#include "text/text_format.h"

namespace tarnwick {

namespace {

constexpr auto kSpace = static_cast<std::size_t>(kAddressSpace);

}  // namespace

RecordMemory::RecordMemory() : memory_(kSpace, 0), filled_(kSpace, false), lowest_(kSpace) {}

std::optional<std::string> RecordMemory::Place(std::size_t address,
                                               const std::vector<std::uint8_t>& data) {
    if (address + data.size() > kSpace) {
        return "has " + std::to_string(data.size()) + " bytes from " + HexWord(static_cast<std::uint32_t>(address)) +
               " that run past address FFFF";
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (filled_[address + i]) {
            return "overlaps earlier data at " + HexWord(static_cast<std::uint32_t>(address + i));
        }
        filled_[address + i] = true;
        memory_[address + i] = data[i];
    }
    if (!data.empty()) {
        lowest_ = std::min(lowest_, address);
        highest_ = std::max(highest_, address + data.size() - 1);
    }
    return std::nullopt;
}

void RecordMemory::Finish(ByteImage& image, RecordFileResult& result) const {
    image.fill(0);
    if (lowest_ == kSpace) {
        return;  // no data: an empty image
    }
    const std::size_t length = highest_ - lowest_ + 1;
    std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(lowest_), length, image.begin());
    result.length = static_cast<std::int32_t>(length);
    result.lowestAddress = static_cast<std::uint16_t>(lowest_);
    for (std::size_t address = lowest_; address <= highest_;) {
        const std::size_t start = address;
        while (address <= highest_ && filled_[address]) {
            ++address;
        }
        result.runs.push_back({static_cast<std::int32_t>(start - lowest_),
                               static_cast<std::int32_t>(address - lowest_)});
        while (address <= highest_ && !filled_[address]) {
            ++address;
        }
    }
}

bool FirstLineLooksLikeRecord(std::string_view text, std::string_view leads, std::size_t shortest) {
    bool looks = false;
    ForEachRecordLine(text, [&](std::size_t, std::string_view line) {
        looks = line.size() >= shortest && leads.find(line.front()) != std::string_view::npos &&
                std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        return false;
    });
    return looks;
}

bool RecordBytes(std::string_view digits, std::vector<std::uint8_t>& bytes, std::string& error) {
    if (digits.size() % 2 != 0) {
        error = "has an odd number of hexadecimal digits";
        return false;
    }
    bytes.clear();
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = HexDigitValue(digits[i]);
        const int low = HexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0) {
            error = "holds a character that is not a hexadecimal digit";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace tarnwick
