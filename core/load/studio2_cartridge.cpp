#include "studio2_cartridge.h"

#include <vector>

#include "text/text_format.h"

namespace tarnwick {

namespace {

constexpr std::size_t kBlock = 256;
constexpr std::size_t kBlockCountAt = 4;
constexpr std::size_t kPagesAt = 64;
constexpr std::size_t kMostBlocks = 64;  // page bytes 64 to 127

RecordFileResult Bad(std::string what) {
    RecordFileResult result;
    result.outcome = RecordFileResult::Outcome::BadRecord;
    result.error = std::move(what);
    return result;
}

}  // namespace

RecordFileResult ParseStudio2Cartridge(std::string_view file, ByteImage& image) {
    if (file.size() < kBlock || !file.starts_with(kStudio2Magic)) {
        return Bad("is no Studio II cartridge: it does not start with a header block that begins with \"RCA2\"");
    }
    const std::size_t blocks = static_cast<unsigned char>(file[kBlockCountAt]);
    if (blocks < 2 || blocks - 1 > kMostBlocks) {
        return Bad("is no Studio II cartridge: its header gives " + std::to_string(blocks) +
                   " blocks, where a cartridge has 2 to " + std::to_string(kMostBlocks + 1) +
                   " (the header included)");
    }
    if (file.size() != blocks * kBlock) {
        return Bad("has " + std::to_string(file.size()) + " bytes, where its header's " + std::to_string(blocks) +
                   " blocks of 256 make " + std::to_string(blocks * kBlock));
    }
    RecordMemory memory;
    RecordFileResult result;
    for (std::size_t block = 1; block < blocks; ++block) {
        const std::size_t page = static_cast<unsigned char>(file[kPagesAt + block - 1]);
        if (page == 0) {
            return Bad("gives block " + std::to_string(block) + " the page 00, which holds no cartridge");
        }
        const std::string_view bytes = file.substr(block * kBlock, kBlock);
        if (std::optional<std::string> problem =
                memory.Place(page * kBlock, std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) {
            return Bad("block " + std::to_string(block) + " at page " + HexByte(static_cast<std::uint32_t>(page)) +
                       " " + *problem);
        }
    }
    memory.Finish(image, result);
    return result;
}

}  // namespace tarnwick
