// The native part of the KorvaneDepthCamera package: enumerations, records, frames and the
// camera. The package's __init__ re-exports everything and adds the Python conveniences.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>

#include "korvane/backend_factory.h"
#include "korvane/discovery.h"
#include "py_camera.h"

// A file system path from Python: str (encoded as the file system encodes it, UTF-8 here),
// bytes, or any os.PathLike. Anything else fails to convert, so the call raises TypeError with
// its signature.
struct FsPath {
    std::string bytes;
};

namespace pybind11::detail {
template <>
struct type_caster<FsPath> {
    PYBIND11_TYPE_CASTER(FsPath, const_name("Union[str, bytes, os.PathLike]"));

    bool load(handle src, bool) {
        if (!src)
            return false;
        object path = reinterpret_borrow<object>(src);
        if (!PyUnicode_Check(src.ptr()) && !PyBytes_Check(src.ptr())) {
            if (!hasattr(src, "__fspath__"))
                return false;
            PyObject* converted = PyOS_FSPath(src.ptr());
            if (!converted) {
                PyErr_Clear();
                return false;
            }
            path = reinterpret_steal<object>(converted);
        }
        if (PyUnicode_Check(path.ptr())) {
            path = reinterpret_steal<object>(PyUnicode_EncodeFSDefault(path.ptr()));
            if (!path) {
                PyErr_Clear();
                return false;
            }
        }
        if (!PyBytes_Check(path.ptr()))
            return false;
        value.bytes.assign(PyBytes_AS_STRING(path.ptr()),
                           static_cast<size_t>(PyBytes_GET_SIZE(path.ptr())));
        return true;
    }

    static handle cast(const FsPath& p, return_value_policy, handle) {
        return PyUnicode_DecodeFSDefaultAndSize(p.bytes.data(),
                                                static_cast<Py_ssize_t>(p.bytes.size()));
    }
};
}  // namespace pybind11::detail

namespace pyb = pybind11;
using namespace Korvane;
using Korvane::py::PyCamera;
using Korvane::py::PyDepthData;
using Korvane::py::PyFrame;
using Korvane::py::PyRawData;

