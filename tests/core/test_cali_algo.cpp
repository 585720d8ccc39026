// Calibration sources: caller bytes, calibration memory (header, chip name, CRC), calibration
// file search in the working directory.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cali_algo.h"
#include "core_test_support.h"

using namespace QySdk;
using QySdkTest::LogCapture;
using QySdkTest::ScopedCwd;
using QySdkTest::TempDir;
using QySdkTest::WriteFile;

namespace {

std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 31 + seed) & 0xFF);
    return v;
}

struct MemoryLayout {
    const char* chipName = "QYF7391";
    uint16_t start = 128;
    uint32_t declaredLen = 1000;
    size_t storedLen = 1000;  // bytes actually present after `start`
    int crcDelta = 0;         // added to the correct CRC
};

// A calibration memory image: header, gap up to `start`, data.
std::vector<unsigned char> MemoryImage(const MemoryLayout& s, std::vector<unsigned char>* data) {
    *data = Pattern(s.storedLen, 7);
    eeprom_info h{};
    std::memcpy(h.e2pName, "QY_E2P", 6);
    // The chip name fills its 8 bytes without a terminator when it is that long.
    std::memcpy(h.chipName, s.chipName, std::min(std::strlen(s.chipName), sizeof(h.chipName)));
    h.waferId = 0x1234;
    h.crcCheckSum = Crc32(data->data(), std::min<size_t>(s.declaredLen, s.storedLen)) +
                    static_cast<uint32_t>(s.crcDelta);
    h.caliDataStartAddr = s.start;
    h.caliDataLen = s.declaredLen;
    std::vector<unsigned char> img(s.start, 0xEE);
    std::memcpy(img.data(), &h, sizeof(h));
    img.insert(img.end(), data->begin(), data->end());
    return img;
}

class CaliSourceTest : public ::testing::Test {
protected:
    CaliSourceTest() : cwd_(work_.path()) {}
    void UseMemory(const std::vector<unsigned char>& img) {
        WriteFile(mem_.file("eeprom"), img);
        std::strncpy(cali_.tofCfg_.eepromPath, mem_.file("eeprom").c_str(),
                     sizeof(cali_.tofCfg_.eepromPath) - 1);
    }
    static bool AllZero(const CaliBuffer& b) {
        return std::all_of(b.bytes.begin(), b.bytes.end(), [](uint8_t c) { return c == 0; });
    }

    TempDir mem_;
    TempDir work_;
    ScopedCwd cwd_;
    CaliAlgo cali_;
    CaliBuffer buf_;
};

// Guards the CRC flavour against the standard check value.
TEST(Crc32, CheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

// Guards the caller's block: null refused with its log, a copy of exactly its size kept, a
// second block replacing the first.
// Guards the hand-over to the correction library, which bounds its reads by the declared
// length: a block must hold that many bytes, and a truncated file must be refused.
TEST(CaliBlobCheck, DeclaredLengthWithinBytesHeld) {
    auto blob = [](uint32_t declared, size_t held) {
        std::vector<uint8_t> b(held, 0);
        for (size_t i = 0; i < 4 && i < held; ++i)
            b[i] = static_cast<uint8_t>(declared >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        uint32_t declared;
        size_t held;
        bool ok;
    } cases[] = {
        {"exact", 900, 900, true},
        {"longer buffer", 900, 320000, true},
        {"truncated file", 900, 899, false},
        {"no length field", 0, 3, false},
        {"shorter than its field", 3, 100, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = blob(c.declared, c.held);
        std::string why;
        EXPECT_EQ(CaliAlgo::CheckCaliBlob(b.data(), b.size(), &why), c.ok) << c.name;
        EXPECT_EQ(why.empty(), c.ok) << c.name;
    }
    EXPECT_FALSE(CaliAlgo::CheckCaliBlob(nullptr, 100));
}

TEST(CaliUserData, CopiesExactSize) {
    CaliAlgo cali;
    {
        LogCapture cap("info");
        EXPECT_EQ(cali.setCaliData(nullptr, 5), CaliAlgo::kFailed);
        EXPECT_TRUE(cap.contains("data is null, size=5 , please check!\n"));
        EXPECT_FALSE(cali.isLoadCaliData_);
    }
    auto a = Pattern(300, 1);
    LogCapture cap("info");
    ASSERT_EQ(cali.setCaliData(a.data(), 300), 0u);
    EXPECT_TRUE(cap.contains("set Cali Data success from user!\n"));
    EXPECT_TRUE(cali.isLoadCaliData_);
    ASSERT_EQ(cali.caliBuffer_.bytes.size(), 300u);
    EXPECT_EQ(cali.caliBuffer_.dataLen, 300u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), cali.caliBuffer_.bytes.begin()));
    a[0] ^= 0xFF;  // the SDK holds its own copy
    EXPECT_NE(cali.caliBuffer_.bytes[0], a[0]);
    auto b = Pattern(20, 2);
    ASSERT_EQ(cali.setCaliData(b.data(), 20), 0u);
    EXPECT_EQ(cali.caliBuffer_.bytes.size(), 20u);
}

// Guards a good calibration memory: its data is taken (even with a file present), the header is
// logged, and the file is not searched.
TEST_F(CaliSourceTest, GoodMemoryWins) {
    std::vector<unsigned char> data;
    UseMemory(MemoryImage(MemoryLayout{}, &data));
    WriteFile(work_.file("Cali_QYF7391.bin"), Pattern(50, 3));
    LogCapture cap("info");
    ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
    EXPECT_EQ(buf_.dataLen, 1000u);
    EXPECT_EQ(buf_.bytes.size(), CaliAlgo::kCaliBufSize);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buf_.bytes.begin()));
    EXPECT_TRUE(cap.contains("chipName: QYF7391\n"));
    EXPECT_TRUE(cap.contains("waferId: 0x00001234\n"));
    EXPECT_TRUE(cap.contains("caliDataStartAddr: 0x0080\n"));
    EXPECT_TRUE(cap.contains("read cali data from eeprom success!\n"));
    EXPECT_FALSE(cap.contains("try to read cali data from cali bin file!"));
}

