// Shared value types of the two algorithm libraries (correction and post-processing) and of
// the toolkit they both link. The definitions live in qyaSharedTypes.h (valid C and C++).
#pragma once

#include "qyaSharedTypes.h"
