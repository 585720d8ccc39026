// Build identification shared by the algorithm libraries.
#pragma once

enum GLB_DATE_TYPE { DATE_TYPE_NONE = 0, DATE_TYPE_YYYYMMDD = 1, DATE_TYPE_YYMMDD = 2 };
enum GLB_TIME_TYPE { TIME_TYPE_NONE = 0, TIME_TYPE_HHMMSS = 1 };

// Writes the library's build date and time into pcCompileTimeOut (at least 16 bytes):
// YYYYMMDD or YYMMDD, followed by "_HHMMSS" with TIME_TYPE_HHMMSS; with DATE_TYPE_NONE only
// HHMMSS (or nothing). The libraries call it with (DATE_TYPE_YYMMDD, TIME_TYPE_NONE).
void GLB_GetCompileTime(char* pcCompileTimeOut, int eDateType, int eTimeType);

// The formatting behind GLB_GetCompileTime for given __DATE__ ("Mmm dd yyyy") and __TIME__
// ("hh:mm:ss") texts. Unknown month names give month 00.
void GLB_FormatCompileTime(char* pcCompileTimeOut, const char* pcDate, const char* pcTime,
                           int eDateType, int eTimeType);
