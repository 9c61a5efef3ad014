#include "backend/sys/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace memory_test {

namespace {

// Blocks below, at and above the large-page size come back zero, writable to their last
// byte, aligned to a large page, and go back without a trace.
TEST(Pages, BlocksAreZeroWritableAndAligned) {
  for (const size_t bytes : {size_t{1}, size_t{5000}, sys::kLargeBlock - 1, sys::kLargeBlock,
                             sys::kLargeBlock + 1, size_t{24} << 20}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(sys::AllocatePages(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[bytes / 2], 0);
    EXPECT_EQ(block[bytes - 1], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % sys::kLargeBlock, 0u);
    std::memset(block, 0xAB, bytes);
    EXPECT_EQ(block[bytes - 1], 0xAB);
    sys::FreePages(block, bytes);
  }
  sys::FreePages(nullptr, 100);  // nothing to give back
}

}  // namespace

}  // namespace memory_test
