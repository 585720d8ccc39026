// The native part of the KorvaneDepthCamera package: enumerations, records, frames and the
// camera. The package's __init__ re-exports everything and adds the Python conveniences. Each
// area is bound in its own bind_*.cpp.
#include <pybind11/pybind11.h>

#include "bindings.h"

PYBIND11_MODULE(_core, m) {
    m.doc() =
        "Time-of-flight depth cameras: depth (millimetres), amplitude and confidence as numpy "
        "arrays.";
    m.attr("__version__") = KORVANE_VERSION;  // the project version, set by the build
    Korvane::py::init_errors(m);
    Korvane::py::init_discovery(m);
    Korvane::py::init_enums(m);
    Korvane::py::init_records(m);
    Korvane::py::init_frames(m);
    Korvane::py::init_camera(m);
}
