// Translation unit of the shared library libqy4c. Every symbol is hidden by default; the C
// interface of the SDK is the only part that will be exported from here.
#include "log_wrapper.h"

namespace QySdk {
namespace {
// Keeps the logger's object file in the library until the C interface references it.
[[maybe_unused]] Logger& (*const keepLogger)() = &Logger::GetInstance;
}  // namespace
}  // namespace QySdk
