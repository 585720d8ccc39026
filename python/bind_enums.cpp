// Enumerations of the camera's types, with strict equality.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "korvane/types.h"

namespace Korvane::py {

namespace {

// Members compare equal only to members of their own enumeration (not to integers, not to a
// member of another enumeration with the same value).
template <typename E>
void strictEquality(pyb::class_<E>& e) {
    // Two members are equal only when both have the exact same Python type and the same integer
    // value. So TOFConnect.CSI equals neither its integer nor a member of another enumeration that
    // shares its value.
    auto same = [](const pyb::object& a, const pyb::object& b) {
        return pyb::type::handle_of(a).is(pyb::type::handle_of(b)) &&
               pyb::int_(a).equal(pyb::int_(b));
    };
    // Assigned, not def'd: def would append to the existing comparison as an overload.
    e.attr("__eq__") = pyb::cpp_function(same, pyb::is_method(e));
    // __ne__ is replaced as well, as the negation of the same test, so == and != never disagree.
    e.attr("__ne__") = pyb::cpp_function(
        [same](const pyb::object& a, const pyb::object& b) { return !same(a, b); },
        pyb::is_method(e));
    // The hash comes from the integer value, so equal members hash alike. Members that share a
    // value but compare unequal only collide in dicts and sets; they never merge.
    e.attr("__hash__") = pyb::cpp_function(
        [](const pyb::object& a) { return pyb::hash(pyb::int_(a)); }, pyb::is_method(e));
}

}  // namespace

// Returns Python's str() of the value, for example "TOFConnect.USB" for an enumeration member.
std::string enumName(pyb::handle value) {
    return pyb::str(value).cast<std::string>();
}


// Registers each enumeration and then replaces its comparisons. Python code that compares a member
// to a plain integer therefore gets False.
void init_enums(pyb::module_& m) {
    strictEquality(
        pyb::enum_<DeviceType>(m, "TOFDeviceType").value("VGA", VGA).value("HQVGA", HQVGA));
    // TOFOutput's Python members are RAW, DEPTH, CONFIDENCE and CACHE.
    strictEquality(pyb::enum_<FrameType>(m, "TOFOutput")
                       .value("RAW", RAW)
                       .value("DEPTH", DEPTH)
                       .value("CONFIDENCE", CONFIDENCE)
                       .value("CACHE", CACHE));
    strictEquality(pyb::enum_<Connection>(m, "TOFConnect").value("CSI", CSI).value("USB", USB));
    // TOFControl includes CONFIG_DIR_EXT, which setControlExt checks on the file system before
    // passing it on.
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
    // The Python names match the C++ enumerator names one for one.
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
    // This enumeration's members are written with the FWM:: qualifier, and its BG_OUTDOOR and
    // GRAY_ONLY are separate from TofWorkMode's members of the same name.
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
    // The camera methods' errorCode helper returns these members. The added str method gives
    // to_str's text for a code.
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
}

}  // namespace Korvane::py
