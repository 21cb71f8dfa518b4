// What is known about one image before it is traced: the system packs that
// apply to it, then the user's own info file, with the entries the user
// named checked against the bytes loaded. The command line and the page
// gather it here, so both say the same.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "info_file.h"
#include "isa/byte_image.h"
#include "load/image_input.h"

namespace tarnwick {

// An info file's text and how messages name it ("rom.info", "idiot4").
struct InfoText {
    std::string name;
    std::string text;
    // Where the system lies, for a pack applied elsewhere than its text
    // says ("idiot4@0800"): the pack's lowest address moves there, and
    // every other address with it.
    std::optional<std::uint16_t> at;
};

struct KnowledgeRequest {
    std::vector<InfoText> packs;        // the system packs named, in order
    bool defaultPacks = true;           // an Elf/OS program runs under Elf/OS: its pack applies
    std::optional<InfoText> info;       // the user's info file
    std::vector<std::uint16_t> entries; // the entries named one by one (--entry)
};

struct Knowledge {
    InfoFile info;
    std::vector<std::string> warnings;  // always said: a pack that does not apply to the image
    std::vector<std::string> notes;     // said with --report: each pack applied, how it came, what it gave
    std::string problem;                // an entry outside the image: nothing is listed
};

// The packs (the default one first), then the info file, each applied
// where the image holds the bytes it expects, or does not load them at all
// (the system then lies outside the image, as a ROM the program calls).
// Texts that do not parse are the caller's to refuse first (InfoTextProblem).
Knowledge GatherKnowledge(const ByteImage& image, const LoadedImage& loaded, const KnowledgeRequest& request);

// What is wrong with an info file's text, a line for each bad line
// ("line 3 has ...\nline 7 should read ..."), or nothing.
std::string InfoTextProblem(std::string_view text);

// Whether code of a runs line runs at address.
bool RunsElsewhereAt(const InfoFile& info, std::uint16_t address);

// An origin at which the image would hold address, if there is one: the
// origin of a ROM is a multiple of its size, rounded up to a power of two.
std::optional<std::uint16_t> OriginHolding(const LoadedImage& loaded, std::uint16_t address);

// What is wrong with an entry, named as `what` ("--entry 8000", "rom.info:
// line 3: entry 8000"), that the loaded bytes do not hold: where the image
// lies, and an origin that would hold it. Empty when the image holds it.
std::string EntryOutside(const LoadedImage& loaded, std::uint16_t entry, std::string_view what);

}  // namespace tarnwick
