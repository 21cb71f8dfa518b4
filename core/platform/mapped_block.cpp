#include "mapped_block.h"

#include <array>
#include <mutex>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace tarnwick {

#if defined(MAP_POPULATE)
namespace {

// Blocks given back, still mapped, for the next that asks for their size.
struct KeptBlocks {
    struct Block {
        std::byte* data = nullptr;
        std::size_t size = 0;
    };
    std::mutex mutex;
    std::array<Block, 4> blocks;
};

KeptBlocks& Kept() {
    static KeptBlocks kept;
    return kept;
}

}  // namespace
#endif

MappedBlock::MappedBlock(std::size_t size) : size_(size) {
#if defined(MAP_POPULATE)
    {
        KeptBlocks& kept = Kept();
        const std::lock_guard lock(kept.mutex);
        for (KeptBlocks::Block& block : kept.blocks) {
            if (block.data != nullptr && block.size == size) {
                data_ = block.data;
                block = {};
                mapped_ = true;
                return;
            }
        }
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped != MAP_FAILED) {
        data_ = static_cast<std::byte*>(mapped);
        mapped_ = true;
        return;
    }
#endif
    data_ = new std::byte[size];
}

MappedBlock::~MappedBlock() {
#if defined(MAP_POPULATE)
    if (mapped_) {
        KeptBlocks& kept = Kept();
        const std::lock_guard lock(kept.mutex);
        for (KeptBlocks::Block& block : kept.blocks) {
            if (block.data == nullptr) {
                block = {data_, size_};
                return;
            }
        }
        ::munmap(data_, size_);
        return;
    }
#endif
    delete[] data_;
}

}  // namespace tarnwick
