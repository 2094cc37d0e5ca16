// The download context: its initial values, and the one image buffer it owns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <malloc.h>

#include "records/context.h"
#include "support/sanitizers.h"

#ifdef DWL_TEST_ASAN
// From the sanitizer run-time (gcc ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the process holds on the heap, to see whether a buffer was really given back.
size_t HeapBytesInUse() {
#ifdef DWL_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

void ExpectInitialValues(const DownloadContext& c) {
    EXPECT_EQ(c.comPort, 1);
    EXPECT_EQ(c.simLockOption, 0);
    EXPECT_EQ(c.pmuOption, 0);
    EXPECT_EQ(c.speedIndex, 1);
    EXPECT_FALSE(c.linkSpeedAuto);
    EXPECT_EQ(c.downloadType, 0);
    EXPECT_EQ(c.productType, 2);
    for (uint8_t ws : c.csWaitStates)
        EXPECT_EQ(ws, 0);
    EXPECT_EQ(c.bootAck, 0);
    EXPECT_EQ(c.manufacturerId, 0);
    EXPECT_EQ(c.deviceId, 0);
    EXPECT_EQ(c.startTime, 0);
    EXPECT_EQ(c.endTime, 0);
    EXPECT_STREQ(c.claFileName, "");
    EXPECT_STREQ(c.binFileName, "");
    EXPECT_STREQ(c.defaultPath, "");
    EXPECT_EQ(c.claFileHandle, 0);
    EXPECT_EQ(c.softwareImage, nullptr);
    EXPECT_EQ(c.softwareLength, 0u);
}

TEST(DownloadContext, StartsWithItsInitialValues) {
    {
        SCOPED_TRACE("global instance");
        ExpectInitialValues(sg_DownloadContext);
    }
    {
        SCOPED_TRACE("new record");
        ExpectInitialValues(DownloadContext{});
    }
}

TEST(DownloadContext, ImageBufferIsOneByteLongerAndZeroed) {
    DownloadContext c;
    uint8_t* image = ContextAllocateImage(&c, 1000);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(c.softwareImage, image);
    EXPECT_EQ(c.softwareLength, 1000u);
    uint8_t zeros[1001] = {};
    EXPECT_EQ(std::memcmp(image, zeros, sizeof zeros), 0);

    // Even an empty image has a buffer.
    EXPECT_NE(ContextAllocateImage(&c, 0), nullptr);
    EXPECT_EQ(c.softwareLength, 0u);

    ContextReleaseImage(&c);
    EXPECT_EQ(c.softwareImage, nullptr);
    EXPECT_EQ(c.softwareLength, 0u);
    ContextReleaseImage(&c); // releasing nothing is harmless
    EXPECT_EQ(c.softwareImage, nullptr);
}

TEST(DownloadContext, LoadingAgainKeepsExactlyOneBuffer) {
    constexpr uint32_t kImage = 8u << 20;
    constexpr size_t kSlack = 512u << 10; // test framework noise, far below one image
    DownloadContext c;
    size_t before = HeapBytesInUse();

    ASSERT_NE(ContextAllocateImage(&c, kImage), nullptr);
    size_t withOne = HeapBytesInUse();
    ASSERT_GE(withOne, before + kImage);

    for (int load = 0; load < 3; ++load) {
        ASSERT_NE(ContextAllocateImage(&c, kImage), nullptr);
        EXPECT_LT(HeapBytesInUse(), withOne + kSlack) << "previous image not released";
    }
    ContextReleaseImage(&c);
    EXPECT_LT(HeapBytesInUse(), before + kSlack);
}

} // namespace
