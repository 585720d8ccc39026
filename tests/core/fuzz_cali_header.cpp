// libFuzzer target: the calibration memory (80-byte header, data address and length, CRC) read
// from a device file holding arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../fuzz/scratch_file.h"

#include "cali_algo.h"
#include "log_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        QySdk::Logger::GetInstance().SetLogLevel("off", true);
        return fuzz::scratchFile("fuzz_cali");
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    static QySdk::CaliAlgo cali;
    std::strncpy(cali.tofCfg_.eepromPath, path.c_str(), sizeof(cali.tofCfg_.eepromPath) - 1);
    static std::vector<uint8_t> buffer(QySdk::CaliAlgo::kCaliBufSize);
    size_t len = 0;
    if (cali.readFromEeprom(buffer.data(), buffer.size(), &len) == 0 && len > buffer.size()) {
        std::abort();
    }
    return 0;
}
