/*
 * Reads a configuration file of bracketed section headers and "key=value" lines into memory and
 * answers lookups by section and key. Load clears earlier contents, then reads line by line,
 * routing header lines to UpdateSection and all other lines to AddKeyValuePair. The
 * current-section pointer carries each key to the last header seen. Blank and "//" lines build up
 * as the comment of the next header or key. Getters find the section by exact name, then the first
 * item with that key. The typed getters convert the text, and the OrDefault variants put in the
 * default on any error.
 */
#include "fileHelper.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace QySdk {

fileHelper::fileHelper() : commentDelimiter("//") {}

fileHelper::~fileHelper() {
    release();
}

// Runs at the start of every Load, so sections from an earlier file never mix with the new one.
void fileHelper::release() {
    sections_vt.clear();
    unnamed_.reset();
}

// Works on indices and copies once; "  a=1 \r" becomes "a=1".
void fileHelper::trim(std::string& str) {
    size_t begin = 0;
    size_t end = str.size();
    // isspace of the C locale: space, \t, \n, \v, \f, \r.
    while (begin < end && std::isspace(static_cast<unsigned char>(str[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(str[end - 1])))
        --end;
    str = str.substr(begin, end - begin);
}

// Cuts at the first occurrence only, so both sides are trimmed and the separator itself is
// dropped; with no separator the whole trimmed string goes left and right is emptied.
bool fileHelper::split(const std::string& str, const std::string& sep, std::string* pleft,
                       std::string* pright) {
    const size_t p = str.find(sep);
    if (p == std::string::npos) {
        *pleft = str;
        trim(*pleft);
        pright->clear();
        return false;
    }
    *pleft = str.substr(0, p);
    trim(*pleft);
    *pright = str.substr(p + sep.size());
    trim(*pright);
    return true;
}

// Because split cuts at the first "=", "a=b=c" yields key "a" and value "b=c"; a line with no "="
// fails.
bool fileHelper::parse(const std::string& content, std::string* key, std::string* value) const {
    return split(content, "=", key, value);
}

// When str is shorter than prefix, compare uses all of str and cannot match, so no length check is
// needed.
bool fileHelper::StartWith(const std::string& str, const std::string& prefix) {
    return str.compare(0, prefix.size(), prefix) == 0;
}

bool fileHelper::IsCommentLine(const std::string& str) const {
    return StartWith(str, commentDelimiter);
}

bool fileHelper::StringCmpIgnoreCase(const std::string& str1, const std::string& str2) {
    if (str1.size() != str2.size())
        return false;
    for (size_t i = 0; i < str1.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(str1[i])) !=
            std::toupper(static_cast<unsigned char>(str2[i]))) {
            return false;
        }
    }
    return true;
}

int32_t fileHelper::Load(const std::string& fname) {
    release();
    cfgFilePath = fname;
    // Binary mode keeps a trailing \r from CRLF files in each line; the trim below removes it.
    std::ifstream in(fname, std::ios::binary);
    if (!in.is_open()) {
        errMsg = "open " + fname + "file failed!";
        return ERR_OPEN_FILE_FAILED;
    }
    fileSection* current = nullptr;
    std::string comment;
    std::string rightComment;
    std::string line;
    while (std::getline(in, line)) {
        trim(line);
        // Blank lines are kept as line breaks in the next entry's comment; comment lines after the
        // last entry are never attached.
        if (line.empty()) {
            comment += "\n";
            continue;
        }
        if (IsCommentLine(line)) {
            comment += line;
            comment += "\n";
            continue;
        }
        std::string cleanLine;
        // Everything after the first "//" on the line becomes its right comment, even inside a
        // value.
        split(line, commentDelimiter, &cleanLine, &rightComment);
        const int32_t ret = StartWith(cleanLine, "[")
                                ? UpdateSection(cleanLine, comment, &current)
                                : AddKeyValuePair(cleanLine, comment, rightComment, &current);
        // Stops at the first bad line; sections and items read before it stay loaded, and errMsg
        // holds the reason.
        if (ret != RET_OK)
            return ret;
        // Both comments are consumed by the entry just added, so the next one starts empty.
        comment.clear();
        rightComment.clear();
    }
    // getline ends on a failed read, or on a failed allocation of the line, as if at the end.
    if (in.bad()) {
        errMsg = "read " + fname + " failed!";
        return ERR_READ_FILE_FAILED;
    }
    return RET_OK;
}

int32_t fileHelper::UpdateSection(const std::string& cleanLine, const std::string& comment,
                                  fileSection** section) {
    // Text after the first ']' is ignored: "[cam] x" names section "cam".
    const size_t p = cleanLine.find(']');
    if (p == std::string::npos) {
        errMsg = "no matched ] found!";
        return ERR_UNMATCHED_BRACKETS;
    }
    // p below 2 means "[]", with nothing between the brackets.
    if (p < 2) {
        errMsg = "section name is empty";
        return ERR_SECTION_EMPTY;
    }
    std::string name = cleanLine.substr(1, p - 1);
    trim(name);
    // Section names must be unique in the file; a repeat fails the whole load, while repeated keys
    // within a section are accepted.
    if (getSection(name) != nullptr) {
        errMsg = "section " + name + "already exist";
        return ERR_SECTION_ALREADY_EXISTS;
    }
    auto added = std::make_unique<fileSection>();
    added->name = name;
    added->comment = comment;
    *section = added.get();
    sections_vt.push_back(std::move(added));
    return RET_OK;
}

