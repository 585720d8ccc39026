// Recordings come from files: any bytes must parse or fail cleanly, and the reader replay uses
// (frame by frame from the file) must agree with the whole-buffer parser.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Korvane::vcam::Recording recording;
    std::string error;
    const bool parsed = Korvane::vcam::parseRecording(data, size, recording, error);
    if (parsed) {
        // What replay relies on: every frame holds the header's samples.
        for (const auto& frame : recording.frames) {
            if (frame.size() != size_t(recording.header.width) * recording.header.height)
                __builtin_trap();
        }
        (void)Korvane::vcam::writeRecording(recording);
    }

    const int fd = memfd_create("recording", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    Korvane::vcam::RecordingFile file;
    std::string streamError;
    const bool opened = file.open(fd, streamError);
    if (opened != parsed || (!opened && streamError != error))
        __builtin_trap();
    if (opened) {
        if (file.frames() != recording.frames.size())
            __builtin_trap();
        std::vector<int16_t> samples(recording.frames.front().size());
        for (size_t f = 0; f < recording.frames.size(); ++f) {
            uint64_t ts = 0;
            if (!file.readFrame(f, ts, reinterpret_cast<uint8_t*>(samples.data()), streamError) ||
                ts != recording.timestamps[f] || samples != recording.frames[f])
                __builtin_trap();
        }
    }
    return 0;
}
