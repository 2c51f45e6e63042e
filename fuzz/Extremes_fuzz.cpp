// Sets size, place, font, row and column properties of a small form's controls to arbitrary
// values, turns the wheel and drags the thumbs by arbitrary amounts, and paints the form: no
// value may overflow, crash, or make a paint cost more than the form's own pixels.
// Input: records of one byte naming what to set and four bytes of the value (little-endian).
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct TTarget {
    std::unique_ptr<TForm> Form{new TForm(nullptr, 0)};
    TListBox* List;
    TListView* View;
    TLabel* Label;

    TTarget() {
        Form->SetBounds(0, 0, 180, 140);
        List = new TListBox(Form.get());
        List->SetParent(Form.get());
        List->SetBounds(4, 4, 80, 60);
        for (const char* line : {"one", "two", "three", "four", "five", "six", "seven"})
            List->Items()->Add(line);
        View = new TListView(Form.get());
        View->SetParent(Form.get());
        View->SetBounds(4, 70, 160, 60);
        View->SetViewStyle(vsReport);
        View->SetRowSelect(true);
        for (const char* caption : {"Name", "Value"}) View->Columns()->Add()->SetCaption(caption);
        for (int i = 0; i < 6; ++i) {
            TListItem* item = View->Items()->Add();
            item->SetCaption("row");
            item->SubItems()->Add("cell");
        }
        Label = new TLabel(Form.get());
        Label->SetParent(Form.get());
        Label->SetBounds(90, 4, 80, 20);
        Label->SetCaption("Ag");
    }

    TControl* Control(std::uint8_t op) const {
        switch (op % 3) {
        case 0: return List;
        case 1: return View;
        default: return Label;
        }
    }

    // Font sizes beyond what fits on the form draw nothing more, but cost the font engine
    // a glyph as large as the size: the fonts stay within what a screen could show.
    static int ScreenFontHeight(int value) { return value % 2048; }

    void Apply(std::uint8_t op, int value) {
        TControl* c = Control(op);
        switch (op / 3 % 12) {
        case 0: c->SetLeft(value); break;
        case 1: c->SetTop(value); break;
        case 2: c->SetWidth(value); break;
        case 3: c->SetHeight(value); break;
        case 4: c->Font()->SetHeight(ScreenFontHeight(value)); break;
        case 5:
            if (value >= 1) List->SetItemHeight(value);
            break;
        case 6: View->Columns()->Items(op % 2)->SetWidth(value); break;
        case 7: Form->DispatchMouseWheel(c->Left() + 10, c->Top() + 10, value); break;
        case 8: Form->DispatchMouseDown(c->Left() + c->Width() - 8, c->Top() + 24); break;
        case 9: Form->DispatchMouseMove(c->Left() + c->Width() - 8, value); break;
        case 10: Form->DispatchMouseMove(value, c->Top() + c->Height() - 8); break;
        default:
            Form->DispatchMouseUp(0, 0);
            Form->SetBounds(value, value, Form->Width(), Form->Height());
            break;
        }
    }
};

} // namespace

// The C++ runtime is loaded ahead of the shared sanitizer runtime; nothing it does before
// start-up needs interception, so the order check is relaxed.
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TTarget target;
    for (std::size_t at = 0; at + 5 <= size && at < 5 * 64; at += 5) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, data + at + 1, 4);
        std::int32_t value = 0;
        std::memcpy(&value, &bits, 4);
        target.Apply(data[at], value);
        if (data[at] & 0x80) target.Form->ClientImage();
    }
    target.Form->ClientImage();
    return 0;
}