namespace {

const char* const kOpenDoc =
    "Initialize the camera configuration and turn on the camera, set the initialization frame "
    "according to the mode.\n\n- mode Specify the connection method.\n- index Device node, the "
    "default value is video0.";
const char* const kOpenWithFileDoc =
    "Initialize the camera configuration and turn on the camera, set the initialization frame "
    "according to the mode.\n\n- path Specify the config file path.\n- index Device node, the "
    "default value is video0.";

// Each docstring: the camera stack's own first, then what the type stubs explain.
const char* const kGetRawDataDoc =
    "Get raw data from the frame\n\nRaw samples (height, width), int16, a copy that outlives "
    "the frame.";
const char* const kGetDepthDataDoc =
    "Get depth data from the frame\n\nDepth in millimetres (height, width), float32; 0 where "
    "invalid. A copy. HQVGA: radial distance along each pixel's ray; VGA: Z along the optical "
    "axis (KorvaneCamera.depthKind()).";
const char* const kGetConfidenceDataDoc =
    "Get confidence data from the frame\n\nConfidence in sample units (height, width), "
    "float32. A copy.";
const char* const kGetAmplitudeDataDoc =
    "Get amplitude data from the frame\n\nAmplitude in sample units (height, width), float32. "
    "A copy.";
const char* const kRequestFrameDoc =
    "Request a frame of data from the frame processing thread.\n\nWaits up to `timeout` ms "
    "(negative: without limit) for a frame; None on time-out, and at once when the camera is "
    "not streaming and holds no ready frame. Release the frame with releaseFrame (or use it "
    "as a context manager). frames() raises on a time-out instead.";

// The reason the last failed open in this thread gave ("" after a successful one). Kept here,
// not read from the USB library on demand, so that probing cameras (listCameras) does not
// replace the reason a user's own open failed.
thread_local std::string last_open_error;

int32_t noteOpenResult(int32_t result, const std::string& what) {
    if (result == KorvaneSuccess) {
        last_open_error.clear();
    } else {
        const std::string reason = usbLibraryLastError();
        last_open_error =
            reason.empty() ? what + ": " + to_str(static_cast<TofErrorCode>(result)) : reason;
    }
    return result;
}

// Typed as the enumeration (not a plain object) so that signatures and help() name it.
TofErrorCode errorCode(int32_t code) {
    return static_cast<TofErrorCode>(code);
}

// A new (height, width) array holding a copy of the image, so it outlives the frame.
template <typename T>
pyb::array_t<T> copyImage(KorvaneFrameBuffer& frame, FrameType formatType, FrameType dataType) {
    FrameDataFormat format;
    if (frame.getFormat(formatType, format) != 0)
        throw std::runtime_error("frame holds no such image");
    const auto* src = static_cast<const T*>(frame.getData(dataType));
    if (!src)
        throw std::runtime_error("frame holds no such image");
    pyb::array_t<T> out(
        {static_cast<pyb::ssize_t>(format.height), static_cast<pyb::ssize_t>(format.width)});
    std::memcpy(out.mutable_data(), src, sizeof(T) * format.width * format.height);
    return out;
}

// Members compare equal only to members of their own enumeration (not to integers, not to a
// member of another enumeration with the same value).
template <typename E>
void strictEquality(pyb::class_<E>& e) {
    auto same = [](const pyb::object& a, const pyb::object& b) {
        return pyb::type::handle_of(a).is(pyb::type::handle_of(b)) &&
               pyb::int_(a).equal(pyb::int_(b));
    };
    // Assigned, not def'd: def would append to the existing comparison as an overload.
    e.attr("__eq__") = pyb::cpp_function(same, pyb::is_method(e));
    e.attr("__ne__") = pyb::cpp_function(
        [same](const pyb::object& a, const pyb::object& b) { return !same(a, b); },
        pyb::is_method(e));
    e.attr("__hash__") = pyb::cpp_function(
        [](const pyb::object& a) { return pyb::hash(pyb::int_(a)); }, pyb::is_method(e));
}

FrameDataFormat frameFormat(PyFrame& f, FrameType type) {
    FrameDataFormat format;
    if (f.get().getFormat(type, format) != 0)
        throw std::runtime_error("frame holds no such image");
    return format;
}

std::string enumName(pyb::handle value) {
    return pyb::str(value).cast<std::string>();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() =
        "Time-of-flight depth cameras: depth (millimetres), amplitude and confidence as numpy "
        "arrays.";
    m.attr("__version__") = KORVANE_VERSION;  // the project version, set by the build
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
    m.def(
        "listCameras",
        [] {
            std::vector<CameraInfo> found;
            {
                pyb::gil_scoped_release release;
                found = discoverCameras();
            }
            return found;
        },
        "The cameras this board has, each a KorvaneInfo (index, connect, device_type, and the "
        "sensor's capture size): CSI cameras behind /dev/videoN first, then USB cameras (the "
        "virtual camera: 0 HQVGA, 1 VGA). Each is opened and closed once to probe it; one "
        "that is open elsewhere may be missing.");

    strictEquality(
        pyb::enum_<DeviceType>(m, "TOFDeviceType").value("VGA", VGA).value("HQVGA", HQVGA));
    strictEquality(pyb::enum_<FrameType>(m, "TOFOutput")
                       .value("RAW", RAW)
                       .value("DEPTH", DEPTH)
                       .value("CONFIDENCE", CONFIDENCE)
                       .value("CACHE", CACHE));
    strictEquality(pyb::enum_<Connection>(m, "TOFConnect").value("CSI", CSI).value("USB", USB));
    strictEquality(pyb::enum_<CameraCtrl>(m, "TOFControl")
                       .value("RANGE", RANGE)
                       .value("FMT_WIDTH", FMT_WIDTH)
                       .value("FMT_HEIGHT", FMT_HEIGHT)
                       .value("MODE", MODE)
                       .value("FRAME_MODE", FRAME_MODE)
                       .value("EXPOSURE", EXPOSURE)
                       .value("FRAME_RATE", FRAME_RATE)
                       .value("SKIP_FRAME", SKIP_FRAME)
                       .value("SKIP_FRAME_LOOP", SKIP_FRAME_LOOP)
                       .value("AUTO_EXPOSURE", AUTO_EXPOSURE)
                       .value("CONFIG_DIR_EXT", CONFIG_DIR_EXT));
    strictEquality(pyb::enum_<TofWorkMode>(m, "TofWorkMode")
                       .value("SINGLE_FREQ", SINGLE_FREQ)
                       .value("DOUBLE_FREQ", DOUBLE_FREQ)
                       .value("TRIPLE_FREQ", TRIPLE_FREQ)
                       .value("QUAD_FREQ", QUAD_FREQ)
                       .value("DISTANCE", DISTANCE)
                       .value("HDR", HDR)
                       .value("AE", AE)
                       .value("BG_OUTDOOR", BG_OUTDOOR)
                       .value("GRAY_ONLY", GRAY_ONLY)
                       .value("CUSTOM1", CUSTOM1)
                       .value("CUSTOM2", CUSTOM2)
                       .value("CUSTOM3", CUSTOM3));
    using FWM = TofFrameWorkMode;
    strictEquality(
        pyb::enum_<FWM>(m, "TofFrameWorkMode")
            .value("SINGLE_FREQ_2PHASE", FWM::SINGLE_FREQ_2PHASE)
            .value("SINGLE_FREQ_4PHASE", FWM::SINGLE_FREQ_4PHASE)
            .value("SINGLE_FREQ_4PHASE_GRAY", FWM::SINGLE_FREQ_4PHASE_GRAY)
            .value("SINGLE_FREQ_4PHASE_BG", FWM::SINGLE_FREQ_4PHASE_BG)
            .value("SINGLE_FREQ_4PHASE_4BG", FWM::SINGLE_FREQ_4PHASE_4BG)
            .value("SINGLE_FREQ_4PHASE_GRAY_5BG", FWM::SINGLE_FREQ_4PHASE_GRAY_5BG)
            .value("SINGLE_FREQ_GRAY_BG_4PHASE_GRAY_BG", FWM::SINGLE_FREQ_GRAY_BG_4PHASE_GRAY_BG)
            .value("SINGLE_FREQ_GRAY_BG_4PHASE_BG", FWM::SINGLE_FREQ_GRAY_BG_4PHASE_BG)
            .value("SINGLE_FREQ_BG_GRAY_BG_4PHASE", FWM::SINGLE_FREQ_BG_GRAY_BG_4PHASE)
            .value("SINGLE_FREQ_BG_4PHASE_BG_GRAY", FWM::SINGLE_FREQ_BG_4PHASE_BG_GRAY)
            .value("DOUBLE_FREQ_4PHASE", FWM::DOUBLE_FREQ_4PHASE)
            .value("DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG", FWM::DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG)
            .value("DOUBLE_FREQ_4PHASE_4BG", FWM::DOUBLE_FREQ_4PHASE_4BG)
            .value("DOUBLE_FREQ_4PHASE_GRAY_5BG", FWM::DOUBLE_FREQ_4PHASE_GRAY_5BG)
            .value("TRIPLE_FREQ_4PHASE", FWM::TRIPLE_FREQ_4PHASE)
            .value("TRIPLE_FREQ_4PHASE_GRAY_4PHASE_GRAY_4PHASE_BG",
                   FWM::TRIPLE_FREQ_4PHASE_GRAY_4PHASE_GRAY_4PHASE_BG)
            .value("QUAD_FREQ_4PHASE", FWM::QUAD_FREQ_4PHASE)
            .value("QUAD_FREQ_4PHASE_GRAY_4PHASE_BG_4PHASE_GRAY_4PHASE_BG",
                   FWM::QUAD_FREQ_4PHASE_GRAY_4PHASE_BG_4PHASE_GRAY_4PHASE_BG)
            .value("BG_OUTDOOR", FWM::BG_OUTDOOR)
            .value("GRAY_ONLY", FWM::GRAY_ONLY)
            .value("CUSTOM", FWM::CUSTOM));
    strictEquality(pyb::enum_<TofErrorCode>(m, "TOFErrorCode")
                       .value("KorvaneSuccess", KorvaneSuccess)
                       .value("KorvaneInvalidParameter", KorvaneInvalidParameter)
                       .value("KorvaneNoCache", KorvaneNoCache)
                       .value("KorvaneUnkownDevice", KorvaneUnkownDevice)
                       .value("KorvaneNotImplemented", KorvaneNotImplemented)
                       .value("KorvaneSkipFrame", KorvaneSkipFrame)
                       .value("KorvaneSystemError", KorvaneSystemError)
                       .value("KorvaneUnkownError", KorvaneUnkownError)
                       .def(
                           "str", [](TofErrorCode c) { return std::string(to_str(c)); },
                           "Text of the error code."));

    pyb::class_<FrameDataFormat>(m, "KorvaneFormat",
                                 "Format of one image of a frame: width and height in pixels, "
                                 "capture timestamp in milliseconds, image type.")
        .def_readwrite("width", &FrameDataFormat::width)
        .def_readwrite("height", &FrameDataFormat::height)
        .def_readwrite("timestamp", &FrameDataFormat::timestamp)
        .def_readwrite("type", &FrameDataFormat::type)
        .def("__repr__", [](const FrameDataFormat& f) {
            return "KorvaneFormat(width=" + std::to_string(f.width) +
                   ", height=" + std::to_string(f.height) +
                   ", timestamp=" + std::to_string(f.timestamp) +
                   ", type=" + enumName(pyb::cast(f.type)) + ")";
        });

    pyb::class_<CameraInfo>(m, "KorvaneInfo",
                            "Information about an opened camera (sizes in pixels, bits and "
                            "bytes per raw sample).")
        .def_readwrite("index", &CameraInfo::index)
        .def_readwrite("connect", &CameraInfo::connect)
        .def_readwrite("device_type", &CameraInfo::device_type)
        .def_readwrite("type", &CameraInfo::type)
        .def_readwrite("width", &CameraInfo::width)
        .def_readwrite("height", &CameraInfo::height)
        .def_readwrite("bit_width", &CameraInfo::bit_width)
        .def_readwrite("bpp", &CameraInfo::bpp)
        .def("__repr__", [](const CameraInfo& i) {
            return "KorvaneInfo(index=" + std::to_string(i.index) +
                   ", connect=" + enumName(pyb::cast(i.connect)) +
                   ", device_type=" + enumName(pyb::cast(i.device_type)) +
                   ", type=" + enumName(pyb::cast(i.type)) + ", width=" + std::to_string(i.width) +
                   ", height=" + std::to_string(i.height) +
                   ", bit_width=" + std::to_string(i.bit_width) + ", bpp=" + std::to_string(i.bpp) +
                   ")";
        });

    pyb::class_<PyFrame>(m, "KorvaneFrame",
                         "A frame lent by the camera. Valid until released, until the camera "
                         "starts again or until the camera is gone; using it afterwards raises "
                         "FrameExpiredError. Usable as a context manager that releases it.")
        .def_property_readonly("valid", &PyFrame::valid,
                               "True while the frame may be read (not yet released).")
        .def_property_readonly(
            "sequence", [](PyFrame& f) { return f.get().sequence(); },
            "Number of the raw frame this frame was made from, counted by the capture thread "
            "from 0 at start (skipped frames included): a gap to the previous frame is frames "
            "dropped.")
        .def("__enter__", [](pyb::object self) { return self; })
        .def("__exit__", [](PyFrame& f, pyb::args) {
            if (f.lease->owner)
                f.lease->owner->releaseFrame(f);
            return false;
        });

    pyb::class_<PyRawData, PyFrame>(m, "RawData",
                                    "Raw frame: signed 16-bit samples, decoded sample value x 16.")
        .def(
            "getRawData", [](PyRawData& f) { return copyImage<int16_t>(f.get(), RAW, RAW); },
            kGetRawDataDoc)
        .def(
            "getFrameFormat", [](PyRawData& f) { return frameFormat(f, RAW); },
            "Get the information of this frame")
        .def("__repr__", [](PyRawData& f) {
            if (!f.valid())
                return std::string("<RawData (released)>");
            const FrameDataFormat fmt = frameFormat(f, RAW);
            return "<RawData " + std::to_string(fmt.width) + "x" + std::to_string(fmt.height) +
                   " timestamp=" + std::to_string(fmt.timestamp) + " ms>";
        });

    pyb::class_<PyDepthData, PyFrame>(
        m, "DepthData",
        "Depth frame: depth in millimetres, amplitude and confidence in sample units "
        "(float32, height x width). 0 marks a pixel without a valid measurement.")
        .def(
            "getDepthData", [](PyDepthData& f) { return copyImage<float>(f.get(), DEPTH, DEPTH); },
            kGetDepthDataDoc)
        .def(
            "getConfidenceData",
            [](PyDepthData& f) { return copyImage<float>(f.get(), DEPTH, CONFIDENCE); },
            kGetConfidenceDataDoc)
        .def(
            "getAmplitudeData",
            [](PyDepthData& f) { return copyImage<float>(f.get(), DEPTH, AMPLITUDE); },
            kGetAmplitudeDataDoc)
        .def(
            "getFrameFormat", [](PyDepthData& f) { return frameFormat(f, DEPTH); },
            "Get the information of this frame")
        .def("__repr__", [](PyDepthData& f) {
            if (!f.valid())
                return std::string("<DepthData (released)>");
            const FrameDataFormat fmt = frameFormat(f, DEPTH);
            return "<DepthData " + std::to_string(fmt.width) + "x" + std::to_string(fmt.height) +
                   " timestamp=" + std::to_string(fmt.timestamp) + " ms>";
        });

    pyb::class_<PyCamera>(m, "KorvaneCamera",
                          "A time-of-flight camera. Open it, start it in RAW or DEPTH mode, "
                          "request frames and release each one. Usable as a context manager "
                          "that stops and closes it.")
        .def(pyb::init<>())
        .def(
            "open",
            [](PyCamera& c, Connection mode, int32_t index) {
                const int32_t result = c.noteOpened(c.camera().open(mode, index));
                noteOpenResult(result, std::string(mode == CSI ? "CSI" : "USB") + " camera " +
                                           std::to_string(index));
                return errorCode(result);
            },
            pyb::arg("mode"), pyb::arg("index") = 0, kOpenDoc)
        .def(
            "openWithFile",
            [](PyCamera& c, const FsPath& path, int32_t index) {
                const int32_t result =
                    c.noteOpened(c.camera().openWithFile(path.bytes.c_str(), index));
                noteOpenResult(result, path.bytes);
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
                c.camera().getControl(ctrl, &value);
                return value;
            },
            pyb::arg("ctrl"), "Get camera parameters.")
        .def(
            "setControlExt",
            [](PyCamera& c, CameraCtrl ctrl, const std::string& value) {
                return errorCode(c.camera().setControlExt(ctrl, value.c_str()));
            },
            pyb::arg("ctrl"), pyb::arg("value"),
            "Set a text parameter: CONFIG_DIR_EXT, the directory holding the VGA camera's own "
            "ConfigCamera.json and ConfigAlgorithm.json, used from the next start.")
        .def(
            "getControlExt",
            [](PyCamera& c, CameraCtrl ctrl) {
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
                auto frame = c.requestFrame(timeout);
                if (!frame)
                    return pyb::none();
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
                return std::move(d);
            },
            "The lens the sensor back end knows (a virtual camera's scene), or None. Use "
            "getIntrinsics().")
        .def("__enter__", [](pyb::object self) { return self; })
        .def("__exit__",
             [](PyCamera& c, pyb::args) {
                 c.camera().stop();
                 c.close();
                 return false;
             })
        .def("__repr__", [](PyCamera& c) {
            const CameraInfo i = c.camera().getCameraInfo();
            if (!c.isOpen())
                return std::string(i.width == 0 ? "<KorvaneCamera (not open)>"
                                                : "<KorvaneCamera (closed)>");
            std::string s = "<KorvaneCamera " + enumName(pyb::cast(i.connect)) + " index " +
                            std::to_string(i.index) + " " + enumName(pyb::cast(i.device_type)) +
                            " " + std::to_string(i.width) + "x" + std::to_string(i.height);
            s += c.camera().isRunning() ? " running>" : ">";
            return s;
        });
}
