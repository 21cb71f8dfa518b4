// A block of memory whose pages are all mapped when it is made.
#pragma once

#include <cstddef>

namespace tarnwick {

// Filling a fresh block page by page takes a page fault for each page, and
// on a virtual machine each costs microseconds; where the system can, one
// call maps the whole block instead. Unmapping costs about as much again,
// so a block given back is kept for the next of its size, and the system
// takes the last back at exit. What the bytes hold at first is unset.
class MappedBlock {
public:
    explicit MappedBlock(std::size_t size);
    ~MappedBlock();
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;

    std::byte* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::size_t size_;
    std::byte* data_ = nullptr;
    bool mapped_ = false;  // else from the heap
};

}  // namespace tarnwick
