// Depth-parameter store: byte-equality rule, zero start, accelerator handle.
#include <cstring>

#include <gtest/gtest.h>

#include "algo_share.h"

using namespace QySdk;

namespace {

DepthParam Sample() {
    DepthParam p{};
    p.modFreqMHZ[0] = 120.0f;
    p.modFreqMHZ[1] = 20.0f;
    p.outDepthValueType = 1;
    p.unitOfDepth = 0.25f;
    p.lensParam[0] = 520.5f;
    p.time_ms = 1700000000123;
    return p;
}

// Guards the zero start and the byte-equality rule: a repeat is refused and keeps the store,
// any single changed byte (time stamp included) replaces it.
TEST(AlgoShare, ByteEqualityRule) {
    AlgoShare share;
    DepthParam out = Sample();
    ASSERT_EQ(share.GetDepthParam(out), STATUS_OK);
    const DepthParam zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof(out)), 0);
    EXPECT_EQ(share.SetDepthParam(zero), STATUS_INVALID_ARGUMENT);

    const DepthParam p = Sample();
    EXPECT_EQ(share.SetDepthParam(p), STATUS_OK);
    EXPECT_EQ(share.SetDepthParam(p), STATUS_INVALID_ARGUMENT);
    for (size_t byte : {size_t{0}, size_t{16}, size_t{20}, size_t{43}, size_t{48}, size_t{55}}) {
        DepthParam changed = p;
        reinterpret_cast<unsigned char*>(&changed)[byte] ^= 0x01;
        EXPECT_EQ(share.SetDepthParam(changed), STATUS_OK) << byte;
        ASSERT_EQ(share.GetDepthParam(out), STATUS_OK);
        EXPECT_EQ(std::memcmp(&out, &changed, sizeof(out)), 0) << byte;
        EXPECT_EQ(share.SetDepthParam(p), STATUS_OK) << byte;
    }
}

// Guards the opaque handle: stored and returned as given.
TEST(AlgoShare, OpenclBufferHandle) {
    AlgoShare share;
    EXPECT_EQ(share.GetOpenclBuf(), nullptr);
    int token = 0;
    EXPECT_EQ(share.SetOpenclBuf(&token), STATUS_OK);
    EXPECT_EQ(share.GetOpenclBuf(), &token);
}

}  // namespace
