#include "py_camera.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace Korvane::py {

namespace pyb = pybind11;

KorvaneFrameBuffer& PyFrame::get() const {
    if (!lease->owner)
        throw FrameExpired("frame is no longer valid: " + lease->ended_because);
    return *lease->frame;
}

PyCamera::PyCamera() : cam(std::make_unique<KorvaneTOFCamera>()) {}

PyCamera::~PyCamera() {
    expireAll("its camera is gone");
    cam.reset();
}

void PyCamera::expireAll(const char* reason) {
    for (auto& l : leases) {
        l->owner = nullptr;
        l->ended_because = reason;
    }
    leases.clear();
}

int32_t PyCamera::start(FrameType type) {
    if (waiting > 0) {
        throw std::runtime_error("start refused: another thread is waiting in requestFrame");
    }
    // A successful start rebuilt the frame pool: frames still held died with it. A failed one
    // left the pool as it was, so those frames stay readable and can still be released.
    const int32_t result = cam->start(type);
    if (result == KorvaneSuccess)
        expireAll("the camera was started again");
    return result;
}

std::unique_ptr<PyFrame> PyCamera::requestFrame(int16_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // Wait in slices so that Ctrl-C (and other signal handlers) work during long waits.
    constexpr int kSliceMs = 100;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int>(timeout_ms, 0));
    KorvaneFrameBuffer* frame = nullptr;
    ++waiting;
    try {
        for (;;) {
            int slice = kSliceMs;
            if (timeout_ms >= 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count();
                slice = static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
            }
            bool stopped = false;
            {
                pyb::gil_scoped_release release;
                // A stopped camera hands out what it still holds and then nothing: its null
                // answer is final, and asking again would only spin.
                stopped = cam->isStopped();
                frame = cam->requestFrame(static_cast<int16_t>(slice));
            }
            if (frame || stopped || (timeout_ms >= 0 && Clock::now() >= deadline))
                break;
            if (PyErr_CheckSignals() != 0)
                throw pyb::error_already_set();
        }
    } catch (...) {
        --waiting;
        throw;
    }
    --waiting;
    if (!frame) {
        // A stream that stopped on its own says why, rather than answering None like a
        // time-out (a caller looping on None would wait for ever).
        const std::string reason = cam->lastError();
        if (!reason.empty())
            throw std::runtime_error("the camera stopped streaming: " + reason);
        return nullptr;
    }
    auto lease = std::make_shared<FrameLease>();
    lease->frame = frame;
    lease->owner = this;
    leases.push_back(lease);
    if (dynamic_cast<RawData*>(frame))
        return std::make_unique<PyRawData>(lease);
    return std::make_unique<PyDepthData>(lease);
}

int32_t PyCamera::releaseFrame(PyFrame& frame) {
    // A frame whose lease ended may point at memory that now holds another frame: never pass
    // it on.
    if (frame.lease->owner != this)
        return KorvaneUnkownError;
    const int32_t result = cam->releaseFrame(frame.lease->frame);
    if (result == KorvaneSuccess) {
        frame.lease->owner = nullptr;
        frame.lease->ended_because = "it was released";
        leases.erase(std::remove(leases.begin(), leases.end(), frame.lease), leases.end());
    }
    return result;
}

}  // namespace Korvane::py
