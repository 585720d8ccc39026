// korvane-cali: inspects a calibration blob without a camera, with the correction library's
// own parser and loaders.
//
//   korvane-cali [--json] [--freqs 100,80] FILE
//
// Exit status: 0 accepted, 1 rejected, 2 unreadable (or bad usage).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/cali_inspect.h"

using namespace NAMESPACE_CORR;

namespace {

int usage() {
    std::fprintf(stderr, "usage: korvane-cali [--json] [--freqs MHZ[,MHZ...]] FILE\n");
    return 2;
}

bool parseFreqs(const std::string& s, std::vector<float>* out) {
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const float f = std::strtof(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !(f > 0.0f))
            return false;
        out->push_back(f);
    }
    return !out->empty() && out->size() <= 4;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<float> freqs;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--freqs" && i + 1 < argc) {
            if (!parseFreqs(argv[++i], &freqs))
                return usage();
        } else if (a.rfind("--freqs=", 0) == 0) {
            if (!parseFreqs(a.substr(8), &freqs))
                return usage();
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (path.empty()) {
            path = a;
        } else {
            return usage();
        }
    }
    if (path.empty())
        return usage();
    std::ifstream f(path, std::ios::binary);
    CALI_INSPECTION r{};
    if (!f) {
        r.eVerdict = CALI_UNREADABLE;
        r.strReason = "cannot open " + path;
    } else {
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                         std::istreambuf_iterator<char>());
        CALI_Inspect(bytes.data(), bytes.size(), freqs, &r);
    }
    const std::string out = json ? CALI_InspectionJson(r) : CALI_InspectionText(r);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return static_cast<int>(r.eVerdict);
}
