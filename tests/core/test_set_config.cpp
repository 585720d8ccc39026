// The configuration folder is refused where it enters: QySDKSetConfig with a path that is not
// there, or not a folder, used to be taken and the start then read the working directory's
// files instead, without a word (R10 for a C caller).
#include <gtest/gtest.h>

#include <qy4c.h>

#include <string>

#include "core_test_support.h"
#include "pipeline_doubles.h"

namespace {

using QySdkTest::LogCapture;

TEST(SetConfig, MissingOrNonDirectoryFolderRefusedEarlierFolderStays) {
    QySdkTest::ScopedDoubles doubles;
    // The working directory holds no configuration: a start that fell back to it would fail.
    QySdkTest::TempDir empty;
    QySdkTest::ScopedCwd cwd(empty.path());
    QySdkTest::WriteFile(empty.file("plain.txt"), std::string("not a folder"));

    QySDKHandle h = nullptr;
    ASSERT_EQ(QySDKCreate(&h), 1);
    QySDKSetSingleFreq(h, 1);
    ASSERT_EQ(QySDKInit(h, 128, 96), 1);
    ASSERT_EQ(QySDKSetConfig(h, QySdkTest::DataDir().c_str()), 1);

    struct Case {
        std::string path;
        const char* why;
    } const cases[] = {
        {empty.file("no-such-folder"), "No such file or directory"},
        {empty.file("no-such-folder/deeper"), "No such file or directory"},
        {empty.file("plain.txt"), "not a directory"},
    };
    for (const Case& c : cases) {
        LogCapture cap("error");
        EXPECT_EQ(QySDKSetConfig(h, c.path.c_str()), 0) << c.path;
        EXPECT_TRUE(cap.contains("configuration folder \"" + c.path + "\" refused: " + c.why))
            << cap.text();
    }
    // Null keeps the folder too; the start reads the folder set before the refusals.
    EXPECT_EQ(QySDKSetConfig(h, nullptr), 1);
    EXPECT_EQ(QySDKStart(h), 1);

    // The empty path is the working directory, taken as such: here it holds nothing.
    EXPECT_EQ(QySDKSetConfig(h, ""), 1);
    EXPECT_EQ(QySDKStart(h), 0);
    QySDKDestroy(&h);
}

}  // namespace
