// Frames lent by the camera: raw samples and depth images as numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "bindings.h"
#include "py_camera.h"

namespace Korvane::py {

namespace {

// Each docstring: the camera stack's own first, then what the type stubs explain.
const char* const kGetRawDataDoc =
    "Get raw data from the frame\n\nRaw samples (height, width), int16, a copy that outlives "
    "the frame.";
// Docstrings for DepthData's getters, shown by help().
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

// A new (height, width) array holding a copy of the image, so it outlives the frame.
template <typename T>
pyb::array_t<T> copyImage(KorvaneFrameBuffer& frame, FrameType formatType, FrameType dataType) {
    // The size comes from formatType's format and the pixels from dataType, so confidence and
    // amplitude are sized by the DEPTH format.
    FrameDataFormat format;
    if (frame.getFormat(formatType, format) != 0)
        throw std::runtime_error("frame holds no such image");
    const auto* src = static_cast<const T*>(frame.getData(dataType));
    if (!src)
        throw std::runtime_error("frame holds no such image");
    // A new C-ordered (height, width) array, so row-major source pixels copy straight in.
    pyb::array_t<T> out(
        {static_cast<pyb::ssize_t>(format.height), static_cast<pyb::ssize_t>(format.width)});
    // The byte count is width times height times the element size. For example, a float image 320
    // wide and 240 high copies 307200 bytes.
    std::memcpy(out.mutable_data(), src, sizeof(T) * format.width * format.height);
    return out;
}

// Throws runtime_error when the frame has no format of that type.
FrameDataFormat frameFormat(PyFrame& f, FrameType type) {
    FrameDataFormat format;
    if (f.get().getFormat(type, format) != 0)
        throw std::runtime_error("frame holds no such image");
    return format;
}

}  // namespace

// Registers the KorvaneFrame base and its RawData and DepthData subclasses.
void init_frames(pyb::module_& m) {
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
            // The frame is released only while its lease still names an owner. Return False so
            // exceptions from the with-block propagate.
            if (f.lease->owner)
                f.lease->owner->releaseFrame(f);
            return false;
        });

    // RawData derives from KorvaneFrame and inherits valid, sequence and the context manager.
    pyb::class_<PyRawData, PyFrame>(m, "RawData",
                                    "Raw frame: signed 16-bit samples, decoded sample value x 16.")
        .def(
            "getRawData", [](PyRawData& f) { return copyImage<int16_t>(f.get(), RAW, RAW); },
            kGetRawDataDoc)
        .def(
            "getFrameFormat", [](PyRawData& f) { return frameFormat(f, RAW); },
            "Get the information of this frame")
        .def("__repr__", [](PyRawData& f) {
            // Tested first, so a released frame prints without reading its format.
            if (!f.valid())
                return std::string("<RawData (released)>");
            const FrameDataFormat fmt = frameFormat(f, RAW);
            return "<RawData " + std::to_string(fmt.width) + "x" + std::to_string(fmt.height) +
                   " timestamp=" + std::to_string(fmt.timestamp) + " ms>";
        });

    // DepthData's getters each return a fresh float32 copy through copyImage.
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
            // Same released-frame test as RawData's repr, so printing never reads a released
            // frame.
            if (!f.valid())
                return std::string("<DepthData (released)>");
            const FrameDataFormat fmt = frameFormat(f, DEPTH);
            return "<DepthData " + std::to_string(fmt.width) + "x" + std::to_string(fmt.height) +
                   " timestamp=" + std::to_string(fmt.timestamp) + " ms>";
        });
}

}  // namespace Korvane::py
