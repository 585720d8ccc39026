// The native part of the KorvaneDepthCamera package: enumerations, records, frames and the
// camera. The package's __init__ re-exports everything and adds the Python conveniences.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>

#include "py_camera.h"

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
    m.attr("__version__") = "dev";
    pyb::register_exception<Korvane::py::FrameExpired>(m, "FrameExpiredError", PyExc_RuntimeError);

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
            "Get raw data from the frame")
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
            "Get depth data from the frame")
        .def(
            "getConfidenceData",
            [](PyDepthData& f) { return copyImage<float>(f.get(), DEPTH, CONFIDENCE); },
            "Get confidence data from the frame")
        .def(
            "getAmplitudeData",
            [](PyDepthData& f) { return copyImage<float>(f.get(), DEPTH, AMPLITUDE); },
            "Get amplitude data from the frame")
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
                return errorCode(c.camera().open(mode, index));
            },
            pyb::arg("mode"), pyb::arg("index") = 0, kOpenDoc)
        .def(
            "openWithFile",
            [](PyCamera& c, const std::string& path, int32_t index) {
                return errorCode(c.camera().openWithFile(path.c_str(), index));
            },
            pyb::arg("path"), pyb::arg("index") = 0, kOpenWithFileDoc)
        .def(
            "close", [](PyCamera& c) { return errorCode(c.camera().close()); }, "Close the camera")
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
            pyb::arg("timeout"), "Request a frame of data from the frame processing thread.")
        .def(
            "releaseFrame",
            [](PyCamera& c, PyFrame& frame) { return errorCode(c.releaseFrame(frame)); },
            pyb::arg("frame"), "Free the memory space of the frame.")
        .def("__enter__", [](pyb::object self) { return self; })
        .def("__exit__",
             [](PyCamera& c, pyb::args) {
                 c.camera().stop();
                 c.camera().close();
                 return false;
             })
        .def("__repr__", [](PyCamera& c) {
            const CameraInfo i = c.camera().getCameraInfo();
            if (i.width == 0)
                return std::string("<KorvaneCamera (not open)>");
            std::string s = "<KorvaneCamera " + enumName(pyb::cast(i.connect)) + " index " +
                            std::to_string(i.index) + " " + enumName(pyb::cast(i.device_type)) +
                            " " + std::to_string(i.width) + "x" + std::to_string(i.height);
            s += c.camera().isRunning() ? " running>" : ">";
            return s;
        });
}
