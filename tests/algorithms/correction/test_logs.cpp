// Text log files: names, created anew per call when switched on, never when off, and the
// fixed texts of init, dynamic configuration, frame and release; the version text.
#include <algorithm>
#include <cctype>
#include <thread>

#include "common/corr_log.h"
#include "corr_test_util.h"

using namespace corrtest;

namespace {

class CorrLogs : public TempDirTest {};

// Byte string that a refused initialisation writes after "Initialization exception! ", compared
// verbatim and never converted to another encoding.
const std::string kGbkInitException = "\xB3\xF5\xCA\xBC\xBB\xAF\xD2\xEC\xB3\xA3\xA3\xA1";

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test runs first so that the unsigned subtraction cannot wrap: for s = "ab" and tail
    // = "abc" it returns false before 2 - 3 is computed.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Guards that nothing is written with every switch off (or at any value other than 1).
TEST_F(CorrLogs, SilentWhenSwitchedOff) {
    // The loop tries 0 plus two values that are neither 0 nor 1, so a switch that tested only for
    // non-zero would write files and fail here.
    for (uint8_t off : {0, 2, 255}) {
        CORR_FIXPARA p = defaultFixParas();
        uint32_t s, a;
        // Both the log switch and the cost-time switch get the same off value, so neither kind of
        // file may appear.
        void* h = qytcorrInit(&p, &s, &a, off, off);
        qytcorrSetDynamicConfig(h, nullptr, &s, &a, off);
        CORR_INDATAS in{};
        CORR_OUTDATAS out{};
        qytcorrRunCorrection(h, &in, &out, &s, &a, off);
        qytcorrRelease(&h, off);
        // The second release gets the handle after the first release has already run on it.
        // FrameAndReleaseFailures shows that this path reports a null buffer, so it has to stay
        // silent too when switched off.
        qytcorrRelease(&h, off);
        EXPECT_TRUE(files().empty()) << int(off);
    }
}

// Guards the file names and that every call starts its file anew.
TEST_F(CorrLogs, EachCallCreatesItsFileAnew) {
    for (const char* name :
         {"zuzeda_tofcorrection_init_log.txt", "zuzeda_tofcorrection_dynconfig_log.txt",
          "zuzeda_tofcorrection_run_log.txt", "zuzeda_tofcorrection_release_log.txt"}) {
        // Seeding four of the files with a marker lets the STALE check below prove that they are
        // truncated and not appended to.
        std::ofstream(name) << "STALE CONTENT FROM AN EARLIER CALL";
    }
    CORR_FIXPARA p = defaultFixParas();
    uint32_t s, a;
    void* h = qytcorrInit(&p, &s, &a, 1, 1);
    qytcorrSetDynamicConfig(h, nullptr, &s, &a, 1);
    CORR_INDATAS in{};
    CORR_OUTDATAS out{};
    // The null input here would log its own failure. The exact run-log comparison further down
    // expects only the null-output text, so it proves that this call's log was replaced by the
    // next one.
    qytcorrRunCorrection(h, nullptr, &out, &s, &a, 1);
    qytcorrRunCorrection(h, &in, nullptr, &s, &a, 1);  // second frame replaces the first's log
    qytcorrRelease(&h, 1);
    std::vector<std::string> names = files();
    // Sorting makes the comparison independent of the order in which files() lists names. The
    // expected list is alphabetical and holds seven names; there is no cost-time file for release.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"zuzeda_tofcorrection_dynconfig_costtime_log.txt",
                                               "zuzeda_tofcorrection_dynconfig_log.txt",
                                               "zuzeda_tofcorrection_init_costtime_log.txt",
                                               "zuzeda_tofcorrection_init_log.txt",
                                               "zuzeda_tofcorrection_release_log.txt",
                                               "zuzeda_tofcorrection_run_costtime_log.txt",
                                               "zuzeda_tofcorrection_run_log.txt"};
    EXPECT_EQ(names, expected);
    // This check covers every listed file, including the cost-time ones that were never seeded, so
    // any leftover marker fails with the file's name.
    for (const std::string& n : names)
        EXPECT_EQ(readFile(n).find("STALE"), std::string::npos) << n;