int32_t fileHelper::AddKeyValuePair(const std::string& cleanLine, const std::string& comment,
                                    const std::string& rightComment, fileSection** section) {
    fileItem item;
    if (!parse(cleanLine, &item.key, &item.value)) {
        errMsg = "parse line failed:" + cleanLine;
        return ERR_PARSE_KEY_VALUE_FAILED;
    }
    item.comment = comment;
    item.rightComment = rightComment;
    if (*section == nullptr) {
        // A key line before the first header: kept, but outside every listed section.
        if (!unnamed_)
            unnamed_ = std::make_unique<fileSection>();
        *section = unnamed_.get();
    }
    (*section)->items.push_back(std::move(item));
    return RET_OK;
}

// Linear search by exact, case-sensitive name; the unnamed section holding keys before the first
// header is not in sections_vt and cannot be found here.
fileSection* fileHelper::getSection(const std::string& name) const {
    for (const auto& s : sections_vt) {
        if (s->name == name)
            return s.get();
    }
    return nullptr;
}

int32_t fileHelper::getValue(const std::string& section, const std::string& key, std::string* value,
                             std::string* comment) {
    const fileSection* s = getSection(section);
    if (s == nullptr) {
        errMsg = "not find the section " + section;
        return ERR_NOT_FOUND_SECTION;
    }
    // The first matching key wins when a section repeats a key.
    for (const auto& item : s->items) {
        if (item.key == key) {
            *value = item.value;
            if (comment != nullptr)
                *comment = item.comment;
            return RET_OK;
        }
    }
    errMsg = "not find the key " + key;
    return ERR_NOT_FOUND_KEY;
}

int32_t fileHelper::GetStringValue(const std::string& section, const std::string& key,
                                   std::string* value) {
    return getValue(section, key, value);
}

int32_t fileHelper::GetIntValue(const std::string& section, const std::string& key, int* intValue) {
    std::string text;
    // On a missing section or key, text stays empty and strtol yields 0, so *intValue is written
    // as 0 even when an error is returned.
    const int32_t ret = getValue(section, key, &text);
    // strtol saturates at the long range; the value is then cut to int like any C caller's.
    *intValue = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    return ret;
}

int32_t fileHelper::GetDoubleValue(const std::string& section, const std::string& key,
                                   double* value) {
    std::string text;
    // As with the integer getter, a failed lookup still writes 0.0.
    const int32_t ret = getValue(section, key, &text);
    *value = std::strtod(text.c_str(), nullptr);
    return ret;
}

int32_t fileHelper::GetBoolValue(const std::string& section, const std::string& key, bool* value) {
    std::string text;
    const int32_t ret = getValue(section, key, &text);
    // Only "true"/"false" in any case, or "1"/"0", change *value; other text leaves it untouched
    // yet returns the lookup's RET_OK.
    if (StringCmpIgnoreCase(text, "true") || text == "1") {
        *value = true;
    } else if (StringCmpIgnoreCase(text, "false") || text == "0") {
        *value = false;
    }
    return ret;
}

int32_t fileHelper::GetStringValueOrDefault(const std::string& section, const std::string& key,
                                            std::string* value, const std::string& defaultValue) {
    // Any nonzero code, such as a missing section or key, replaces what the lookup wrote with
    // defaultValue; the error code is still returned.
    const int32_t ret = GetStringValue(section, key, value);
    if (ret != RET_OK)
        *value = defaultValue;
    return ret;
}

int32_t fileHelper::GetIntValueOrDefault(const std::string& section, const std::string& key,
                                         int* value, int defaultValue) {
    const int32_t ret = GetIntValue(section, key, value);
    if (ret != RET_OK)
        *value = defaultValue;
    return ret;
}

int32_t fileHelper::GetDoubleValueOrDefault(const std::string& section, const std::string& key,
                                            double* value, double defaultValue) {
    const int32_t ret = GetDoubleValue(section, key, value);
    if (ret != RET_OK)
        *value = defaultValue;
    return ret;
}

int32_t fileHelper::GetBoolValueOrDefault(const std::string& section, const std::string& key,
                                          bool* value, bool defaultValue) {
    const int32_t ret = GetBoolValue(section, key, value);
    if (ret != RET_OK)
        *value = defaultValue;
    return ret;
}

// Appends without clearing, so the returned count includes entries the caller's vector already
// held.
int fileHelper::GetSections(std::vector<std::string>* sections) const {
    for (const auto& s : sections_vt)
        sections->push_back(s->name);
    return static_cast<int>(sections->size());
}

int fileHelper::GetSectionNum() const {
    return static_cast<int>(sections_vt.size());
}

// Dumps sections in file order with their comments and items to stdout; keys read before the first
// header are not shown.
void fileHelper::print() const {
    std::printf("############ print start ############\n");
    std::printf("filePath:[%s]\n", cfgFilePath.c_str());
    std::printf("commentDelimiter:[%s]\n", commentDelimiter.c_str());
    for (const auto& s : sections_vt) {
        std::printf("comment :[\n%s]\n", s->comment.c_str());
        std::printf("section :\n[%s]\n", s->name.c_str());
        if (!s->rightComment.empty())
            std::printf("rightComment:\n%s", s->rightComment.c_str());
        for (const auto& item : s->items) {
            std::printf("    comment :[\n%s]\n", item.comment.c_str());
            std::printf("    parm    :%s=%s\n", item.key.c_str(), item.value.c_str());
            if (!item.rightComment.empty()) {
                std::printf("    rcomment:[\n%s]\n", item.rightComment.c_str());
            }
        }
    }
    std::printf("############ print end ############\n");
}

}  // namespace QySdk
