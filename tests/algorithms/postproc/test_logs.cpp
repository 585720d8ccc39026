// Log files: made per call only when that call's switch is on, their exact bytes (GBK phrases
// included), the cost-time files' fixed lines and the version text.
#include <algorithm>

#include "pp_test_util.h"
#include "qyaToolkitExec.h"

using namespace pptest;

namespace {

// Adds nothing to TempDirTest, so each test here runs with that fixture's setup and teardown
// around the log files it reads back through files() and readFile().
class PpLogs : public TempDirTest {};

// Builds the two buffer-size lines that the init and dynamic-config logs are expected to contain,
// from the handle's byte counts: each count appears as an int and in MB to four decimals, so
// 1048576 bytes reads "1048576 Bytes (1.0000 MB)". 256 bytes holds both lines.
std::string bytesLines(const NAMESPACE_PP::GLB_BUFFERS* g) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "------ Fixed GlbBufferBytes:    %d Bytes (%.4f MB)\n"
                  "------ Dynamic GlbBufferBytes:  %d Bytes (%.4f MB)\n",
                  static_cast<int>(g->uiFixBufferBytes), g->uiFixBufferBytes / 1024.0 / 1024.0,
                  static_cast<int>(g->uiDynBufferBytes), g->uiDynBufferBytes / 1024.0 / 1024.0);
    return buf;
}

// The same handle is run with the run-log switch at 0 and then at 1, so the run log can be traced
// to the one call whose switch was on.
TEST_F(PpLogs, EachCallWritesItsFileOnlyWhenOn) {
    uint32_t succ = 0, abn = 0;
    void* h = qytppInit(&succ, 8, 4, 0, 0);
    // Passing null parameters with switch value 2 must leave the directory empty, since only the
    // value 1 turns a log on.
    qytppSetDynamicConfig(h, nullptr, 8, 4, &succ, &abn, 2);  // only exactly 1 switches on
    PP_DATAS io{};
    qytppRunPostProcess(h, &io, &succ, &abn, 0);
    EXPECT_TRUE(files().empty());
    // The empty PP_DATAS is still processed; its missing depth appears in the run log by the
    // abnormal bit's name, between the fixed opening and closing lines.
    qytppRunPostProcess(h, &io, &succ, &abn, 1);
    EXPECT_EQ(files(), std::vector<std::string>{"zuzeda_tofpostproc_run_log.txt"});
    const std::string run = readFile("zuzeda_tofpostproc_run_log.txt");
    // rfind with position 0 is a starts-with test: it returns 0 only when the text begins with the
    // phrase.
    EXPECT_EQ(run.rfind("\nTof post-processing algorithm is running ...\n\n", 0), 0u);
    EXPECT_NE(run.find("PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH"), std::string::npos);
    EXPECT_NE(run.find("\n\nTof post-processing algorithm run successfully!\n"), std::string::npos);
    // Release with its switch on writes a file of exactly two fixed lines.
    qytppRelease(&h, 1);
    EXPECT_EQ(readFile("zuzeda_tofpostproc_release_log.txt"),
              "\nTof post-processing algorithm is releasing ...\n\n"
              "\nThe global buffers has been successfully freed!\n");
}

TEST_F(PpLogs, InitAndConfigurationLogsByteForByte) {
    uint32_t succ = 0, abn = 0;
    // Both trailing switches are on, and the test expects an init log and two cost-time files from
    // this one call.
    void* h = qytppInit(&succ, 8, 4, 1, 1);
    ASSERT_NE(h, nullptr);
    const auto* g = internals(h);
    char threads[64];
    // The thread line depends on the machine, so it is formatted here with IF_GetThreadNum(),
    // keeping the space before the newline that the library writes.
    std::snprintf(threads, sizeof threads, "\nCurrent thread count is %d \n", IF_GetThreadNum());
    EXPECT_EQ(readFile("zuzeda_tofpostproc_init_log.txt"),
              std::string("\nTof post-processing algorithm is initializing ...\n\n"
                          "\nCurrent platform support SIMD, SIMD_UINT16_STEP is 8 \n") +
                  threads + "\nGlobal buffers has already allocated successfully! \n" +
                  bytesLines(g) + "\n\nInitialization successfully!\n");
    EXPECT_EQ(readFile("zuzeda_tofpostproc_run_costtime_log.txt"),
              "\nThis file has been reset in qytppInit() !\n");
    // Only the header of the init cost-time file is compared; the text after it is not checked.
    EXPECT_EQ(readFile("zuzeda_tofpostproc_init_costtime_log.txt")
                  .rfind("\nCalculating cost time of qytppInit() ...\n\n", 0),
              0u);

    PP_DYNPARA p = quietParas(8, 4);
    // The value 2 is out of range: the log must name the field, give the corrected value 0, and
    // still end with the success line after the exception line.
    p.ucEnableAntiMCI = 2;
    qytppSetDynamicConfig(h, &p, 8, 4, &succ, &abn, 1);
    EXPECT_EQ(readFile("zuzeda_tofpostproc_dynconfig_log.txt"),
              "\nTof post-processing algorithm is setting dynamic parameters ...\n\n"
              "    ------ PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIMCI: ucEnableAntiMCI = 2, "
              "corrected to 0\n" +
                  bytesLines(g) +
                  "\n\nDynamic parameters set exception! "
                  "\xB6\xAF\xCC\xAC\xB2\xCE\xCA\xFD\xC5\xE4\xD6\xC3\xD2\xEC\xB3\xA3\xA3\xA1\n"
                  "\n\nDynamic parameters set successfully!\n");
    qytppRelease(&h, 0);

    succ = 0;
    // A width of 0 refuses the handle, and the init log is rewritten to end with the failure line.
    EXPECT_EQ(qytppInit(&succ, 0, 4, 1, 0), nullptr);
    const std::string failed = readFile("zuzeda_tofpostproc_init_log.txt");
    EXPECT_NE(failed.find("outside 1..32767"), std::string::npos);
    // 26 is the length of "\n\nInitialization failure!\n": 2 newlines, 23 characters, 1 newline.
    EXPECT_EQ(failed.substr(failed.size() - 26), "\n\nInitialization failure!\n");
}

TEST_F(PpLogs, Version) {
    char v[40] = {};
    qytppGetVersion(v);
    const std::string s(v);
    // The 28-character prefix plus six digits is 34 characters, so with its terminator it fits the
    // 40-byte buffer.
    ASSERT_EQ(s.size(), std::string("zuzeda_TofPostProc_V2.0.5.3_").size() + 6);
    EXPECT_EQ(s.rfind("zuzeda_TofPostProc_V2.0.5.3_", 0), 0u);
    EXPECT_TRUE(std::all_of(s.end() - 6, s.end(), ::isdigit));
    // A null buffer still writes the version file. Its text starts with a "qyalib_" prefix rather
    // than the returned one, but ends in the same six digits.
    qytppGetVersion(nullptr);
    EXPECT_EQ(
        readFile("zuzeda_tofpostproc_version.txt"),
        "\nCurrent dll_TofPostProcess.dll/lib/so/a Version is:\n\nqyalib_TofPostProc_V2.0.5.3_" +
            s.substr(s.size() - 6) + "\n");
}

}  // namespace
