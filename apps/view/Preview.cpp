// Reading a form file for a preview.
#include "apps/view/Preview.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

// The controls a form designer offers on its own standard page.
void RegisterStandardControls() {
    RegisterClasses({TButton::StaticClass(), TLabel::StaticClass(), TEdit::StaticClass(),
                     TListBox::StaticClass(), TPanel::StaticClass(), TImage::StaticClass(),
                     TListView::StaticClass(), TTimer::StaticClass()});
}

AnsiString ReadWholeFile(const AnsiString& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EFOpenError("Cannot open file \"" + fileName + "\": " + SysErrorMessage(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TPreview::TPreview(const std::vector<AnsiString>& packages) {
    RegisterStandardControls();
    try {
        for (const AnsiString& name : packages) {
            FLoaded.push_back(LoadPackage(name));
            FPalette.InstallPackage(FLoaded.back());
        }
    } catch (...) {
        for (auto it = FLoaded.rbegin(); it != FLoaded.rend(); ++it) UnloadPackage(*it);
        throw;
    }
}

TPreview::~TPreview() {
    for (auto it = FLoaded.rbegin(); it != FLoaded.rend(); ++it) UnloadPackage(*it);
}

std::unique_ptr<TForm> TPreview::Read(const AnsiString& fileName,
                                      const std::function<void(const AnsiString&)>& report) {
    const AnsiString text = ReadWholeFile(fileName);
    auto form = std::make_unique<TForm>(nullptr, 0);
    TFormReadOptions options;
    options.AnyRootClass = true;
    options.MissingHandler = [&](const TMissingHandler& missing) {
        if (!FReported.insert(missing.Method).second) return;
        report(ExtractFileName(fileName) + ", line " + std::to_string(missing.Line) +
               ": handler " + missing.Method + " (" + missing.Event +
               ") is not in the preview; left unassigned");
    };
    ReadComponentFromText(text, form.get(), ExtractFileName(fileName), options);
    return form;
}