// Guards every way the memory can be refused: each is logged, nothing of it stays in the
// buffer, and the file search follows.
TEST_F(CaliSourceTest, BadMemoryFallsThroughToFile) {
    struct Case {
        const char* what;
        MemoryLayout layout;
        size_t truncateTo;  // 0: whole image
        const char* log;
    } cases[] = {
        {"chip name",
         [] {
             MemoryLayout s;
             s.chipName = "QYF738x";
             return s;
         }(),
         0, "read chipName QYF738x is error"},
        {"crc",
         [] {
             MemoryLayout s;
             s.crcDelta = 1;
             return s;
         }(),
         0, "calc eeprom checksum"},
        {"short header", MemoryLayout{}, 40, "failed to read from eeprom, 40 < 80"},
        {"short data",
         [] {
             MemoryLayout s;
             s.declaredLen = 1200;
             return s;
         }(),
         0, "failed to read cali data from eeprom"},
        {"empty block",
         [] {
             MemoryLayout s;
             s.declaredLen = 0;
             s.storedLen = 0;
             return s;
         }(),
         0, "holds no cali data"},
        {"data beyond buffer",
         [] {
             MemoryLayout s;
             s.declaredLen = 400000;
             return s;
         }(),
         0, "cali data length 400000 exceeds the buffer of 320000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> data;
        auto img = MemoryImage(c.layout, &data);
        if (c.truncateTo != 0)
            img.resize(c.truncateTo);
        UseMemory(img);
        LogCapture cap("info");
        ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
        EXPECT_TRUE(cap.contains(c.log)) << cap.text();
        EXPECT_TRUE(cap.contains("try to read cali data from cali bin file!\n"));
        EXPECT_TRUE(cap.contains("cannot find local bin file!\n"));
        EXPECT_FALSE(buf_.HasData());
        EXPECT_TRUE(AllZero(buf_));
    }
}

// Guards the chip check: only the first six characters count.
TEST_F(CaliSourceTest, ChipNamePrefix) {
    for (const char* chip : {"QYF739", "QYF7391", "QYF7399Z"}) {
        MemoryLayout s;
        s.chipName = chip;
        std::vector<unsigned char> data;
        UseMemory(MemoryImage(s, &data));
        ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
        EXPECT_EQ(buf_.dataLen, 1000u) << chip;
    }
    for (const char* chip : {"QYF73", "qyf7391", "XYF7391", "QYF7381"}) {
        MemoryLayout s;
        s.chipName = chip;
        std::vector<unsigned char> data;
        UseMemory(MemoryImage(s, &data));
        ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
        EXPECT_FALSE(buf_.HasData()) << chip;
    }
}

// Guards the file name rule: the prefix and the ".bin" extension are both needed.
TEST_F(CaliSourceTest, NearMissNamesDoNotQualify) {
    for (const char* name :
         {"Cali_QYF73.txt", "Cali_QYF7.bin", "cali_QYF7391.bin", "Cali_QYF7391.bin.bak",
          "XCali_QYF7391.bin", "Cali_QYF7391bin", "Cali_QYF7391.BIN"}) {
        WriteFile(work_.file(name), Pattern(64, 4));
    }
    LogCapture cap("info");
    ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
    EXPECT_TRUE(cap.contains("readNvm  failed!\n"));  // no memory configured
    EXPECT_TRUE(cap.contains("get local bin file path: " + work_.path() + "\n"));
    EXPECT_TRUE(cap.contains("[warning]"));
    EXPECT_TRUE(cap.contains("cannot find local bin file!\n"));
    EXPECT_FALSE(buf_.HasData());
    EXPECT_TRUE(AllZero(buf_));
}

// Guards reading a qualifying file, the exact-prefix name included, and reading it again on a
// second start.
TEST_F(CaliSourceTest, QualifyingFileIsRead) {
    const auto bytes = Pattern(5000, 5);
    WriteFile(work_.file("Cali_QYF73.bin"), bytes);
    for (int round = 0; round < 2; ++round) {
        LogCapture cap("info");
        ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
        EXPECT_TRUE(cap.contains("local fine Name Cali_QYF73.bin\n"));
        EXPECT_TRUE(cap.contains("Load bin file Cali_QYF73.bin\n"));
        EXPECT_TRUE(cap.contains("calibration file length is 5000\n"));
        EXPECT_EQ(cali_.caliFileName_, "Cali_QYF73.bin");
        ASSERT_EQ(buf_.dataLen, 5000u);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf_.bytes.begin()));
        EXPECT_EQ(buf_.bytes[5000], 0);
    }
}