    const std::string init = readFile("zuzeda_tofcorrection_init_log.txt");
    // rfind(x, 0) can only match at position 0, so comparing the result with 0 is a starts-with
    // test.
    EXPECT_EQ(init.rfind("\nTof correction algorithm is initializing ...\n\n", 0), 0u);
    EXPECT_NE(init.find("\nCurrent platform support SIMD, SIMD_UINT16_STEP is 8 \n"),
              std::string::npos);
    // The logged count is half the hardware threads. With 8 hardware threads, for example, the
    // line reads "Current thread count is 4 ".
    const std::string threads = "\nCurrent thread count is " +
                                std::to_string(std::thread::hardware_concurrency() >> 1) + " \n";
    EXPECT_NE(init.find(threads), std::string::npos);
    EXPECT_NE(init.find("\nSensorID:     QYF7391_MODULE\n"), std::string::npos);
    EXPECT_NE(init.find("\nGlobal buffers has already allocated successfully! \n------ Fixed "
                        "GlbBufferBytes:    "),
              std::string::npos);
    EXPECT_TRUE(endsWith(init, "\n\nInitialization successfully!\n"));

    const std::string dyn = readFile("zuzeda_tofcorrection_dynconfig_log.txt");
    EXPECT_EQ(dyn.rfind("\nTof correction algorithm is setting dynamic parameters ...\n\n", 0), 0u);
    // A null dynamic-parameter pointer is only abnormal: defaults are applied, and the file still
    // ends with the success line checked next.
    EXPECT_NE(dyn.find("\n    CORR_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER:\n"
                       "    ------ qytcorrSetDynamicConfig() -> CORR_DYNPARA* pstDynParas: = NULL\n"
                       "\n\nDynamic parameters has set to default value!\n"),
              std::string::npos);
    EXPECT_TRUE(endsWith(dyn, "\n\nDynamic parameters set successfully!\n"));
    EXPECT_EQ(readFile("zuzeda_tofcorrection_dynconfig_costtime_log.txt"),
              "\nCalculating cost time of qytcorrSetDynamicConfig() ...\n\n");
    EXPECT_EQ(readFile("zuzeda_tofcorrection_init_costtime_log.txt"),
              "\nCalculating cost time of qytcorrInit() ...\n\n");
    // Two frames ran, yet their cost-time file still holds only the note written when
    // initialisation reset it.
    EXPECT_EQ(readFile("zuzeda_tofcorrection_run_costtime_log.txt"),
              "\nThis file has been reset in qytcorrInit() !\n");

    EXPECT_EQ(
        readFile("zuzeda_tofcorrection_run_log.txt"),
        "\nTof correction algorithm is running ...\n\n"
        "\n    CORR_ARITH_FAIL_INVALID_OUTDATAS_POINTER:\n"
        "    ------ Error: the inner output images buffer 'CORR_OUTDATAS* pstOutDatas' = NULL\n"
        "\n\nTof correction algorithm run failure!\n");
    EXPECT_EQ(readFile("zuzeda_tofcorrection_release_log.txt"),
              "\nTof correction algorithm is releasing ...\n\n"
              "\nThe global buffers has been successfully freed!\n");
}

