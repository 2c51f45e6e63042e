// A form file read for a preview: the packages loaded and installed as the form designer
// installs them, the platform's standard controls registered as its own palette registers
// them, and the file read into a plain form, whatever class its root names. Handlers named in
// the file are not looked for; each is reported once and left unassigned.
#pragma once

#include "platform/rtl/Packages.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Palette.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

class TPreview {
public:
    // Loads the packages by name, in order; raises the loader's error for one that fails.
    explicit TPreview(const std::vector<AnsiString>& packages);
    ~TPreview();
    TPreview(const TPreview&) = delete;
    TPreview& operator=(const TPreview&) = delete;

    // Reads the file into a new form owned by the caller; EReadError (line-numbered) or
    // EFOpenError when it cannot. Reports go to report, each handler once in the preview's life.
    std::unique_ptr<TForm> Read(const AnsiString& fileName,
                                const std::function<void(const AnsiString&)>& report);

private:
    TComponentPalette FPalette;
    std::vector<HMODULE> FLoaded;
    std::set<AnsiString> FReported;
};
