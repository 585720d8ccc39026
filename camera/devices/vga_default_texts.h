#pragma once
// The three default configuration files the VGA device writes into the working directory at
// every start, embedded at build time from camera/devices/config (the one copy in the tree).

#include <array>
#include <cstddef>

namespace Korvane {

struct DefaultConfigText {
    const char* name;            // file name, e.g. "ConfigCamera.json"
    const unsigned char* bytes;  // exact content; no terminating NUL
    size_t size;                 // bytes
};

constexpr size_t kDefaultConfigTextCount = 3;

// In writing order: "ConfigAlgorithm.json" (273 bytes), "ConfigCamera.json" (9476 bytes),
// "register.json" (946 bytes).
extern const std::array<DefaultConfigText, kDefaultConfigTextCount> kDefaultConfigTexts;

}  // namespace Korvane