// Guards the exact text of a refused initialisation after the free-form parameter dump.
TEST_F(CorrLogs, RefusedInitLogText) {
    CORR_FIXPARA p = defaultFixParas();
    // An unknown use case is logged as value 0 and makes initialisation fail. A swap-bits value of
    // 3 is abnormal only and is reset to 0, so both kinds of entry appear in one log.
    p.eUsecaseID = CORR_USECASE_ID_UNKNOWN;
    p.ucEnableDataSwapHighLowBits = 3;
    uint32_t s, a;
    // Logging is on and cost time is off for this call. The tail also expects a null calibration
    // pointer, which is reported as abnormal.
    EXPECT_EQ(qytcorrInit(&p, &s, &a, 1, 0), nullptr);
    const std::string log = readFile("zuzeda_tofcorrection_init_log.txt");
    const std::string head = "\nTof correction algorithm is initializing ...\n\n";
    const std::string tail =
        "\n    CORR_INIT_FAIL_INVALID_PARA_USECASEID:\n"
        "    ------ qytcorrInit() -> CORR_FIXPARA* pstFixParas -> eUsecaseID: = 0\n"
        "           eUsecaseID's valid range is [1, 32]\n"
        "\n    CORR_INIT_ABNORMAL_INVALID_PARA_ENABLE_DATA_SWAP_BITS:\n"
        "    ------ qytcorrInit() -> CORR_FIXPARA* pstFixParas -> ucEnableDataSwapHighLowBits: = "
        "3\n"
        "           ucEnableDataSwapHighLowBits's valid range is [0, 1]\n"
        "           ucEnableDataSwapHighLowBits has been set to default value: FALSE (0)\n"
        "\n    CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER:\n"
        "    ------ qytcorrInit() -> CORR_FIXPARA* pstFixParas -> pcInCaliParas: = NULL\n"
        "\n\nInitialization exception! " +
        kGbkInitException + "\n\n\nInitialization failure!\n";
    // Only the head and the tail are fixed. The free-form parameter dump between them is left
    // unchecked.
    EXPECT_EQ(log.rfind(head, 0), 0u);
    EXPECT_TRUE(endsWith(log, tail)) << log;
    // Null flag words are reported by name.
    EXPECT_EQ(qytcorrInit(&p, nullptr, nullptr, 1, 0), nullptr);
    // With both flag pointers null, the log holds nothing between the head and the two error
    // lines, so no parameter is checked or dumped.
    EXPECT_EQ(readFile("zuzeda_tofcorrection_init_log.txt"),
              head +
                  "\nError: the input 'unsigned int* puiSuccFlag' is NULL!\n"
                  "\nError: the input 'unsigned int* puiAbnormalFlag' is NULL!\n"
                  "\n\nInitialization failure!\n");
}

// Guards the dynamic-parameter entry format, the GBK phrases and the fusion wording.
TEST_F(CorrLogs, DynamicParameterEntries) {
    Handle h(defaultFixParas());
    CORR_DYNPARA d;
    // Zeroing the whole record first keeps every field that is not set below at 0.
    std::memset(&d, 0, sizeof d);
    d.ucEnableCorrT = 5;
    d.usAEOptAmpThres = 5;
    d.usAEContrast = 100;
    d.fFusionErrorExpandMinTsh = 0.6f;
    uint32_t s, a;
    // Each entry has the form phrase, "-", name, the value in parentheses, then the violated bound
    // in parentheses. A float is printed with two decimals, so 0.6f appears as "0.60".
    qytcorrSetDynamicConfig(h.h, &d, &s, &a, 1);
    const std::string log = readFile("zuzeda_tofcorrection_dynconfig_log.txt");
    const std::string gbk = NAMESPACE_CORR::kGbkInvalidDynPara;
    EXPECT_NE(log.find("\n    CORR_ARITH_ABNORMAL_INVALID_DYNPARA: " + gbk +
                       "-ucEnableCorrT (5) (> 1)\n"
                       "    ------ ucEnableCorrT has been set to default value: TRUE (1)\n"),
              std::string::npos);
    EXPECT_NE(log.find(gbk + "-usAEOptAmpThres (5) (<10 || >4095)\n"
                             "    ------ usAEOptAmpThres has been set to default value: 200\n"),
              std::string::npos);
    EXPECT_NE(log.find(gbk + "-fFusionErrorExpandMinTsh (0.60) (> 0.501)\n"), std::string::npos);
    // Byte sequence matched verbatim after "Dynamic parameters set exception! ".
    EXPECT_NE(
        log.find("\n\nDynamic parameters set exception! "
                 "\xB6\xAF\xCC\xAC\xB2\xCE\xCA\xFD\xC5\xE4\xD6\xC3\xD2\xEC\xB3\xA3\xA3\xA1\n"),
        std::string::npos);
}

