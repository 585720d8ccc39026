// The check a raw frame passes before the correction runs on it: the embedded-data records of
// its sub-images must be ones this sensor writes for the running configuration. Random bytes,
// a frame of another read-out window or a frame of another mode fail it; the frame is then
// dropped and counted instead of being turned into depth.
#pragma once

#include <cstdint>
#include <string>

#include <qytcorr/qytcorr.h>

namespace QySdk {

// What the records of a frame must say.
struct FrameExpectation {
    uint8_t usecase = 0;        // CORR_USECASE_ID the correction was initialised with
    uint8_t depthPhaseNum = 4;  // phase images per frequency, 2 or 4
    uint32_t ebdBytes = 0;      // bytes of one sub-image's information line(s), >= 232
    uint16_t xStart = 0;        // read-out window: first column and row, sensor pixels
    uint16_t yStart = 0;
    uint8_t xStep = 1;  // read-out steps, 1 .. 32
    uint8_t yStep = 1;
};

// True when every sub-image the usecase has carries a record (one 16-bit sample per record
// byte, after the image) and the records agree with `e` and with each other:
//  - read-out window start and steps equal the configured ones;
//  - one base frequency and one frame number (depth map counter) over the whole frame;
//  - the phase images of each frequency are modulated (a nonzero frequency) and carry the same
//    frequency setting.
// False with the first disagreement in *why. Reads only the records; the images are untouched.
bool CheckFrameRecords(const CORR_INDATAS& in, const FrameExpectation& e, std::string* why);

}  // namespace QySdk
