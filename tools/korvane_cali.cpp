// korvane-cali: inspects a calibration blob without a camera, with the correction library's
// own parser and loaders.
//
//   korvane-cali [--json] [--freqs 100,80] FILE
//
// Exit status: 0 accepted, 1 rejected, 2 unreadable (or bad usage).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Largest blob accepted, bytes: a VGA calibration with four frequencies holds a few MB; a file
// beyond this is not a calibration and is never read whole.
constexpr size_t kMaxBlobBytes = size_t(64) << 20;

// Reads `path` into *bytes: a regular file of at most kMaxBlobBytes, never more than that plus
// one byte (a file that grows while read is refused too). A directory, FIFO or device is
// refused without reading, so nothing blocks and nothing is read without end. Fails as
// unreadable with the reason in *r.
bool readBlob(const std::string& path, std::vector<uint8_t>* bytes, CALI_INSPECTION* r) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    r->eVerdict = CALI_UNREADABLE;
    if (fd < 0) {
        r->strReason = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        r->strReason = "cannot read " + path + ": " + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        r->strReason = path + " is a directory, not a calibration file";
    } else if (!S_ISREG(st.st_mode)) {
        r->strReason = path + " is a FIFO, socket or device, not a calibration file";
    } else if (static_cast<uint64_t>(st.st_size) > kMaxBlobBytes) {
        r->strReason = path + " holds " + std::to_string(st.st_size) +
                       " bytes, more than the " + std::to_string(kMaxBlobBytes) +
                       " bytes a calibration blob may have";
    } else {
        bytes->resize(static_cast<size_t>(st.st_size) + 1);
        size_t done = 0;
        ok = true;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                r->strReason = "cannot read " + path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
            if (done > kMaxBlobBytes) {
                r->strReason = path + " grew beyond the " + std::to_string(kMaxBlobBytes) +
                               " bytes a calibration blob may have";
                ok = false;
                break;
            }
            if (done == bytes->size())  // grew while read: take one more slice
                bytes->resize(std::min(bytes->size() * 2, kMaxBlobBytes + 1));
        }
        bytes->resize(done);
    }
    ::close(fd);
    return ok;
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
    CALI_INSPECTION r{};
    std::vector<uint8_t> bytes;
    if (readBlob(path, &bytes, &r))
        CALI_Inspect(bytes.data(), bytes.size(), freqs, &r);
    const std::string out = json ? CALI_InspectionJson(r) : CALI_InspectionText(r);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return static_cast<int>(r.eVerdict);
}
