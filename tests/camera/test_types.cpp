// Camera vocabulary: error texts and the frame objects' image routing.
#include <gtest/gtest.h>

#include "korvane/frame_buffer.h"
#include "korvane/types.h"

namespace Korvane {
namespace {

// Guards the texts the Python layer shows for each result code.
TEST(ToStr, EveryCodeAndUnknownValues) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "Success"},         {1, "Invalid parameter"}, {2, "No cache"},
        {3, "Unkown device"},   {4, "Not implemented"},   {240, "Skip frame"},
        {-2, "System error"},   {-1, "Unknown error"},    {5, "Unknown error"},
        {239, "Unknown error"}, {-3, "Unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(to_str(c.code), c.text) << c.code;
}

// Guards the image routing of each frame class: a wrong answer would hand callers the wrong
// array or a format of another image.
TEST(FrameObjects, DataAndFormatRouting) {
    RawData raw(4, 3);
    FrameDataFormat f{99, 99, CACHE, 99};
    EXPECT_NE(raw.getData(RAW), nullptr);
    for (FrameType t : {CONFIDENCE, DEPTH, AMPLITUDE, CACHE}) {
        EXPECT_EQ(raw.getData(t), nullptr);
        EXPECT_EQ(raw.getFormat(t, f), -1);
    }
    EXPECT_EQ(f.width, 99u);  // untouched by the failed calls
    ASSERT_EQ(raw.getFormat(RAW, f), 0);
    EXPECT_EQ(f.width, 4u);
    EXPECT_EQ(f.height, 3u);
    EXPECT_EQ(f.type, RAW);

    DepthData depth({5, 2, DEPTH, 0}, {5, 2, CONFIDENCE, 0});
    void* d = depth.getData(DEPTH);
    void* a = depth.getData(AMPLITUDE);
    void* c = depth.getData(CONFIDENCE);
    EXPECT_TRUE(d && a && c && d != a && a != c && d != c);
    EXPECT_EQ(depth.getData(RAW), nullptr);
    EXPECT_EQ(depth.getData(CACHE), nullptr);
    ASSERT_EQ(depth.getFormat(AMPLITUDE, f), 0);
    EXPECT_EQ(f.type, CONFIDENCE);
    ASSERT_EQ(depth.getFormat(DEPTH, f), 0);
    EXPECT_EQ(f.type, DEPTH);
    EXPECT_EQ(depth.getFormat(RAW, f), -1);

    depth.setTimestamp(1234);
    FrameDataFormat df, cf;
    depth.getFormat(DEPTH, df);
    depth.getFormat(CONFIDENCE, cf);
    EXPECT_EQ(df.timestamp, 1234u);
    EXPECT_EQ(cf.timestamp, 1234u);

    CacheData cache(7, 3);
    EXPECT_EQ(cache.sizeBytes(), 2u * 7 * 3);
    EXPECT_NE(cache.getData(CACHE), nullptr);
    EXPECT_EQ(cache.getData(RAW), nullptr);
    ASSERT_EQ(cache.getFormat(CACHE, f), 0);
    EXPECT_EQ(f.type, CACHE);
    EXPECT_EQ(f.height, 3u);
}

// Arrays start zeroed so a frame never shows stale memory before its first capture.
TEST(FrameObjects, ArraysStartZeroed) {
    DepthData depth({3, 3, DEPTH, 0}, {3, 3, CONFIDENCE, 0});
    for (FrameType t : {DEPTH, AMPLITUDE, CONFIDENCE}) {
        auto* p = static_cast<float*>(depth.getData(t));
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(p[i], 0.0f);
    }
}

}  // namespace
}  // namespace Korvane
