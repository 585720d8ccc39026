// Shared helpers of the post-processing tests: a fixture running each test in its own temporary
// working directory (the library writes its logs there), image descriptors over owned buffers,
// and access to a handle's internals.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/pp_types.h"
#include "qytpp/qytpp.h"

namespace pptest {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir_ = cwd;
        char tmpl[] = "/tmp/qytpp_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
        for (const std::string& f : files())
            std::remove((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
    static std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string dir_, oldDir_;
};

// An image descriptor with its own zero-filled buffer of bytesPerPixel * w * h bytes.
struct Image {
    PP_IMG img{};
    std::vector<char> buf;
    Image(OUT_IMAGE_NAME name, OUT_IMAGE_DATA_TYPE type, int w, int h, int bytesPerPixel) {
        buf.assign(static_cast<size_t>(w) * h * bytesPerPixel, 0);
        img.eName = name;
        img.pcBuffer = buf.data();
        img.usWidth = static_cast<uint16_t>(w);
        img.usHeight = static_cast<uint16_t>(h);
        img.eInDataType = img.eOutDataType = type;
    }
    uint16_t* u16() { return reinterpret_cast<uint16_t*>(buf.data()); }
    uint8_t* u8() { return reinterpret_cast<uint8_t*>(buf.data()); }
};

inline Image depthImage(int w, int h, float unit, uint16_t value) {
    Image d(OIMG_NAME_DEPTH, OIMG_DTYPE_UINT16, w, h, 2);
    d.img.stInfo.stDepthInfo.fUnitOfDepthMM = unit;
    d.img.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYZ;
    for (int i = 0; i < w * h; ++i)
        d.u16()[i] = value;
    return d;
}

// Settings that ask for no pass-through step: every filter off, window [0, 65535].
inline PP_DYNPARA quietParas(int w, int h) {
    PP_DYNPARA p{};
    p.sXR = static_cast<int16_t>(w - 1);
    p.sYB = static_cast<int16_t>(h - 1);
    p.ucEnableDeFlyPixelStyle = 1;
    p.usValidDistMaxMM = 65535;
    return p;
}

inline NAMESPACE_PP::GLB_BUFFERS* internals(void* h) {
    return static_cast<NAMESPACE_PP::GLB_BUFFERS*>(h);
}

}  // namespace pptest
