// The INI reader: line syntax, result codes and texts, typed getters with their defaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "fileHelper.h"

using QySdk::fileHelper;
using QySdkTest::TempDir;
using QySdkTest::WriteFile;

namespace {

class FileHelperTest : public ::testing::Test {
protected:
    int32_t LoadText(const std::string& text) {
        WriteFile(dir_.file("cfg.ini"), text);
        return ini_.Load(dir_.file("cfg.ini"));
    }
    std::string Value(const std::string& section, const std::string& key) {
        std::string v = "<unset>";
        ini_.GetStringValue(section, key, &v);
        return v;
    }

    TempDir dir_;
    fileHelper ini_;
};

// Guards the line syntax: trimming, right comments, the first "=" splitting, bracket blanks,
// comments and blank lines carried to the next line, and CR LF endings.
TEST_F(FileHelperTest, ParsesLinesCommentsAndCrLf) {
    ASSERT_EQ(LoadText("// head comment\r\n"
                       "\r\n"
                       "[  Cam Section  ]  trailing text\r\n"
                       "  Key1 =  value one   // right side  \r\n"
                       "url=a=b==c\r\n"
                       "// before key3\r\n"
                       "key3=\r\n"
                       "dup=first\r\n"
                       "dup=second\r\n"
                       "[Other]\n"
                       "x = 1\n"
                       "// dangling comment at the end\n"),
              0);
    EXPECT_EQ(ini_.GetSectionNum(), 2);
    const auto* s = ini_.getSection("Cam Section");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->comment, "// head comment\n\n");
    EXPECT_EQ(s->rightComment, "");
    ASSERT_EQ(s->items.size(), 5u);
    EXPECT_EQ(s->items[0].key, "Key1");
    EXPECT_EQ(s->items[0].value, "value one");
    EXPECT_EQ(s->items[0].rightComment, "right side");
    EXPECT_EQ(s->items[1].value, "a=b==c");
    EXPECT_EQ(s->items[2].comment, "// before key3\n");
    EXPECT_EQ(Value("Cam Section", "key3"), "");
    EXPECT_EQ(Value("Cam Section", "dup"), "first");
    EXPECT_EQ(Value("Other", "x"), "1");
}

// Guards every load failure: its code, its exact errMsg, and that sections read before the bad
// line stay loaded.
TEST_F(FileHelperTest, LoadFailuresReportCodeAndText) {
    struct Case {
        const char* text;
        int32_t code;
        const char* msg;
    } cases[] = {
        {"[A]\nk=v\n[B\n", 2, "no matched ] found!"},
        {"[A]\nk=v\n[]\n", 3, "section name is empty"},
        {"[A]\nk=v\n[ A ]\n", 4, "section Aalready exist"},
        {"[A]\nk=v\njust words\n", 5, "parse line failed:just words"},
        {"[A]\nk=v\nnoeq // x=1\n", 5, "parse line failed:noeq"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadText(c.text), c.code) << c.text;
        EXPECT_EQ(ini_.GetErrMsg(), c.msg) << c.text;
        EXPECT_EQ(Value("A", "k"), "v") << c.text;
    }
    const std::string missing = dir_.file("absent.ini");
    EXPECT_EQ(ini_.Load(missing), 6);
    EXPECT_EQ(ini_.GetErrMsg(), "open " + missing + "file failed!");
    EXPECT_EQ(ini_.GetSectionNum(), 0);
}

// Guards a second Load replacing (not merging with) the first file's content.
TEST_F(FileHelperTest, LoadReplacesContent) {
    ASSERT_EQ(LoadText("[A]\nk=1\n"), 0);
    ASSERT_EQ(LoadText("[B]\nk=2\n"), 0);
    std::vector<std::string> names;
    EXPECT_EQ(ini_.GetSections(&names), 1);
    EXPECT_EQ(names, std::vector<std::string>{"B"});
}

