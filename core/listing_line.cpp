#include "listing_line.h"

#include <cerrno>

#include "text_format.h"

namespace tarnwick {

namespace {

constexpr std::size_t kFileBufferSize = 64 * 1024;

// Byte columns of 7 and 10 characters are padded with tabs; longer ones
// (two operand bytes) get a single space.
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
    const std::size_t start = out.size();
    AppendHexWord(out, static_cast<std::uint16_t>(origin + position));
    out.push_back(' ');
    AppendHexByte(out, image[static_cast<std::size_t>(position)]);
    for (const std::uint8_t b : record.operandBytes.View()) {
        out.push_back(' ');
        AppendHexByte(out, b);
    }
    out.append(SeparatorAfter(out.size() - start));
    out.append(record.mnemonicText.View());
    if (remarksOn) {
        out.append("\t\t..");
        out.append(record.remarkText);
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
