// Errors: the exception a stale frame raises and the reason the last open failed.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "korvane/backend_factory.h"
#include "py_camera.h"

namespace Korvane::py {

namespace {

// The reason the last failed open in this thread gave ("" after a successful one). Kept here,
// not read from the USB library on demand, so that probing cameras (listCameras) does not
// replace the reason a user's own open failed.
thread_local std::string last_open_error;

}  // namespace

int32_t noteOpenResult(int32_t result, const std::string& what, bool usb) {
    if (result == KorvaneSuccess) {
        last_open_error.clear();
    } else {
        // The USB library's reason only for a USB open: after a CSI open it would be the
        // reason of an earlier, unrelated USB failure.
        std::string reason = usb ? usbLibraryLastError() : std::string();
        const std::string device = takeVgaDeviceInitError();
        if (reason.empty() && !device.empty())
            reason = what + ": " + device;
        last_open_error =
            reason.empty() ? what + ": " + to_str(static_cast<TofErrorCode>(result)) : reason;
    }
    return result;
}

void init_errors(pyb::module_& m) {
    pyb::register_exception<Korvane::py::FrameExpired>(m, "FrameExpiredError", PyExc_RuntimeError);
    m.def(
        "lastError",
        [] {
            // The text may hold a path in any byte encoding: decoded as file names are.
            return pyb::reinterpret_steal<pyb::str>(PyUnicode_DecodeFSDefaultAndSize(
                last_open_error.data(), static_cast<Py_ssize_t>(last_open_error.size())));
        },
        "Why the last open or openWithFile in this thread failed, \"\" after a successful one: "
        "the virtual camera names the file and the reason, e.g. \"scene.txt: line 3: unknown "
        "key 'wal'\"; otherwise the camera and the error code's text.");
}

}  // namespace Korvane::py
