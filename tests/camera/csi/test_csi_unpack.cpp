// Conversion of driver buffers into 16-bit samples, against naive references.
#include <gtest/gtest.h>

#include "board_scene.h"
#include "sensors/csi_unpack.h"

namespace Korvane {
namespace {

using test::patternBytes;
using test::referenceUnpack;

// Guards the routine each board and buffer length selects (the 512-byte line length wins).
TEST(CsiUnpackChoice, ByLengthAndBoard) {
    const struct {
        size_t length;
        Platform platform;
        CsiUnpack expected;
    } cases[] = {
        {92160, PLATFORM_JETSON, CsiUnpack::LineCopy},
        {92160, PLATFORM_RASPBERRY_PI_5, CsiUnpack::LineCopy},
        {86400, PLATFORM_JETSON, CsiUnpack::BlockPermutation},
        {86400, PLATFORM_JETSON_NANO, CsiUnpack::PlainCopy},
        {66240, PLATFORM_RASPBERRY_PI_5, CsiUnpack::Packed12},
        {86400, PLATFORM_RASPBERRY_PI, CsiUnpack::PlainCopy},
        {86400, PLATFORM_RADXA_ROCK, CsiUnpack::PlainCopy},
        {86400, PLATFORM_UNKNOWN, CsiUnpack::PlainCopy},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseCsiUnpack(c.length, c.platform), c.expected)
            << c.length << " on board " << c.platform;
    }
}

// Guards the 12-bit bit layout: b0 and b1 are the high bits, b2 holds both low nibbles.
TEST(CsiUnpack, Packed12BitLayoutAndLinePadding) {
    // Width 4: 6 bytes per line padded to 16, so 10 padding bytes follow every line.
    std::vector<uint8_t> src(16 * 2 + 8, 0xEE);
    const uint8_t line0[6] = {0xAB, 0xCD, 0x21, 0x12, 0x34, 0xF5};
    const uint8_t line1[6] = {0x01, 0x02, 0x43, 0xFF, 0xFF, 0xFF};
    std::copy(line0, line0 + 6, src.begin());
    std::copy(line1, line1 + 6, src.begin() + 16);
    std::vector<uint8_t> out(16, 0);
    CsiOutput o{out.data(), out.size(), 0};
    csiUnpack(CsiUnpack::Packed12, src.data(), src.size(), 4, o);
    ASSERT_EQ(o.position, 16u);
    auto sample = [&](int i) { return static_cast<uint16_t>(out[2 * i] | (out[2 * i + 1] << 8)); };
    EXPECT_EQ(sample(0), 0xAB1);
    EXPECT_EQ(sample(1), 0xCD2);
    EXPECT_EQ(sample(2), 0x125);
    EXPECT_EQ(sample(3), 0x34F);
    EXPECT_EQ(sample(4), 0x013);  // padding of line 0 skipped: line 1 starts at byte 16
    EXPECT_EQ(sample(5), 0x024);
    EXPECT_EQ(sample(6), 0xFFF);
    EXPECT_EQ(sample(7), 0xFFF);
}

// Guards each routine against its reference on frame-sized buffers, including a 240-pixel
// packed line (360 bytes padded to 368) and a buffer that is not a whole number of blocks.
TEST(CsiUnpack, MatchesReferenceOnWholeBuffers) {
    const struct {
        CsiUnpack kind;
        size_t length;
        uint32_t width;
    } cases[] = {
        {CsiUnpack::PlainCopy, 86400, 240},
        {CsiUnpack::LineCopy, 92160, 240},
        {CsiUnpack::BlockPermutation, 86400, 240},
        {CsiUnpack::BlockPermutation, 960 * 3 + 100, 240},  // partial block dropped
        {CsiUnpack::Packed12, 368 * 180, 240},
        {CsiUnpack::Packed12, 960 * 4, 640},        // no padding: the last 8 bytes stay unread
        {CsiUnpack::Packed12, 368 * 3 + 200, 240},  // partial last line
    };
    for (const auto& c : cases) {
        const auto src = patternBytes(c.length, static_cast<uint32_t>(c.length));
        const auto expected = referenceUnpack(c.kind, src, c.width);
        std::vector<uint8_t> out(expected.size() + 64, 0x5A);
        CsiOutput o{out.data(), out.size(), 0};
        csiUnpack(c.kind, src.data(), src.size(), c.width, o);
        ASSERT_EQ(o.position, expected.size()) << static_cast<int>(c.kind) << " " << c.length;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        EXPECT_EQ(out[expected.size()], 0x5A);
    }
    // 180 lines of 512 bytes give the 43200 samples of one 240 x 180 image.
    EXPECT_EQ(referenceUnpack(CsiUnpack::LineCopy, patternBytes(92160, 1), 240).size(), 43200u * 2);
}

// Guards against writing past the capture buffer whatever the driver buffer holds: each
// routine stops at the capacity, also when appending after earlier buffers of the frame.
TEST(CsiUnpack, NeverWritesPastCapacity) {
    const CsiUnpack kinds[] = {CsiUnpack::PlainCopy, CsiUnpack::LineCopy,
                               CsiUnpack::BlockPermutation, CsiUnpack::Packed12};
    const size_t capacities[] = {0, 1, 2, 3, 479, 1001, 4096};
    const auto src = patternBytes(92160, 7);
    for (CsiUnpack kind : kinds) {
        for (size_t capacity : capacities) {
            for (size_t start : {size_t{0}, capacity / 2}) {
                std::vector<uint8_t> out(capacity + 32, 0xC3);
                CsiOutput o{out.data(), capacity, start};
                csiUnpack(kind, src.data(), src.size(), 240, o);
                EXPECT_LE(o.position, capacity);
                for (size_t i = capacity; i < out.size(); ++i) {
                    ASSERT_EQ(out[i], 0xC3) << "kind " << static_cast<int>(kind) << " capacity "
                                            << capacity << " byte " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace Korvane
