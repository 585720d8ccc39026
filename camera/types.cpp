/*
 * Maps each status code to a fixed English string literal for logs, so callers never free the
 * result; any code not listed falls to the text "Unknown error".
 */
#include "korvane/types.h"

namespace Korvane {

const char* to_str(int32_t code) {
    switch (code) {
        case KorvaneSuccess:
            return "Success";
        case KorvaneInvalidParameter:
            return "Invalid parameter";
        case KorvaneNoCache:
            return "No cache";
        case KorvaneUnkownDevice:
            return "Unkown device";
        case KorvaneNotImplemented:
            return "Not implemented";
        case KorvaneSkipFrame:
            return "Skip frame";
        case KorvaneSystemError:
            return "System error";
        default:
            return "Unknown error";
    }
}

}  // namespace Korvane
