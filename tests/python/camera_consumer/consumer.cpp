// A caller of the installed camera API: the virtual USB camera 0 (HQVGA), three depth frames.
#include <korvane/camera.h>

#include <cstdio>

int main() {
    using namespace Korvane;
    KorvaneTOFCamera cam;
    if (cam.open(USB, 0) != 0 || cam.start(DEPTH) != 0) {
        std::fprintf(stderr, "cannot open and start the virtual camera\n");
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        KorvaneFrameBuffer* frame = cam.requestFrame(5000);
        FrameDataFormat format{};
        if (!frame || frame->getFormat(DEPTH, format) != 0 || format.width != 240 ||
            !frame->getData(DEPTH)) {
            std::fprintf(stderr, "frame %d missing or of the wrong size\n", i);
            return 2;
        }
        cam.releaseFrame(frame);
    }
    return cam.close() == 0 ? 0 : 3;
}
