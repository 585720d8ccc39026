// Reader of the SDK's INI configuration texts: "[section]" headers, "key = value" lines and
// comment lines beginning with "//". Comments and blank lines are kept with the line they
// precede; a "//" after a value is kept as that line's right comment.
//
// Key lines before the first header belong to no listed section: they are kept in an unnamed
// section that GetSections and GetSectionNum do not report and look-ups cannot reach, so the
// listed sections are always the named ones.
//
// Nothing is thrown and nothing is logged: every failure is a result code with its text in
// errMsg. One file at a time; Load replaces the content. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QySdk {

struct fileItem {
    std::string key;
    std::string value;
    std::string comment;       // comment and blank lines before the line, each ended by "\n"
    std::string rightComment;  // text after "//" on the same line, trimmed
};

struct fileSection {
    std::string name;             // without brackets, trimmed
    std::string comment;          // comment and blank lines before the header
    std::string rightComment;     // always empty: a header's trailing comment is not kept
    std::vector<fileItem> items;  // file order; duplicate keys all kept, look-ups find the first
};

class fileHelper {
public:
    // Result codes.
    enum : int32_t {
        RET_OK = 0,
        ERR_UNMATCHED_BRACKETS = 2,
        ERR_SECTION_EMPTY = 3,
        ERR_SECTION_ALREADY_EXISTS = 4,
        ERR_PARSE_KEY_VALUE_FAILED = 5,
        ERR_OPEN_FILE_FAILED = 6,
        ERR_READ_FILE_FAILED = 7,  // opened, but not read to its end (I/O error, no memory)
        ERR_NOT_FOUND_KEY = 8,
        ERR_NOT_FOUND_SECTION = 9,
    };

    fileHelper();
    ~fileHelper();
    fileHelper(const fileHelper&) = delete;
    fileHelper& operator=(const fileHelper&) = delete;

    // Reads the file; lines end at line feed (a carriage return before it is trimmed away). On a
    // malformed line the sections read so far stay loaded and the line's code is returned. A
    // read that stops before the end of the file gives ERR_READ_FILE_FAILED, not a shorter file.
    int32_t Load(const std::string& fname);

    int32_t GetStringValue(const std::string& section, const std::string& key, std::string* value);
    // Base-10 integer prefix of the value (leading blanks and a sign allowed, no digits give 0).
    // The conversion is stored even when the look-up fails: a missing key stores 0.
    int32_t GetIntValue(const std::string& section, const std::string& key, int* intValue);
    // Decimal floating-point prefix of the value; stored like GetIntValue.
    int32_t GetDoubleValue(const std::string& section, const std::string& key, double* value);
    // "true"/"1" store true, "false"/"0" store false (any letter case); any other value, a
    // missing one included, leaves *value unchanged. The code is that of the look-up.
    int32_t GetBoolValue(const std::string& section, const std::string& key, bool* value);

    // The plain getter; on a non-zero code the output is set to the default.
    int32_t GetStringValueOrDefault(const std::string& section, const std::string& key,
                                    std::string* value, const std::string& defaultValue);
    int32_t GetIntValueOrDefault(const std::string& section, const std::string& key, int* value,
                                 int defaultValue);
    int32_t GetDoubleValueOrDefault(const std::string& section, const std::string& key,
                                    double* value, double defaultValue);
    int32_t GetBoolValueOrDefault(const std::string& section, const std::string& key, bool* value,
                                  bool defaultValue);

    // Appends the named sections in file order; returns the list's size afterwards.
    int GetSections(std::vector<std::string>* sections) const;
    int GetSectionNum() const;

    // Dumps the content to standard output.
    void print() const;

    const std::string& GetErrMsg() const { return errMsg; }
    const std::string& GetCfgFilePath() const { return cfgFilePath; }

    // Parsing helpers, public for the reader's tests.
    fileSection* getSection(const std::string& name) const;
    int32_t getValue(const std::string& section, const std::string& key, std::string* value,
                     std::string* comment = nullptr);
    int32_t UpdateSection(const std::string& cleanLine, const std::string& comment,
                          fileSection** section);
    int32_t AddKeyValuePair(const std::string& cleanLine, const std::string& comment,
                            const std::string& rightComment, fileSection** section);
    bool parse(const std::string& content, std::string* key, std::string* value) const;
    static bool split(const std::string& str, const std::string& sep, std::string* pleft,
                      std::string* pright);
    static void trim(std::string& str);
    bool IsCommentLine(const std::string& str) const;
    static bool StartWith(const std::string& str, const std::string& prefix);
    static bool StringCmpIgnoreCase(const std::string& str1, const std::string& str2);
    void release();

private:
    std::vector<std::unique_ptr<fileSection>> sections_vt;  // named sections, file order
    std::unique_ptr<fileSection> unnamed_;  // key lines before the first header, if any
    std::string cfgFilePath;
    const std::string commentDelimiter;
    std::string errMsg;
};

}  // namespace QySdk
