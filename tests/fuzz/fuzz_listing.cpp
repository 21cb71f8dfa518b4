// Lists arbitrary bytes through a whole run, into the field and into the file,
// with remarks on and off, and checks what must hold for any image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fuzz_support.h"
#include "emit/listing_walk.h"
#include "job/disassembly_run.h"
#include "test_support.h"

namespace {

using namespace tarnwick;

using fuzz::Require;

std::uint32_t ParseAddress(std::string_view line) {
    std::uint32_t value = 0;
    for (const char c : line.substr(0, 4)) {
        const std::size_t digit = kHexDigits.find(c);
        Require(digit != std::string_view::npos, "line starts with four hex digits");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

void CheckListing(const std::string& text, std::size_t imageLength) {
    std::uint32_t previous = 0;
    bool first = true;
    for (const std::string& line : test::SplitLines(text, "\r\n")) {
        Require(line.size() > 4, "line holds an address and more");
        for (const char c : line) {
            Require(c == '\t' || (c >= 0x20 && c <= 0x7E), "line is printable ASCII");
        }
        const std::uint32_t address = ParseAddress(line);
        Require(first ? address == 0 : address > previous, "addresses start at 0 and increase");
        Require(address < imageLength, "every line starts inside the image");
        previous = address;
        first = false;
    }
    Require(text.empty() || text.ends_with("\r\n"), "every line is ended");
}

// The command line's walk with the variant named by the first byte, over the
// rest as the image: every step one to four bytes, every line well formed.
void CheckVariantWalk(const std::uint8_t* data, std::size_t size, ByteImage& image) {
    if (size == 0 || size - 1 > static_cast<std::size_t>(kMaxImageLength)) {
        return;
    }
    const auto cpu = static_cast<CpuVariant>(data[0] % 3);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    Require(LoadImageBytes(rest, image).outcome == LoadOutcome::Loaded, "loaded");
    const auto length = static_cast<std::int32_t>(rest.size());
    std::string listing;
    std::int32_t position = 0;
    const std::int32_t end = WalkImage(image, length, true, 0, InstructionSetFor(cpu),
                                       [&](std::string_view line, std::int32_t next) {
                                           Require(next - position >= 1 && next - position <= 4,
                                                   "an instruction takes one to four bytes");
                                           position = next;
                                           listing.append(line);
                                           listing.append("\r\n");
                                       });
    Require(end >= length && end <= length + 3, "walk ends at or just past the end");
    CheckListing(listing, rest.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto dir = std::make_unique<test::TempDir>();
    static auto image = std::make_unique<ByteImage>();
    const auto input = *dir / "input.bin";
    test::WriteBytes(input, std::vector<std::uint8_t>(data, data + size));

    for (const bool remarks : {false, true}) {
        test::FakeHost field;
        field.remarks = remarks;
        const RunResult toField = DisassembleFile(input, *image, field);
        if (size > static_cast<std::size_t>(kMaxImageLength)) {
            Require(toField.outcome == RunOutcome::TooBig && field.ended, "too big ends the program");
            Require(field.field.empty(), "too big lists nothing");
            continue;
        }
        Require(toField.outcome == RunOutcome::Listed && field.errors.empty(), "listed");
        CheckListing(field.field, size);
        // The walk ends at the end of the image or just past it.
        if (size == 0) {
            Require(field.statusUpdates == 0, "empty input shows no status");
        } else {
            bool endFits = false;
            for (std::size_t end = size; end <= size + 2; ++end) {
                endFits = endFits || field.status == HexWord(static_cast<std::uint32_t>(end));
            }
            Require(endFits, "walk ends at or just past the end");
        }

        test::FakeHost file;
        file.remarks = remarks;
        file.target = OutputTarget::ToFile;
        Require(DisassembleFile(input, *image, file).outcome == RunOutcome::Listed, "file listed");
        Require(file.field.empty(), "file run leaves the field alone");
        Require(test::ReadBytes(ListingPathFor(input)) == field.field, "file holds the field's lines");
        Require(file.status == field.status, "both targets end at the same place");
    }
    CheckVariantWalk(data, size, *image);
    return 0;
}
