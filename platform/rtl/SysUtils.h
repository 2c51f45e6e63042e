// Text, number and file helpers of the runtime library: Format with printf rules, trimming,
// integer conversion, case-insensitive comparison, file-name surgery and system error texts.
// Also the process-wide format settings (separators, short date and long time formats).
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <type_traits>

// Format settings. Read and written on the main thread.
extern char DecimalSeparator;
extern char ThousandSeparator;
extern char DateSeparator;
extern char TimeSeparator;
extern AnsiString ShortDateFormat; // "dd/mm/yyyy"
extern AnsiString LongTimeFormat;  // "hh:nn:ss"
extern AnsiString ShortTimeFormat; // "hh:nn"
extern AnsiString LongDateFormat;  // "dddd, d mmmm yyyy"
extern AnsiString TimeAMString;
extern AnsiString TimePMString;

namespace nv_detail {
AnsiString FormatV(const char* format, ...);
template <typename T> auto FormatArg(const T& value) {
    if constexpr (std::is_same_v<T, AnsiString>)
        return value.c_str();
    else
        return value;
}
} // namespace nv_detail

// printf rules; AnsiString arguments may be passed directly for %s.
template <typename... A> AnsiString Format(const AnsiString& format, const A&... args) {
    return nv_detail::FormatV(format.c_str(), nv_detail::FormatArg(args)...);
}

AnsiString Trim(const AnsiString& s);
AnsiString TrimLeft(const AnsiString& s);
AnsiString TrimRight(const AnsiString& s);
AnsiString UpperCase(const AnsiString& s);
AnsiString LowerCase(const AnsiString& s);
AnsiString IntToStr(std::int64_t value);
AnsiString IntToHex(std::int64_t value, int digits);
// Decimal with an optional sign, or hexadecimal with "$" or "0x"; blanks around are allowed.
// StrToInt raises EConvertError for anything else or a value beyond 32 bits.
int StrToInt(const AnsiString& s);
int StrToIntDef(const AnsiString& s, int defaultValue);
bool TryStrToInt(const AnsiString& s, int& value);
double StrToFloat(const AnsiString& s);
AnsiString FloatToStr(double value);
// Pattern of '0' (digit), '#' (optional digit), '.' (DecimalSeparator), ',' (thousands),
// quoted text, and up to three sections "positive;negative;zero".
AnsiString FormatFloat(const AnsiString& format, double value);

// Case-insensitive comparisons: < 0, 0 or > 0.
int AnsiCompareText(const AnsiString& a, const AnsiString& b);
int CompareText(const AnsiString& a, const AnsiString& b);
int AnsiCompareStr(const AnsiString& a, const AnsiString& b);
bool SameText(const AnsiString& a, const AnsiString& b);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = int;
AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern,
                         const AnsiString& newPattern, TReplaceFlags flags);
// 1-based position of sub in s, 0 when absent.
int Pos(const AnsiString& sub, const AnsiString& s);

bool FileExists(const AnsiString& fileName);
// Opens the file with open(2)'s flags and mode only when it is a regular file. A FIFO or a
// device in a file's place is never waited on, read or written: the open itself does not wait,
// and anything but a regular file is closed again at once. Returns the descriptor (blocking,
// close-on-exec) or -1 with errno set: EISDIR for a folder, ENotRegularFile for the rest.
int OpenRegularFile(const AnsiString& fileName, int flags, int mode = 0666);
bool DirectoryExists(const AnsiString& dir);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const AnsiString& dir);
bool DeleteFile(const AnsiString& fileName);
bool RenameFile(const AnsiString& oldName, const AnsiString& newName);
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& ext);
AnsiString ExtractFileName(const AnsiString& fileName);
AnsiString ExtractFilePath(const AnsiString& fileName);
AnsiString ExtractFileExt(const AnsiString& fileName);
AnsiString IncludeTrailingPathDelimiter(const AnsiString& path);

// The error OpenRegularFile gives for a FIFO, a device or a socket; no system error has it.
constexpr int ENotRegularFile = 0x10000;
// The system's text for an errno value (or ENotRegularFile), always on one line.
AnsiString SysErrorMessage(int errorCode);
