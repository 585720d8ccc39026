// Records: the format of a frame's image and the camera information.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "korvane/types.h"

namespace Korvane::py {

// Registers the two record classes on the module. The __repr__ lambdas cast enum fields to Python
// objects, which needs their enum types to be registered, and module.cpp runs init_enums before
// this function.
void init_records(pyb::module_& m) {
    // Each def_readwrite attribute reads and writes the struct field of the held instance, so
    // Python sees exactly the value the C++ side stored.
    pyb::class_<FrameDataFormat>(m, "KorvaneFormat",
                                 "Format of one image of a frame: width and height in pixels, "
                                 "capture timestamp in milliseconds, image type.")
        .def_readwrite("width", &FrameDataFormat::width)
        .def_readwrite("height", &FrameDataFormat::height)
        .def_readwrite("timestamp", &FrameDataFormat::timestamp)
        .def_readwrite("type", &FrameDataFormat::type)
        .def("__repr__", [](const FrameDataFormat& f) {
            // Numbers go through std::to_string and the enum through enumName, so the text shows
            // the qualified Python member name, not an integer.
            return "KorvaneFormat(width=" + std::to_string(f.width) +
                   ", height=" + std::to_string(f.height) +
                   ", timestamp=" + std::to_string(f.timestamp) +
                   ", type=" + enumName(pyb::cast(f.type)) + ")";
        });

    // Follows the same pattern as KorvaneFormat; connect, device_type and type are enums and need
    // registered types for __repr__ to work.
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
            // The fields in the text appear in the same order as the attributes bound above.
            return "KorvaneInfo(index=" + std::to_string(i.index) +
                   ", connect=" + enumName(pyb::cast(i.connect)) +
                   ", device_type=" + enumName(pyb::cast(i.device_type)) +
                   ", type=" + enumName(pyb::cast(i.type)) + ", width=" + std::to_string(i.width) +
                   ", height=" + std::to_string(i.height) +
                   ", bit_width=" + std::to_string(i.bit_width) + ", bpp=" + std::to_string(i.bpp) +
                   ")";
        });
}

}  // namespace Korvane::py
