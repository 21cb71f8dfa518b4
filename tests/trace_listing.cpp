#include "trace_listing.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "text/text_format.h"

namespace tarnwick::test {

namespace {

// The bytes a listing line shows, in the columns after its address: two
// hex digits each, three columns apart.
int ListedBytes(const std::string& text) {
    constexpr std::size_t kFirst = 7;
    int count = 0;
    for (std::size_t at = kFirst; at + 2 <= text.size() &&
                                  std::isxdigit(static_cast<unsigned char>(text[at])) != 0 &&
                                  std::isxdigit(static_cast<unsigned char>(text[at + 1])) != 0 &&
                                  (at + 2 == text.size() || text[at + 2] == ' ');
         at += 3) {
        ++count;
    }
    return count;
}

}  // namespace

std::map<std::uint16_t, ListedRole> ListedRoles(const std::string& listing, std::uint32_t end) {
    struct Line {
        std::uint16_t address;
        std::vector<std::string> words;  // after the address
        std::string text;
    };
    std::vector<Line> lines;
    for (const std::string& text : test::SplitLines(listing, "\n")) {
        const std::optional<std::uint16_t> address = text.size() > 7 && text[4] == ' '
                                                         ? ParseHexAddress(text.substr(0, 4))
                                                         : std::nullopt;
        if (!address) {
            continue;  // the symbol table after the listing
        }
        Line line{*address, {}, text};
        std::istringstream words(text.substr(4));
        for (std::string word; words >> word;) {
            line.words.push_back(word);
        }
        lines.push_back(line);
    }
    std::map<std::uint16_t, ListedRole> roles;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The bytes of a line are those up to the next line's address, or
        // where an ORG follows, those it lists.
        const std::uint32_t next = i + 1 < lines.size() ? lines[i + 1].address : end;
        int count = static_cast<int>(next) - lines[i].address;
        if (i + 1 < lines.size() && !lines[i + 1].words.empty() &&
            (lines[i + 1].words[0] == ".ORG" || lines[i + 1].words[0] == "ORG")) {
            count = std::min(count, ListedBytes(lines[i].text));
        }
        if (count <= 0 || static_cast<std::size_t>(count) >= lines[i].words.size()) {
            continue;
        }
        std::size_t at = static_cast<std::size_t>(count);
        if (lines[i].words[at].ends_with(":")) {
            ++at;
        }
        const std::string& mnemonic = lines[i].words[at];
        for (int k = 0; k < count; ++k) {
            const auto address = static_cast<std::uint16_t>(lines[i].address + k);
            roles[address] = mnemonic == "DB" || mnemonic == "DS" ? ListedRole::Data
                             : mnemonic == "DW" ? ListedRole::Address
                             : k == 0           ? ListedRole::Opcode
                                                : ListedRole::Operand;
        }
    }
    return roles;
}

}  // namespace tarnwick::test
