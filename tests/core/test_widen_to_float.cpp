// The result hand-out's lane path gives the bits of the one-sample reference, for every length
// around the lane width (the tail), unaligned buffers and the extreme sample values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "widen_to_float.h"

using QySdk::WidenToFloat;
using QySdk::WidenToFloatScalar;

TEST(WidenToFloat, LanesMatchTheReferenceBitForBit) {
    const size_t lengths[] = {0, 1, 15, 16, 17, 31, 33, 640 * 3 + 5};
    for (const size_t n : lengths) {
        for (const size_t shift : {size_t{0}, size_t{1}}) {  // aligned and unaligned buffers
            std::vector<uint16_t> d(n + shift), a(n + shift);
            std::vector<uint8_t> c(n + shift);
            for (size_t i = 0; i < n + shift; ++i) {
                // 0, the top value and everything between, so a sign-extended lane shows.
                d[i] = static_cast<uint16_t>(i % 3 == 0 ? 65535 : i * 977);
                a[i] = static_cast<uint16_t>(i % 5 == 0 ? 0 : 65535 - i * 31);
                c[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : i * 13);
            }
            std::vector<float> want(3 * (n + shift), -1.0f), got(want);
            WidenToFloatScalar(d.data() + shift, a.data() + shift, c.data() + shift, n,
                               want.data() + shift, want.data() + n + 2 * shift,
                               want.data() + 2 * n + 3 * shift);
            WidenToFloat(d.data() + shift, a.data() + shift, c.data() + shift, n,
                         got.data() + shift, got.data() + n + 2 * shift,
                         got.data() + 2 * n + 3 * shift);
            // (Length 0 on aligned buffers leaves both empty: nothing to compare, and no null
            // pointer for memcmp.)
            ASSERT_TRUE(want.empty() ||
                        std::memcmp(want.data(), got.data(), want.size() * sizeof(float)) == 0)
                << "length " << n << ", shift " << shift;
        }
    }
}
