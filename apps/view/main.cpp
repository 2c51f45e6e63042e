// norvanta_view: previews a form file. The packages are loaded as the form designer loads
// them, the file is read into a plain form (its own class need not exist here, its handlers
// are left unassigned) and either rendered headless to a PNG file, for an application's own
// visual checks, or shown in an X11 window that reads the file again whenever it changes. A
// read error goes to standard error as the reader's line-numbered message, and in the window
// takes the form's place until the file is fixed.
//
//   norvanta_view FORM.dfm [--png OUT.png] [--window] [--package NAME]...
#include "apps/view/ErrorForm.h"
#include "apps/view/FileWatch.h"
#include "apps/view/Preview.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Backend.h"

#include <cstdio>
#include <cstring>

namespace {

struct TViewOptions {
    AnsiString Form;
    AnsiString Png;
    bool Window = false;
    std::vector<AnsiString> Packages{"DralValWin", "norvanta"};
};

const char kUsage[] =
    "usage: norvanta_view FORM.dfm [--png OUT.png] [--window] [--package NAME]...\n"
    "  --png OUT.png    render the form headless into OUT.png (no display needed)\n"
    "  --window         show the form on the X display ($DISPLAY); it is read again\n"
    "                   whenever the file changes\n"
    "  --package NAME   load this package too (DralValWin and norvanta always are)\n";

bool ParseOptions(int argc, char** argv, TViewOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--png") == 0 && hasValue) o.Png = argv[++i];
        else if (std::strcmp(argv[i], "--window") == 0) o.Window = true;
        else if (std::strcmp(argv[i], "--package") == 0 && hasValue)
            o.Packages.push_back(argv[++i]);
        else if (argv[i][0] != '-' && o.Form.empty()) o.Form = argv[i];
        else return false;
    }
    return !o.Form.empty() && (o.Window || !o.Png.empty());
}

void Report(const AnsiString& text) {
    std::fprintf(stderr, "norvanta_view: %s\n", text.c_str());
    std::fflush(stderr);
}

// The window: the form as last read, or the error that keeps it from being read.
class TViewer : public TObject {
public:
    TViewer(TPreview& preview, const AnsiString& fileName)
        : FPreview(preview), FFileName(fileName),
          FWatch(fileName, [this] { Reload(); }) {}

    void Reload() {
        const AnsiString name = ExtractFileName(FFileName);
        std::unique_ptr<TForm> next;
        try {
            next = FPreview.Read(FFileName, Report);
            std::printf("Showing %s as '%s'\n", name.c_str(), next->Caption().c_str());
        } catch (const Exception& e) {
            Report(e.Message());
            next = MakeErrorForm(FFileName, e.Message());
            if (FShown)
                next->SetBounds(FShown->Left(), FShown->Top(), next->Width(), next->Height());
            std::printf("Showing the read error of %s\n", name.c_str());
        }
        std::fflush(stdout);
        next->OnClose = TCloseEvent(this, &TViewer::FormClose);
        Application->SetMainForm(next.get());
        next->Show();
        FShown = std::move(next);
    }

private:
    void FormClose(TObject*, TCloseAction&) { Application->Terminate(); }

    TPreview& FPreview;
    AnsiString FFileName;
    TFileWatch FWatch;
    std::unique_ptr<TForm> FShown;
};

int SavePng(TPreview& preview, const TViewOptions& o) {
    try {
        const std::unique_ptr<TForm> form = preview.Read(o.Form, Report);
        form->SaveToPng(o.Png);
        std::printf("Saved %s (%d x %d)\n", o.Png.c_str(), form->Width(), form->Height());
        return 0;
    } catch (const Exception& e) {
        Report(e.Message());
        return 1;
    }
}

int ShowWindow(TPreview& preview, const TViewOptions& o) {
    Application->UseDisplay("x11");
    TViewer viewer(preview, o.Form);
    viewer.Reload();
    Application->Run();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TViewOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        TPreview preview(options.Packages);
        int status = options.Png.empty() ? 0 : SavePng(preview, options);
        if (status == 0 && options.Window) status = ShowWindow(preview, options);
        return status;
    } catch (const Exception& e) {
        Report(e.Message());
        return 1;
    }
}
