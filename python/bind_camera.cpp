// The camera and the discovery of cameras.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "korvane/discovery.h"
#include "py_camera.h"

// A file system path from Python: str (encoded as the file system encodes it, UTF-8 here),
// bytes, or any os.PathLike. Anything else fails to convert, so the call raises TypeError with
// its signature.
struct FsPath {
    // The path as raw bytes: a str arrives here already encoded with the file system encoding. It
    // may still hold a NUL byte, which refuseNul rejects before the bytes are used as a C string.
    std::string bytes;
};

namespace pybind11::detail {
template <>
struct type_caster<FsPath> {
    // Declares the caster's FsPath value and the type name that pybind11 prints in signatures and
    // in the TypeError it raises on a failed call.
    PYBIND11_TYPE_CASTER(FsPath, const_name("Union[str, bytes, os.PathLike]"));

    // The conversion flag is ignored, so implicit and explicit passes behave the same. A str or
    // bytes object is used as it is, and any other object must have __fspath__. A str result is
    // then encoded to bytes, and only bytes are copied out.
    bool load(handle src, bool) {
        if (!src)
            return false;
        // path starts as a borrowed reference to src and is replaced below by a converted object,
        // which it then owns.
        object path = reinterpret_borrow<object>(src);
        if (!PyUnicode_Check(src.ptr()) && !PyBytes_Check(src.ptr())) {
            if (!hasattr(src, "__fspath__"))
                return false;
            // PyOS_FSPath returns a new reference, taken over at the steal below, or null with a
            // Python error set.
            PyObject* converted = PyOS_FSPath(src.ptr());
            if (!converted) {
                // The pending error is cleared so that a failed conversion only rejects this
                // argument, letting pybind11 raise its own TypeError instead of a stray exception.
                PyErr_Clear();
                return false;
            }
            path = reinterpret_steal<object>(converted);
        }
        if (PyUnicode_Check(path.ptr())) {
            // The encoded bytes replace the str. If encoding fails, the error is cleared and the
            // argument is rejected the same way.
            path = reinterpret_steal<object>(PyUnicode_EncodeFSDefault(path.ptr()));
            if (!path) {
                PyErr_Clear();
                return false;
            }
        }
        if (!PyBytes_Check(path.ptr()))
            return false;
        // The length comes from PyBytes_GET_SIZE rather than strlen, so embedded NUL bytes are
        // kept for refuseNul to find.
        value.bytes.assign(PyBytes_AS_STRING(path.ptr()),
                           static_cast<size_t>(PyBytes_GET_SIZE(path.ptr())));
        return true;
    }

    // The reverse of load: the bytes are decoded with the file system encoding into a new str
    // reference.
    static handle cast(const FsPath& p, return_value_policy, handle) {
        return PyUnicode_DecodeFSDefaultAndSize(p.bytes.data(),
                                                static_cast<Py_ssize_t>(p.bytes.size()));
    }
};
}  // namespace pybind11::detail

