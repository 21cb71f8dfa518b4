#include "listing_line.h"

#include <cerrno>
#include <cstring>

#include "text_format.h"

namespace tarnwick {

namespace {

constexpr std::size_t kFileBufferSize = 64 * 1024;

// Byte columns of 7 and 10 characters are padded with tabs; longer ones
// (two or three operand bytes) get a single space.
std::string_view SeparatorAfter(std::size_t byteColumnLength) {
    switch (byteColumnLength) {
        case 7:
            return "\t\t";
        case 10:
            return "\t";
        default:
            return " ";
    }
}

}  // namespace

void AppendListingLine(std::string& out, const ByteImage& image, std::int32_t position,
                       const DecodedInstruction& record, bool remarksOn, std::uint16_t origin) {
    // The byte column is built in place: "AAAA OP B1 B2 B3" is at most 16 characters.
    char column[7 + 3 * kMaxOperandBytes];
    std::size_t length = 0;
    const auto putByte = [&](std::uint8_t value) {
        column[length++] = kHexDigits[value >> 4];
        column[length++] = kHexDigits[value & 0xF];
    };
    const auto address = static_cast<std::uint16_t>(origin + position);
    putByte(static_cast<std::uint8_t>(address >> 8));
    putByte(static_cast<std::uint8_t>(address & 0xFF));
    column[length++] = ' ';
    putByte(image[static_cast<std::size_t>(position)]);
    for (const std::uint8_t b : record.operandBytes.View()) {
        column[length++] = ' ';
        putByte(b);
    }
    const std::string_view separator = SeparatorAfter(length);
    const std::string_view mnemonic = record.mnemonicText.View();
    constexpr std::string_view kRemarkLead = "\t\t..";
    const std::size_t remarkSize = remarksOn ? kRemarkLead.size() + record.remarkText.size() : 0;

    // One resize and plain copies: this runs once per line of a 64 KiB listing.
    const std::size_t start = out.size();
    out.resize(start + length + separator.size() + mnemonic.size() + remarkSize);
    char* cursor = out.data() + start;
    const auto put = [&cursor](const char* text, std::size_t size) {
        std::memcpy(cursor, text, size);
        cursor += size;
    };
    put(column, length);
    put(separator.data(), separator.size());
    put(mnemonic.data(), mnemonic.size());
    if (remarksOn) {
        put(kRemarkLead.data(), kRemarkLead.size());
        put(record.remarkText.data(), record.remarkText.size());
    }
}

std::string FormatListingLine(const ByteImage& image, std::int32_t position,
                              const DecodedInstruction& record, bool remarksOn,
                              std::uint16_t origin) {
    std::string line;
    AppendListingLine(line, image, position, record, remarksOn, origin);
    return line;
}

std::error_code LastSystemError() {
    const int code = errno;
    return code != 0 ? std::error_code(code, std::generic_category())
                     : std::make_error_code(std::errc::io_error);
}

std::error_code ListingFile::Create(const std::filesystem::path& path) {
    errno = 0;
    stream_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!stream_.is_open()) {
        error_ = LastSystemError();
    }
    buffer_.reserve(kFileBufferSize);
    return error_;
}

void ListingFile::WriteToListingFile(std::string_view line) {
    buffer_.append(line);
    buffer_.append(lineEnd_);
    if (buffer_.size() >= kFileBufferSize) {
        Flush();
    }
}

void ListingFile::Flush() {
    if (!error_ && !buffer_.empty()) {
        errno = 0;
        stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        if (!stream_) {
            error_ = LastSystemError();
        }
    }
    buffer_.clear();
}

std::error_code ListingFile::Close() {
    Flush();
    if (stream_.is_open()) {
        errno = 0;
        stream_.close();
        if (!stream_ && !error_) {
            error_ = LastSystemError();
        }
    }
    return error_;
}

}  // namespace tarnwick