// Guards key lines before the first header: kept out of the listed sections and unreachable by
// look-ups, so readers that walk the sections only ever see named ones.
TEST_F(FileHelperTest, KeysBeforeFirstHeaderStayUnlisted) {
    ASSERT_EQ(LoadText("WorkMode=1\nSubWorkMode=11\n[Named]\nk=v\n"), 0);
    std::vector<std::string> names{"already"};
    EXPECT_EQ(ini_.GetSections(&names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"already", "Named"}));
    EXPECT_EQ(ini_.GetSectionNum(), 1);
    std::string v;
    EXPECT_EQ(ini_.GetStringValue("", "WorkMode", &v), 9);
}

// Guards the typed getters: codes for missing section and key, strtol/strtod prefixes, the
// zero stored on a failed integer look-up, defaults, and booleans left alone on other words.
TEST_F(FileHelperTest, TypedGettersAndDefaults) {
    ASSERT_EQ(LoadText("[N]\n"
                       "i= -42xyz\n"
                       "big=99999999999\n"
                       "nodigits=abc\n"
                       "d= 2.5e1mm\n"
                       "t1=TRUE\nt2=1\nf1=False\nf2=0\nother=yes\nempty=\n"),
              0);
    int i = 7;
    EXPECT_EQ(ini_.GetIntValue("N", "i", &i), 0);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(ini_.GetIntValue("N", "nodigits", &i), 0);
    EXPECT_EQ(i, 0);
    i = 7;
    EXPECT_EQ(ini_.GetIntValue("N", "missing", &i), 8);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ini_.GetErrMsg(), "not find the key missing");
    i = 7;
    EXPECT_EQ(ini_.GetIntValue("Nope", "i", &i), 9);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ini_.GetErrMsg(), "not find the section Nope");
    EXPECT_EQ(ini_.GetIntValueOrDefault("N", "missing", &i, 123), 8);
    EXPECT_EQ(i, 123);
    EXPECT_EQ(ini_.GetIntValueOrDefault("N", "i", &i, 123), 0);
    EXPECT_EQ(i, -42);

    double d = 0;
    EXPECT_EQ(ini_.GetDoubleValue("N", "d", &d), 0);
    EXPECT_DOUBLE_EQ(d, 25.0);
    EXPECT_EQ(ini_.GetDoubleValueOrDefault("N", "none", &d, 1.5), 8);
    EXPECT_DOUBLE_EQ(d, 1.5);

    std::string s;
    EXPECT_EQ(ini_.GetStringValueOrDefault("X", "k", &s, "dflt"), 9);
    EXPECT_EQ(s, "dflt");

    struct BoolCase {
        const char* key;
        bool start;
        bool expected;
        int32_t code;
    } bools[] = {
        {"t1", false, true, 0},   {"t2", false, true, 0},     {"f1", true, false, 0},
        {"f2", true, false, 0},   {"other", true, true, 0},   {"other", false, false, 0},
        {"empty", true, true, 0}, {"missing", true, true, 8},
    };
    for (const auto& c : bools) {
        bool b = c.start;
        EXPECT_EQ(ini_.GetBoolValue("N", c.key, &b), c.code) << c.key;
        EXPECT_EQ(b, c.expected) << c.key;
    }
    bool b = false;
    EXPECT_EQ(ini_.GetBoolValueOrDefault("N", "missing", &b, true), 8);
    EXPECT_TRUE(b);
}

// Guards print(): the dump shows path, sections, items and right comments in its fixed format.
TEST_F(FileHelperTest, PrintDumpsContent) {
    ASSERT_EQ(LoadText("// c\n[S]\nk=v // r\n"), 0);
    ::testing::internal::CaptureStdout();
    ini_.print();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string expected =
        "############ print start ############\n"
        "filePath:[" +
        dir_.file("cfg.ini") +
        "]\n"
        "commentDelimiter:[//]\n"
        "comment :[\n// c\n]\n"
        "section :\n[S]\n"
        "    comment :[\n]\n"
        "    parm    :k=v\n"
        "    rcomment:[\nr]\n"
        "############ print end ############\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
