// The system packs: info files for the systems CDP1802 programs run on (the
// Elf/OS BIOS and kernel, the IDIOT/4 monitor), built into the program from
// the files in systems/, which are installed beside it as well.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

struct SystemPack {
    std::string_view name;  // "elfos"
    std::string_view text;  // the info file
};

std::span<const SystemPack> SystemPacks();

// The pack of that name, any case; null when there is none.
const SystemPack* FindSystemPack(std::string_view name);

// "elfos, idiot4"
std::string SystemPackNames();

}  // namespace tarnwick
