// INI files in the framework's format: "[Section]" lines, "Key=Value" lines, everything else
// (comments, blank lines) kept as it is. Section and key names match without regard to case.
// Every write rewrites the file at once and atomically: a temporary file beside it is written,
// flushed and renamed over the old one, so a crash never leaves a truncated file. A file that
// cannot be written raises EIniFileException (the caller's problem, as the framework has it).
// Only a regular file is read: a FIFO or a device in its place, or a file of megabytes, reads
// as empty and cannot be written.
#pragma once

#include "platform/rtl/System.h"

class TStrings;

class EIniFileException : public Exception {
    using Exception::Exception;
};

class TIniFile {
public:
    explicit TIniFile(const AnsiString& fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const AnsiString& FileName() const { return FFileName; }

    AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                          const AnsiString& defaultValue) const;
    void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value);
    // A value that does not read as an integer (decimal, or hex with $ or 0x) gives the default.
    int ReadInteger(const AnsiString& section, const AnsiString& ident, int defaultValue) const;
    void WriteInteger(const AnsiString& section, const AnsiString& ident, int value);
    bool ReadBool(const AnsiString& section, const AnsiString& ident, bool defaultValue) const;
    void WriteBool(const AnsiString& section, const AnsiString& ident, bool value);

    bool SectionExists(const AnsiString& section) const;
    bool ValueExists(const AnsiString& section, const AnsiString& ident) const;
    void ReadSections(TStrings* strings) const;
    void ReadSection(const AnsiString& section, TStrings* strings) const;
    void EraseSection(const AnsiString& section);
    void DeleteKey(const AnsiString& section, const AnsiString& ident);
    // Writes happen at once; kept for callers that flush explicitly.
    void UpdateFile() {}

private:
    struct Impl;
    Impl Load(bool forWriting) const;
    void Save(const Impl& ini);
    [[noreturn]] void Fail(int error) const;
    void CheckNames(const AnsiString& section, const AnsiString& ident) const;
    AnsiString FFileName;
};
