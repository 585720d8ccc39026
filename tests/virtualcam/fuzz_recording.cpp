// Recordings come from files: any bytes must parse or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Korvane::vcam::Recording recording;
    std::string error;
    if (Korvane::vcam::parseRecording(data, size, recording, error)) {
        // What replay relies on: every frame holds the header's samples.
        for (const auto& frame : recording.frames) {
            if (frame.size() != size_t(recording.header.width) * recording.header.height)
                __builtin_trap();
        }
        (void)Korvane::vcam::writeRecording(recording);
    }
    return 0;
}
