// The previewer's window, following its file.
#include "apps/view/Viewer.h"

#include "apps/view/ErrorForm.h"
#include "platform/rtl/SysUtils.h"

#include <cstdio>

// The watch calls Reload on each change of the file; the constructor shows nothing, so the first
// form appears only when the caller calls Reload.
TViewer::TViewer(TPreview& preview, const AnsiString& fileName, TReport report, TReport note)
    : FPreview(preview), FFileName(fileName), FReport(std::move(report)), FNote(std::move(note)),
      FWatch(fileName, [this] { Reload(); }) {}

void TViewer::Reload() {
    const AnsiString name = ExtractFileName(FFileName);
    std::unique_ptr<TForm> next;
    try {
        next = FPreview.Read(FFileName, FNote);
        std::printf("Showing %s as '%s'\n", name.c_str(), next->Caption().c_str());
    } catch (const Exception& e) {
        FReport(e.Message());
        next = MakeErrorForm(FFileName, e.Message());
        // An error form placed after a form was already shown takes that window's position, so the
        // window does not jump while the file is being fixed; on the first reading it keeps its
        // own bounds.
        if (FShown)
            next->SetBounds(FShown->Left(), FShown->Top(), next->Width(), next->Height());
        std::printf("Showing the read error of %s\n", name.c_str());
    }
    // The line reaches standard output at once for each reading, even when it goes to a pipe.
    std::fflush(stdout);
    next->OnClose = TCloseEvent(this, &TViewer::FormClose);
    // The new form becomes the main form and is shown before FShown lets go of the previous one;
    // closing any shown form ends the application.
    Application->SetMainForm(next.get());
    next->Show();
    FShown = std::move(next);
}

void TViewer::FormClose(TObject*, TCloseAction&) { Application->Terminate(); }