namespace Korvane::py {

namespace {

// Docstrings shown by help() for open, openWithFile and requestFrame.
const char* const kOpenDoc =
    "Initialize the camera configuration and turn on the camera, set the initialization frame "
    "according to the mode.\n\n- mode Specify the connection method.\n- index Device node, the "
    "default value is video0.";
const char* const kOpenWithFileDoc =
    "Initialize the camera configuration and turn on the camera, set the initialization frame "
    "according to the mode.\n\n- path Specify the config file path.\n- index Device node, the "
    "default value is video0.";
const char* const kRequestFrameDoc =
    "Request a frame of data from the frame processing thread.\n\nWaits up to `timeout` ms "
    "(negative: without limit) for a frame; None on time-out, and at once when the camera is "
    "not streaming and holds no ready frame. Release the frame with releaseFrame (or use it "
    "as a context manager). frames() raises on a time-out instead. Raises RuntimeError with "
    "the reason when the stream stopped on its own (processing failed on frame after frame) "
    "and no ready frame is left; start the camera again to go on.";

// A path is passed on as a C string: an embedded NUL would cut it short silently, so it is
// refused as Python's own file functions refuse it.
void refuseNul(const std::string& path) {
    // Any NUL anywhere in the bytes, even the last one, raises ValueError, matching the text of
    // Python's own error.
    if (path.find('\0') != std::string::npos)
        throw pyb::value_error("embedded null byte in path");
}

// Typed as the enumeration (not a plain object) so that signatures and help() name it.
TofErrorCode errorCode(int32_t code) {
    return static_cast<TofErrorCode>(code);
}

}  // namespace

// Registers the listCameras function on the module.
void init_discovery(pyb::module_& m) {
    m.def(
        "listCameras",
        [] {
            std::vector<CameraInfo> found;
            {
                // The GIL is released while each camera is opened and probed, so other Python
                // threads can run. It is taken back before the vector is converted into a Python
                // list.
                pyb::gil_scoped_release release;
                found = discoverCameras();
            }
            return found;
        },
        "The cameras this board has, each a KorvaneInfo (index, connect, device_type, and the "
        "sensor's capture size): CSI cameras behind /dev/videoN first, then USB cameras (the "
        "virtual camera: 0 HQVGA, 1 VGA). Each is opened and closed once to probe it; one "
        "that is open elsewhere may be missing.");
}

// Registers KorvaneCamera. Every method reaches the device through c.camera(), and status codes
// come back as TOFErrorCode members.
void init_camera(pyb::module_& m) {
    pyb::class_<PyCamera>(m, "KorvaneCamera",
                          "A time-of-flight camera. Open it, start it in RAW or DEPTH mode, "
                          "request frames and release each one. Usable as a context manager "
                          "that stops and closes it.")
        .def(pyb::init<>())
        .def(
            "open",
            [](PyCamera& c, Connection mode, int32_t index) {
                // A reason left over from an earlier open is taken and discarded, so
                // noteOpenResult only sees one produced by this open.
                takeVgaDeviceInitError();  // an earlier open's reason is not this one's
                const int32_t result = c.noteOpened(c.camera().open(mode, index));
                // The label names the device, for example "USB camera 0", in the lastError text.
                // The USB library's own reason is consulted only when mode is USB.
                noteOpenResult(result,
                               std::string(mode == CSI ? "CSI" : "USB") + " camera " +
                                   std::to_string(index),
                               mode == USB);
                return errorCode(result);
            },
            pyb::arg("mode"), pyb::arg("index") = 0, kOpenDoc)
        .def(
            "openWithFile",
            [](PyCamera& c, const FsPath& path, int32_t index) {
                // Checked before c_str(), which would otherwise silently cut the path at the first
                // NUL.
                refuseNul(path.bytes);
                takeVgaDeviceInitError();
                const int32_t result =
                    c.noteOpened(c.camera().openWithFile(path.bytes.c_str(), index));
                // A file-based open is reported as a USB open, so the USB library's reason may be
                // used, and the label is the path itself.
                noteOpenResult(result, path.bytes, true);
                return errorCode(result);
            },
            pyb::arg("path"), pyb::arg("index") = 0, kOpenWithFileDoc)
        .def(
            "close", [](PyCamera& c) { return errorCode(c.close()); }, "Close the camera")
        .def(
            "start", [](PyCamera& c, FrameType type) { return errorCode(c.start(type)); },
            pyb::arg("type"), "Start the camera stream and start processing.")
        .def(
            "stop", [](PyCamera& c) { return errorCode(c.camera().stop()); },
            "Stop camera stream and processing.")
        .def(
            "setControl",
            [](PyCamera& c, CameraCtrl ctrl, int32_t value) {
                return errorCode(c.camera().setControl(ctrl, value));
            },
            pyb::arg("ctrl"), pyb::arg("value"), "Set camera parameters.")
        .def(
            "getControl",
            [](PyCamera& c, CameraCtrl ctrl) {
                int32_t value = 0;
                // The return code of getControl is ignored, so a failed read returns 0.
                c.camera().getControl(ctrl, &value);
                return value;
            },
            pyb::arg("ctrl"), "Get camera parameters.")
        .def(
            "setControlExt",
            [](PyCamera& c, CameraCtrl ctrl, const std::string& value) {
                refuseNul(value);
                // An empty value skips the check, so a directory can be cleared without it
                // existing.
                if (ctrl == CONFIG_DIR_EXT && !value.empty()) {
                    // A directory that is not there would only fail the next start: refused
                    // now, with the reason.
                    // OSError picks its subclass from errno: FileNotFoundError,
                    // NotADirectoryError, PermissionError.
                    struct stat st {};
                    // The result is the errno from stat when stat fails, ENOTDIR when the path
                    // exists but is not a directory, and 0 otherwise. For example, a path to a
                    // regular file gives ENOTDIR, which becomes NotADirectoryError.
                    const int error = ::stat(value.c_str(), &st) != 0 ? errno
                                      : S_ISDIR(st.st_mode)             ? 0
                                                                        : ENOTDIR;
                    if (error != 0) {
                        // errno is set explicitly because PyErr_SetFromErrnoWithFilename reads it
                        // to choose the OSError subclass and its message.
                        errno = error;
                        PyErr_SetFromErrnoWithFilename(PyExc_OSError, value.c_str());
                        // Carries the Python exception that was just set out through the C++
                        // lambda to the caller.
                        throw pyb::error_already_set();
                    }
                }
                return errorCode(c.camera().setControlExt(ctrl, value.c_str()));
            },
            pyb::arg("ctrl"), pyb::arg("value"),
            "Set a text parameter: CONFIG_DIR_EXT, the directory holding the VGA camera's own "
            "ConfigCamera.json and ConfigAlgorithm.json, used from the next start (\"\": none). "
            "A directory that does not exist raises FileNotFoundError (NotADirectoryError for "
            "a file), a path with a NUL byte ValueError.")
        .def(
            "getControlExt",
            [](PyCamera& c, CameraCtrl ctrl) {
                // A nonzero return code and a null text both give "", the same as an unset
                // parameter.
                const char* value = nullptr;
                // Copied at once: the camera's text lives only until the next setControlExt.
                if (c.camera().getControlExt(ctrl, &value) != 0 || value == nullptr)
                    return std::string();
                return std::string(value);
            },
            pyb::arg("ctrl"), "Get a text parameter (CONFIG_DIR_EXT); \"\" when not set.")
        .def(
            "getCameraInfo", [](PyCamera& c) { return c.camera().getCameraInfo(); },
            "Get camera information.")
        .def(
            "requestFrame",
            [](PyCamera& c, int16_t timeout) -> pyb::object {
                // The frame comes back as an owning pointer to the PyFrame base; a null pointer
                // becomes None.
                auto frame = c.requestFrame(timeout);
                if (!frame)
                    return pyb::none();
                // The dynamic type decides the Python class: PyRawData becomes RawData, and any
                // other frame is cast to PyDepthData. Ownership is released before it is
                // re-wrapped, so exactly one unique_ptr owns the frame.
                if (auto* raw = dynamic_cast<PyRawData*>(frame.get())) {
                    frame.release();
                    return pyb::cast(std::unique_ptr<PyRawData>(raw));
                }
                return pyb::cast(
                    std::unique_ptr<PyDepthData>(static_cast<PyDepthData*>(frame.release())));
            },
            pyb::arg("timeout"), kRequestFrameDoc)
        .def(
            "releaseFrame",
            [](PyCamera& c, PyFrame& frame) { return errorCode(c.releaseFrame(frame)); },
            pyb::arg("frame"), "Free the memory space of the frame.")
        .def("isOpen", &PyCamera::isOpen,
             "True from a successful open or openWithFile until close.")
        .def(
            "isStreaming",
            [](PyCamera& c) { return c.camera().isRunning() && !c.camera().isStopped(); },
            "True from a successful start until stop: new frames keep coming.")
        .def(
            "_sensorLens",
            [](PyCamera& c) -> pyb::object {
                SensorLens lens;
                // None both when the camera is closed and when getLens reports failure.
                if (!c.isOpen() || c.camera().getLens(lens) != 0)
                    return pyb::none();
                pyb::dict d;
                d["fx"] = lens.fx;
                d["fy"] = lens.fy;
                d["cx"] = lens.cx;
                d["cy"] = lens.cy;
                d["width"] = lens.width;
                d["height"] = lens.height;
                d["radial"] = lens.radial;
                d["from_scene"] = lens.from_scene;
                // Moved into the returned pyb::object.
                return std::move(d);
            },
            "The lens the sensor back end knows (a virtual camera's scene), or None. Use "
            "getIntrinsics().")
        .def("__enter__", [](pyb::object self) { return self; })
        .def("__exit__",
             [](PyCamera& c, pyb::args) {
                 // Stop and close run in that order and their codes are ignored. Returning False
                 // lets an exception raised inside the with-block propagate.
                 c.camera().stop();
                 c.close();
                 return false;
             })
        .def("__repr__", [](PyCamera& c) {
            // Camera info is read even when the camera is not open. A zero width is shown as never
            // opened, and a nonzero width as closed.
            const CameraInfo i = c.camera().getCameraInfo();
            if (!c.isOpen())
                return std::string(i.width == 0 ? "<KorvaneCamera (not open)>"
                                                : "<KorvaneCamera (closed)>");
            // enumName gives the enumeration's str, so the text reads like "<KorvaneCamera
            // TOFConnect.USB index 0 TOFDeviceType.VGA WxH running>".
            std::string s = "<KorvaneCamera " + enumName(pyb::cast(i.connect)) + " index " +
                            std::to_string(i.index) + " " + enumName(pyb::cast(i.device_type)) +
                            " " + std::to_string(i.width) + "x" + std::to_string(i.height);
            // Only isRunning is consulted here, unlike isStreaming, which also checks isStopped.
            s += c.camera().isRunning() ? " running>" : ">";
            return s;
        });
}

}  // namespace Korvane::py
