// The raw-frame builder's frames as the correction library's input record: the one place where
// the builder's placement enumeration meets the library's.
#pragma once

#include "korvane/rawframe_builder.h"
#include "qytcorr/qytcorr.h"

namespace corrtest {

// The builder's placement for the library's placement setting (same values).
Korvane::EbdPlacement toPlacement(CORR_EBD_TYPE placement);

// Points an input record at `frame`: the whole buffer when singleBuffer, else the per-sub-image
// buffers; separate blocks in both cases when the placement uses them. At most 18 sub-images
// (the record's capacity) are pointed at; the record borrows the frame's memory.
CORR_INDATAS inDatas(Korvane::RawFrame& frame, bool singleBuffer);

}  // namespace corrtest
