// Writes the raw frame the C interface test feeds: one MIPI frame of a single-frequency
// sub work mode 2 capture (four phase images and a gray image, each followed by its
// add-information line) of a fronto-parallel wall, as the sensor sends it.
//
// Usage: make_sdk_fixture OUT WIDTH HEIGHT WALL_MM
// The phases are those of the radial distance of each pixel to a wall at Z = WALL_MM, for a
// 120 MHz modulation and the lens the correction assumes without lens calibration (focal
// length 528 pixels, centre at half the image size).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <korvane/rawframe_builder.h>
#include <phase_synth.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT WALL_MM\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[2]);
    const int h = std::atoi(argv[3]);
    const float wall = static_cast<float>(std::atof(argv[4]));
    const size_t n = size_t(w) * size_t(h);
    std::vector<float> dist(n), amp(n, 1000.0f), offset(n, 2048.0f);
    const double f = 528.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / f;
            const double dy = (y - h / 2.0) / f;
            dist[size_t(y) * w + x] = static_cast<float>(wall * std::sqrt(1.0 + dx * dx + dy * dy));
        }
    std::vector<std::vector<uint16_t>> phases(4, std::vector<uint16_t>(n));
    uint16_t* ptrs[4] = {phases[0].data(), phases[1].data(), phases[2].data(), phases[3].data()};
    Korvane::PhaseSynthParams p;
    p.dFreqMHz = 120.0;
    if (!Korvane::synthesizePhases(dist.data(), amp.data(), offset.data(), w, h, p, ptrs))
        return 1;
    Korvane::RawFrameBuilder b(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 5,
                               Korvane::EbdPlacement::AddInfoAfterImage, uint32_t(w) * 2);
    for (int k = 0; k < 4; ++k)
        b.setImage(k, phases[k]);
    b.fillImage(4, 2048 + 300);
    Korvane::EmbeddedFields rec;
    rec.intDuty = 1000;
    for (int k = 0; k < 5; ++k)
        b.setRecord(k, rec);
    const Korvane::RawFrame frame = b.build();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr)
        return 1;
    const size_t wrote = std::fwrite(frame.whole.data(), 1, frame.whole.size(), out);
    std::fclose(out);
    return wrote == frame.whole.size() ? 0 : 1;
}