// Guards a file larger than the read buffer: read whole into a buffer of its size.
TEST_F(CaliSourceTest, LargeFileGetsBufferOfItsSize) {
    const auto bytes = Pattern(CaliAlgo::kCaliBufSize + 12345, 6);
    WriteFile(work_.file("Cali_QYF7391_big.bin"), bytes);
    ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
    ASSERT_EQ(buf_.dataLen, bytes.size());
    ASSERT_GE(buf_.bytes.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf_.bytes.begin()));
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (const dirent* e = readdir(d))
        names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

// Guards the choice between two qualifying files (the one the directory lists first) and an
// entry that cannot be read as a file counting as missing.
TEST_F(CaliSourceTest, FirstListedReadableFileWins) {
    WriteFile(work_.file("Cali_QYF7391_a.bin"), Pattern(100, 8));
    WriteFile(work_.file("Cali_QYF7391_b.bin"), Pattern(200, 9));
    ASSERT_EQ(mkdir(work_.file("Cali_QYF7391_dir.bin").c_str(), 0755), 0);
    std::string first;
    for (const auto& n : Listing(work_.path())) {
        if (n == "Cali_QYF7391_a.bin" || n == "Cali_QYF7391_b.bin") {
            first = n;
            break;
        }
    }
    ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
    EXPECT_EQ(cali_.caliFileName_, first);
    EXPECT_EQ(buf_.dataLen, first == "Cali_QYF7391_a.bin" ? 100u : 200u);

    // Only the directory left: no calibration block.
    std::remove(work_.file("Cali_QYF7391_a.bin").c_str());
    std::remove(work_.file("Cali_QYF7391_b.bin").c_str());
    LogCapture cap("info");
    ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
    EXPECT_TRUE(cap.contains("cannot find local bin file!\n"));
    EXPECT_FALSE(buf_.HasData());
}

// Guards a qualifying name that is not a regular file and cannot be opened without blocking: it
// counts as missing instead of stopping the search (and the start) in open.
TEST_F(CaliSourceTest, FifoCountsAsMissing) {
    ASSERT_EQ(mkfifo(work_.file("Cali_QYF7391_pipe.bin").c_str(), 0644), 0);
    ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
    EXPECT_FALSE(buf_.HasData());
    EXPECT_TRUE(AllZero(buf_));
    WriteFile(work_.file("Cali_QYF7391_file.bin"), Pattern(300, 4));
    ASSERT_EQ(cali_.loadBinFile(&buf_), 0u);
    EXPECT_EQ(cali_.caliFileName_, "Cali_QYF7391_file.bin");
    EXPECT_EQ(buf_.dataLen, 300u);
}

// Guards the null destination.
TEST_F(CaliSourceTest, NullDestination) {
    EXPECT_EQ(cali_.loadBinFile(nullptr), 3u);
}

}  // namespace
