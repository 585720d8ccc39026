// Build date and time of the library, as the algorithm libraries print it in their versions.
#include <cstring>
#include <string>

#include "qyaCommon.h"

// Writes date and time digits from __DATE__/__TIME__-style strings. The output is cleared first,
// so a null or too-short input leaves an empty string. The caller needs room for 16 bytes.
void GLB_FormatCompileTime(char* pcCompileTimeOut, const char* pcDate, const char* pcTime,
                           int eDateType, int eTimeType) {
    if (pcCompileTimeOut == nullptr)
        return;
    pcCompileTimeOut[0] = '\0';
    if (pcDate == nullptr || pcTime == nullptr || std::strlen(pcDate) < 11 ||
        std::strlen(pcTime) < 8)
        return;
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    // An unrecognised month leaves month at 0 and prints as "00".
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(pcDate, kMonths[i], 3) == 0)
            month = i + 1;
    // "Mmm dd yyyy": days below 10 come with a leading blank.
    const char d0 = pcDate[4] == ' ' ? '0' : pcDate[4], d1 = pcDate[5];
    const char m0 = static_cast<char>('0' + month / 10), m1 = static_cast<char>('0' + month % 10);
    std::string out;
    // Any other date type adds no date part, and with no time part either the result is empty.
    if (eDateType == DATE_TYPE_YYYYMMDD)
        out = std::string(pcDate + 7, 4) + m0 + m1 + d0 + d1;
    else if (eDateType == DATE_TYPE_YYMMDD)
        out = std::string(pcDate + 9, 2) + m0 + m1 + d0 + d1;
    if (eTimeType == TIME_TYPE_HHMMSS) {
        if (!out.empty())
            out += '_';
        // Copies hh, mm and ss without their colons.
        out += {pcTime[0], pcTime[1], pcTime[3], pcTime[4], pcTime[6], pcTime[7]};
    }
    // At most 15 characters: "YYYYMMDD_HHMMSS".
    std::memcpy(pcCompileTimeOut, out.c_str(), out.size() + 1);
}

// Uses this translation unit's own build date and time.
void GLB_GetCompileTime(char* pcCompileTimeOut, int eDateType, int eTimeType) {
    GLB_FormatCompileTime(pcCompileTimeOut, __DATE__, __TIME__, eDateType, eTimeType);
}
