// A form file read for a preview: the packages loaded and installed as the form designer
// installs them, the platform's standard controls registered as its own palette registers
// them, and the file read into a plain form, whatever class its root names. The form and
// everything on it are held as a designer holds them (csDesigning): they look as they would in
// the program but open no socket, start no thread and make no file. Handlers named in the file
// are not looked for; each is reported once and left unassigned.
#pragma once

#include "platform/rtl/Packages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Palette.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class TPreview {
public:
    // Far beyond any form a person edits; a larger file is taken for the wrong file.
    static constexpr std::int64_t MaxFileSize = 16 << 20;
    // Packages of the install that a preview does not load unless asked to (--package).
    static const std::vector<AnsiString>& OtherPackages();

    // Loads the packages by name, in order; raises the loader's error for one that fails.
    explicit TPreview(const std::vector<AnsiString>& packages);
    ~TPreview();
    TPreview(const TPreview&) = delete;
    TPreview& operator=(const TPreview&) = delete;

    // Reads the file into a new form owned by the caller; EReadError (line-numbered) or
    // EFOpenError when it cannot: only a regular file of at most MaxFileSize is read, so a
    // FIFO or a device is never waited on. A class that one of OtherPackages holds is named
    // with that package. Reports go to report, each handler once in the preview's life.
    std::unique_ptr<TForm> Read(const AnsiString& fileName,
                                const std::function<void(const AnsiString&)>& report);

private:
    // The package of OtherPackages that registers the class; empty when none does.
    AnsiString PackageHolding(const AnsiString& className);
    // The preview's message for a read that stopped at the line on a class that one of
    // OtherPackages holds; empty for any other error.
    AnsiString PackageAdvice(const AnsiString& text, const AnsiString& source, int line);

    TComponentPalette FPalette;
    std::vector<HMODULE> FLoaded;
    std::set<AnsiString> FReported;
};

// The whole file as a preview reads it; EFOpenError naming the file when it is not a regular
// file, cannot be read or is larger than TPreview::MaxFileSize.
AnsiString ReadFormFile(const AnsiString& fileName);
