// The previewer's window: the form as last read, or the error that keeps it from being read,
// read again whenever the file changes. Each reading prints one line on standard output
// ("Showing X.dfm as 'Caption'" or "Showing the read error of X.dfm").
#pragma once

#include "apps/view/FileWatch.h"
#include "apps/view/Preview.h"

#include <functional>
#include <memory>

class TViewer : public TObject {
public:
    using TReport = std::function<void(const AnsiString&)>;

    // Errors go to report; notes (handlers left unassigned) to note.
    TViewer(TPreview& preview, const AnsiString& fileName, TReport report, TReport note);

    void Reload();

private:
    void FormClose(TObject*, TCloseAction&);

    TPreview& FPreview;
    AnsiString FFileName;
    TReport FReport;
    TReport FNote;
    TFileWatch FWatch;
    std::unique_ptr<TForm> FShown;
};
