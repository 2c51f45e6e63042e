// The read error shown as a form.
#include "apps/view/ErrorForm.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/StdCtrls.h"

#include <algorithm>

namespace {

const int kMargin = 12;

// "Error reading X.dfm, line 26: Invalid number '2x0'" as two lines, at the colon after the
// place, so that the window stays narrow.
std::vector<AnsiString> MessageLines(const AnsiString& message) {
    const std::size_t split = message.find(": ");
    if (split == AnsiString::npos) return {message};
    return {message.substr(0, split + 1), message.substr(split + 2)};
}

} // namespace

AnsiString ErrorFormCaption(const AnsiString& fileName) {
    return ExtractFileName(fileName) + ": read error";
}

std::unique_ptr<TForm> MakeErrorForm(const AnsiString& fileName, const AnsiString& message) {
    auto form = std::make_unique<TForm>(nullptr, 0);
    form->SetCaption(ErrorFormCaption(fileName));
    int width = 0, top = kMargin;
    for (const AnsiString& line : MessageLines(message)) {
        auto* label = new TLabel(form.get());
        label->SetParent(form.get());
        label->SetCaption(line);
        label->SetLeft(kMargin);
        label->SetTop(top);
        label->Font()->SetColor(clMaroon);
        top += label->Height() + kMargin / 2;
        width = std::max(width, label->Width());
    }
    form->SetClientWidth(width + 2 * kMargin);
    form->SetClientHeight(top + kMargin / 2);
    return form;
}
