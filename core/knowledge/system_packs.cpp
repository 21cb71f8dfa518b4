#include "system_packs.h"

#include "text/text_format.h"

namespace tarnwick {

// Made by the build from systems/*.info.
extern const SystemPack kSystemPacks[];
extern const std::size_t kSystemPackCount;

std::span<const SystemPack> SystemPacks() {
    return {kSystemPacks, kSystemPackCount};
}

const SystemPack* FindSystemPack(std::string_view name) {
    const std::string upper = AsciiUppercase(name);
    for (const SystemPack& pack : SystemPacks()) {
        if (AsciiUppercase(pack.name) == upper) {
            return &pack;
        }
    }
    return nullptr;
}

std::string SystemPackNames() {
    std::string names;
    for (const SystemPack& pack : SystemPacks()) {
        names += names.empty() ? "" : ", ";
        names += pack.name;
    }
    return names;
}

}  // namespace tarnwick
