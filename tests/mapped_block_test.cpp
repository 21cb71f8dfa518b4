// Blocks mapped whole: those alive at once never share bytes, and one given
// back serves the next of its size whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/mapped_block.h"

namespace tarnwick {
namespace {

void Fill(const MappedBlock& block, std::byte value) { std::fill_n(block.Data(), block.Size(), value); }

bool Holds(const MappedBlock& block, std::byte value) {
    return std::all_of(block.Data(), block.Data() + block.Size(), [&](std::byte b) { return b == value; });
}

TEST(MappedBlock, BlocksAliveTogetherKeepTheirOwnBytes) {
    constexpr std::size_t kSize = 64 * 1024 + 300;  // not a whole number of pages
    for (int round = 0; round < 3; ++round) {
        // More at once than are kept between uses, of two sizes.
        std::vector<std::unique_ptr<MappedBlock>> blocks;
        for (std::size_t i = 0; i < 6; ++i) {
            blocks.push_back(std::make_unique<MappedBlock>(i % 2 == 0 ? kSize : kSize / 2));
            ASSERT_EQ(blocks.back()->Size(), i % 2 == 0 ? kSize : kSize / 2);
            Fill(*blocks.back(), static_cast<std::byte>(i + 1));
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(Holds(*blocks[i], static_cast<std::byte>(i + 1))) << "block " << i << " in round " << round;
        }
        // Two of the larger given back, then two of that size made again:
        // each new block is its own, and the others keep their bytes.
        blocks.erase(blocks.begin() + 2);  // the third, holding 3
        blocks.erase(blocks.begin());      // the first, holding 1
        for (std::size_t i = 0; i < 2; ++i) {
            blocks.push_back(std::make_unique<MappedBlock>(kSize));
            Fill(*blocks.back(), static_cast<std::byte>(0xE0 + i));
        }
        const std::byte expected[] = {std::byte{2}, std::byte{4}, std::byte{5}, std::byte{6}, std::byte{0xE0},
                                      std::byte{0xE1}};
        ASSERT_EQ(blocks.size(), std::size(expected));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(Holds(*blocks[i], expected[i])) << "block " << i << " in round " << round;
        }
    }
}

}  // namespace
}  // namespace tarnwick
