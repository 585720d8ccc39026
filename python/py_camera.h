#pragma once
// Python-side wrappers of the camera and of the frames it lends.
//
// A frame handed to Python is a lease on a pool frame: it becomes invalid when the caller
// releases it, when the camera starts again (the pool is rebuilt) and when the camera object
// goes away. Every accessor checks the lease first, so a stale frame raises FrameExpiredError
// instead of reading freed memory.
//
// Threading: every method runs with the interpreter lock held except the wait inside
// requestFrame, so the lease bookkeeping below needs no lock of its own. start refuses to run
// while another Python thread waits in requestFrame on the same camera, because it rebuilds the
// pool that waiter is blocked on.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/camera.h"

namespace Korvane::py {

// Raised (as KorvaneDepthCamera.FrameExpiredError) when a frame is used after its lease ended.
class FrameExpired : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PyCamera;

struct FrameLease {
    KorvaneFrameBuffer* frame = nullptr;
    PyCamera* owner = nullptr;  // null once the lease ended
    std::string ended_because;
};

class PyFrame {
public:
    explicit PyFrame(std::shared_ptr<FrameLease> l) : lease(std::move(l)) {}
    virtual ~PyFrame() = default;
    KorvaneFrameBuffer& get() const;
    bool valid() const { return lease->owner != nullptr; }
    std::shared_ptr<FrameLease> lease;
};

class PyRawData : public PyFrame {
public:
    using PyFrame::PyFrame;
};

class PyDepthData : public PyFrame {
public:
    using PyFrame::PyFrame;
};

class PyCamera {
public:
    PyCamera();
    ~PyCamera();
    PyCamera(const PyCamera&) = delete;
    PyCamera& operator=(const PyCamera&) = delete;

    KorvaneTOFCamera& camera() { return *cam; }
    // Records a successful open; returns `result`.
    int32_t noteOpened(int32_t result) {
        if (result == KorvaneSuccess)
            opened = true;
        return result;
    }
    int32_t close() {
        opened = false;
        return cam->close();
    }
    bool isOpen() const { return opened; }
    int32_t start(FrameType type);
    // Null on time-out, and at once when the camera is not streaming and holds no ready
    // frame; raises KeyboardInterrupt and friends when a signal handler raises.
    std::unique_ptr<PyFrame> requestFrame(int16_t timeout_ms);
    int32_t releaseFrame(PyFrame& frame);
    // Ends every outstanding lease.
    void expireAll(const char* reason);

private:
    std::unique_ptr<KorvaneTOFCamera> cam;
    std::vector<std::shared_ptr<FrameLease>> leases;
    int waiting = 0;      // requestFrame calls waiting without the interpreter lock
    bool opened = false;  // from a successful open until close
};

}  // namespace Korvane::py
