// Shared helpers of the correction tests: a fixture that runs each test inside its own
// temporary working directory (the library writes its logs there), default fixed parameters,
// and access to a handle's internal state.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/glb_types.h"
#include "qytcorr/qytcorr.h"
#include "corr_rawframe.h"

namespace corrtest {

// Runs the test in a fresh temporary directory and returns to the previous one afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir_ = cwd;
        char tmpl[] = "/tmp/qytcorr_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (!oldDir_.empty()) {
            EXPECT_EQ(chdir(oldDir_.c_str()), 0);
        }
        if (!dir_.empty()) {
            for (const std::string& f : files())
                std::remove((dir_ + "/" + f).c_str());
            rmdir(dir_.c_str());
        }
    }
    // Names of the files in the working directory.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            }
            closedir(d);
        }
        return out;
    }
    static std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string dir_;
    std::string oldDir_;
};

// A valid set: QYF7391, the given usecase, 4 phases, 16 x 8 images with a 116-byte record after
// each image, every output library-owned, no calibration block.
inline CORR_FIXPARA defaultFixParas(CORR_USECASE_ID usecase = CORR_USECASE_ID_SF, uint16_t w = 16,
                                    uint16_t h = 8) {
    CORR_FIXPARA p;
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.cSensorID, "QYF7391_MODULE");
    p.eUsecaseID = usecase;
    p.usInImgWidth = w;
    p.usInImgHeight = h;
    p.eIsHasEbd = CORR_EBD_AFTER_IMG;
    p.uiEbdBytes = 116;
    p.ucDepthPhaseNum = 4;
    p.usOutImgWidth = w;
    p.usOutImgHeight = h;
    p.eOutBufferType_PointCloud = OIMG_BUFFER_NULL;
    p.eOutBufferType_Depth = OIMG_BUFFER_INNER;
    p.eOutBufferType_Amp = OIMG_BUFFER_INNER;
    p.eOutBufferType_Gray = OIMG_BUFFER_INNER;
    p.eOutBufferType_Bg = OIMG_BUFFER_INNER;
    p.eOutBufferType_Confidence = OIMG_BUFFER_INNER;
    p.eOutBufferType_Flag = OIMG_BUFFER_INNER;
    p.eOutBufferType_RegRgb = OIMG_BUFFER_NULL;
    return p;
}

// Success word of a prepared single-frequency frame run with an empty output record: the runner
// ran, and there was no output depth descriptor.
constexpr uint32_t kRanWithoutDepthOut = CORR_ARITH_FAIL_INVALID_OUT_DEPTH_POINTER;

// Dynamic parameters with every optional correction off and the checked fields valid (auto
// exposure thresholds, preset distance, fusion threshold), for rigs that switch on only what
// they test.
inline CORR_DYNPARA quietDynParas() {
    CORR_DYNPARA d;
    std::memset(&d, 0, sizeof d);
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.usPresetMaxDist = 4000;
    d.fFusionErrorExpandMinTsh = 0.2f;
    return d;
}

inline NAMESPACE_CORR::GLB_BUFFERS* glb(void* h) {
    return static_cast<NAMESPACE_CORR::GLB_BUFFERS*>(h);
}
inline NAMESPACE_CORR::GLB_FIXVAR* vars(void* h) {
    return glb(h)->pstGlbFixVars;
}

// Owns a handle for the duration of a test.
struct Handle {
    void* h = nullptr;
    uint32_t succ = 0xFFFFFFFF, abn = 0xFFFFFFFF;
    explicit Handle(CORR_FIXPARA p, uint8_t log = 0) { h = qytcorrInit(&p, &succ, &abn, log, 0); }
    ~Handle() {
        if (h)
            qytcorrRelease(&h, 0);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

}  // namespace corrtest
