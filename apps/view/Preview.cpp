// Reading a form file for a preview.
#include "apps/view/Preview.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormParser.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The controls a form designer offers on its own standard page.
void RegisterStandardControls() {
    RegisterClasses({TButton::StaticClass(), TLabel::StaticClass(), TEdit::StaticClass(),
                     TListBox::StaticClass(), TPanel::StaticClass(), TImage::StaticClass(),
                     TListView::StaticClass(), TTimer::StaticClass()});
}

AnsiString CannotOpen(const AnsiString& fileName, const AnsiString& why) {
    return "Cannot open file \"" + fileName + "\": " + why;
}

// The object the form file opens on that line, below the root; null when there is none.
const TFormObject* ObjectAt(const TFormObject& parent, int line) {
    for (const TFormObject& child : parent.Children) {
        if (child.Line == line) return &child;
        if (const TFormObject* found = ObjectAt(child, line)) return found;
    }
    return nullptr;
}

} // namespace

AnsiString ReadFormFile(const AnsiString& fileName) {
    const int fd = OpenRegularFile(fileName, O_RDONLY);
    if (fd < 0) throw EFOpenError(CannotOpen(fileName, SysErrorMessage(errno)));
    AnsiString text;
    char buffer[65536];
    int error = 0;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        text.append(buffer, std::size_t(n));
        // A file that grows while it is read stops here too.
        if (std::int64_t(text.size()) > TPreview::MaxFileSize) {
            error = EFBIG;
            break;
        }
    }
    close(fd);
    if (error == EFBIG) {
        const AnsiString limit = IntToStr(int(TPreview::MaxFileSize >> 20));
        throw EFOpenError(CannotOpen(fileName, SysErrorMessage(error) +
                                                   " (a form file is at most " + limit + " MB)"));
    }
    if (error != 0) throw EFOpenError(CannotOpen(fileName, SysErrorMessage(error)));
    return text;
}

const std::vector<AnsiString>& TPreview::OtherPackages() {
    static const std::vector<AnsiString> names{"DralSyslog"};
    return names;
}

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

// Loads each package a moment and installs it, as the designer would, to see whether it
// registers the class.
AnsiString TPreview::PackageHolding(const AnsiString& className) {
    for (const AnsiString& name : OtherPackages()) {
        try {
            const HMODULE module = LoadPackage(name);
            bool holds = false;
            try {
                FPalette.InstallPackage(module);
                holds = GetClass(className) != nullptr;
            } catch (const Exception&) {
                // A package whose Register fails is no advice for the preview.
            }
            // Its classes leave the palette and the class registry with it.
            UnloadPackage(module);
            if (holds) return name;
        } catch (const Exception&) {
            // Not installed, or clashing with a package loaded already: it cannot be the one.
        }
    }
    return AnsiString();
}

// The reader stopped on a class it does not know: where a package that is not loaded holds
// it, the preview says which one and how to load it. Empty when the error is another one.
AnsiString TPreview::PackageAdvice(const AnsiString& text, const AnsiString& source, int line) {
    TFormObject root;
    try {
        root = ParseFormText(text, source);
    } catch (const EReadError&) {
        return AnsiString();
    }
    const TFormObject* object = ObjectAt(root, line);
    if (!object || object->Inherited || GetClass(object->ClassName)) return AnsiString();
    const AnsiString package = PackageHolding(object->ClassName);
    if (package.empty()) return AnsiString();
    return FormErrorPrefix(source, line) + "Class " + object->ClassName +
           " not found; it is in the package " + package +
           ", which the preview has not loaded: add --package " + package;
}

std::unique_ptr<TForm> TPreview::Read(const AnsiString& fileName,
                                      const std::function<void(const AnsiString&)>& report) {
    const AnsiString text = ReadFormFile(fileName);
    const AnsiString source = ExtractFileName(fileName);
    auto form = std::make_unique<TForm>(nullptr, 0);
    // Before the read, so that every component it makes is designed from its constructor on.
    form->SetDesigning(true);
    TFormReadOptions options;
    options.AnyRootClass = true;
    options.MissingHandler = [&](const TMissingHandler& missing) {
        if (!FReported.insert(missing.Method).second) return;
        report(source + ", line " + std::to_string(missing.Line) + ": handler " +
               missing.Method + " (" + missing.Event + ") is not in the preview; left unassigned");
    };
    try {
        ReadComponentFromText(text, form.get(), source, options);
    } catch (const EReadError& e) {
        const AnsiString advice = PackageAdvice(text, source, e.Line());
        if (advice.empty()) throw;
        throw EReadError(advice, e.Line());
    }
    return form;
}