// Guards the frame-log lines of a missing single buffer and of a stale handle, and a second
// release.
TEST_F(CorrLogs, FrameAndReleaseFailures) {
    CORR_FIXPARA p = defaultFixParas();
    uint32_t s, a;
    // Initialisation runs with both switches off, so the run log checked next holds only this
    // frame's text.
    void* h = qytcorrInit(&p, &s, &a, 0, 0);
    CORR_INDATAS in{};
    // Declaring the input in use while its depth-map buffer stays null makes frame parsing fail.
    // The failure shows up at three levels: parse, per-frame initialisation, and run.
    in.ucIsInDatasUsed = 1;
    CORR_OUTDATAS out{};
    qytcorrRunCorrection(h, &in, &out, &s, &a, 1);
    EXPECT_EQ(readFile("zuzeda_tofcorrection_run_log.txt"),
              "\nTof correction algorithm is running ...\n\n"
              "\n    CORR_ARITH_FAIL_INVALID_IN_DEPTHMAP: " +
                  std::string(NAMESPACE_CORR::kGbkInvalidDepthMap) +
                  " (NULL == pstInDatas->pcInDepthMapBuffer)\n"
                  "\nInitEachFrame: Parse input data failure!\n"
                  "\nInitialization of each frame failure!\n"
                  "\n\nTof correction algorithm run failure!\n");
    void* stale = h;
    qytcorrRelease(&h, 0);
    // The released handle is passed again under a second name. The run log reports it as a changed
    // buffer, which is a different message from the null case.
    qytcorrRunCorrection(stale, &in, &out, &s, &a, 1);
    EXPECT_EQ(readFile("zuzeda_tofcorrection_run_log.txt"),
              "\nTof correction algorithm is running ...\n\n"
              "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n"
              "    ------ Error: the input pGlbBuffer has been changed\n"
              "\n\nTof correction algorithm run failure!\n");
    qytcorrRelease(&h, 1);
    EXPECT_EQ(readFile("zuzeda_tofcorrection_release_log.txt"),
              "\nTof correction algorithm is releasing ...\n\n"
              "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n"
              "    ------ Error: the input pGlbBuffer == NULL\n"
              "\n\nTof correction algorithm release failure!\n");
}

// Guards the version text (fixed prefix and six date digits) and the version file.
TEST_F(CorrLogs, VersionTextAndFile) {
    char v[64];
    // Filling with 'x' leaves no zero byte in the buffer, so the string length below comes only
    // from the terminator the call writes.
    std::memset(v, 'x', sizeof v);
    qytcorrGetVersion(v);
    const std::string text = v;
    const std::string prefix = "zuzeda_TofCorrection_V2.0.7.2_";
    ASSERT_EQ(text.size(), prefix.size() + 6);
    EXPECT_EQ(text.rfind(prefix, 0), 0u);
    const std::string date = text.substr(prefix.size());
    EXPECT_TRUE(std::all_of(date.begin(), date.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
    // Digits 2-3 of the date part are read as the month and digits 4-5 as the day. Only their
    // ranges are checked, not whether the day exists in that month.
    const int month = std::stoi(date.substr(2, 2)), day = std::stoi(date.substr(4, 2));
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    // A null buffer makes the call write the version file instead. That file must carry the same
    // date digits that were returned through the buffer above.
    qytcorrGetVersion(nullptr);
    EXPECT_EQ(
        readFile("zuzeda_tofcorrection_version.txt"),
        "\nCurrent dll_TofCorrection.dll/lib/so/a Version is:\n\nqyalib_TofCorrection_V2.0.7.2_" +
            date + "\n");
}
