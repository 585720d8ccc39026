// Random embedded-data blocks through the record reader and the field decoders, in every
// placement, with random block sizes, byte swapping, shifts and driver chips. The block is
// allocated at exactly its stated size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preprocess/embedded_data.h"

using namespace NAMESPACE_CORR;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const CORR_EBD_TYPE placement = static_cast<CORR_EBD_TYPE>(data[0] % 5);
    const uint8_t swap = data[1] & 1;
    const uint8_t shift = data[1] >> 3;  // 0..31, beyond the accepted 0..16 on purpose
    const T_DRIVER_TYPE driver = static_cast<T_DRIVER_TYPE>(data[2] % 5);
    const int32_t baseOverride = data[3] & 1 ? 0 : -1;
    std::vector<char> block(data + 4, data + size);
    EMBEDDED_DATA_t rec;
    PRE_GetThisEbdStruct_7391(block.empty() ? nullptr : block.data(),
                              static_cast<uint32_t>(block.size()), placement, swap, shift, &rec);
    const int32_t base = PRE_GetMaxFreqFromEbd(rec);
    if (base <= 0)
        std::abort();  // a zero result is taken as 960, never 0
    const float nominal = PRE_GetModFreqFromEbd(rec, base);
    if (!(nominal >= 0.0f) || std::isinf(nominal))
        std::abort();
    (void)PRE_GetIntTimeFromEbd(rec, baseOverride == 0 ? 0 : base);
    const float t = PRE_GetDriverTemperature(rec, driver);
    if (std::isnan(t))
        std::abort();
    return 0;
}
