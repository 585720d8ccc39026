// Recordings come from files: any bytes must parse or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Korvane::vcam::Recording recording;
    std::string error;
    if (Korvane::vcam::parseRecording(data, size, recording, error)) {
        (void)Korvane::vcam::writeRecording(recording);
    }
    return 0;
}
