// norvanta_view: previews a form file. The packages are loaded as the form designer loads
// them, the file is read into a plain form (its own class need not exist here, its handlers
// are left unassigned) as a designer reads it, so that nothing on it runs, and either rendered
// headless to a PNG file, for an application's own visual checks, or shown in an X11 window
// that reads the file again whenever it changes. A read error goes to standard error as the
// reader's line-numbered message, and in the window takes the form's place until the file is
// fixed.
//
//   norvanta_view FORM.dfm [--png OUT.png] [--window] [--package NAME]... [--verbose]
#include "apps/view/ViewOptions.h"
#include "apps/view/Viewer.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/VersionInfo.h"
#include "platform/vcl/Backend.h"

#include <cstdio>

namespace {

void Report(const AnsiString& text) {
    std::fprintf(stderr, "norvanta_view: %s\n", text.c_str());
    std::fflush(stderr);
}

void Ignore(const AnsiString&) {}

int SavePng(TPreview& preview, const TViewOptions& o) {
    try {
        const std::unique_ptr<TForm> form = preview.Read(o.Form, o.Verbose ? Report : Ignore);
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
    TViewer viewer(preview, o.Form, Report, o.Verbose ? Report : Ignore);
    viewer.Reload();
    Application->Run();
    return 0;
}

// "Norvanta Form Previewer 1.0.0", from the version block the build stamped into this program.
AnsiString VersionText() {
    const AnsiString self = "/proc/self/exe";
    const AnsiString name = FileVersionString(self, "ProductName");
    const AnsiString version = FileVersionString(self, "ProductVersion");
    return (name.empty() ? AnsiString("norvanta_view") : name) + " " +
           (version.empty() ? AnsiString("(no version block)") : version);
}

} // namespace

int main(int argc, char** argv) {
    TViewOptions options;
    try {
        options = ParseViewOptions(argc, argv);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "norvanta_view: %s (see norvanta_view --help)\n", e.what());
        return 2;
    }
    if (options.Help) {
        std::fputs(ViewUsageText(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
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
