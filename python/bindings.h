#pragma once
// Shared by the translation units of the native module _core, each binding one area of the
// API. PYBIND11_MODULE (module.cpp) calls the init functions in the order below, the order in
// which the types and functions were always registered (pybind11 writes a signature when the
// function is bound, naming the types registered by then).
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace Korvane::py {

namespace pyb = pybind11;

// FrameExpiredError and lastError.
void init_errors(pyb::module_& m);
// listCameras.
void init_discovery(pyb::module_& m);
// The enumerations (TOFDeviceType ... TOFErrorCode).
void init_enums(pyb::module_& m);
// KorvaneFormat and KorvaneInfo.
void init_records(pyb::module_& m);
// KorvaneFrame, RawData and DepthData.
void init_frames(pyb::module_& m);
// KorvaneCamera.
void init_camera(pyb::module_& m);

// Records the outcome of an open for lastError: cleared on success, else the USB library's
// reason (`usb`: a USB or file open), the VGA device's ("<what>: another VGA camera ...") or
// "<what>: <error text>". Returns `result`.
int32_t noteOpenResult(int32_t result, const std::string& what, bool usb);

// The Python name of an enumeration member, e.g. "TOFConnect.CSI".
std::string enumName(pyb::handle value);

}  // namespace Korvane::py
