// Costs that grow with how many components a form holds or how many rows a list view holds:
// reading a form of n components (labels, buttons and timers, each named, the buttons with a
// handler), and destroying a list view of n rows. Each size is its own run, so that the table
// can set the large size against the small one: the growth, not the speed, is the goal.
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

class TCrowdedForm : public TForm {
    NV_CLASS(TCrowdedForm, TForm)
public:
    explicit TCrowdedForm(TComponent* AOwner) : TForm(AOwner, 0) {}
    void ButtonClick(TObject*) {}
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TCrowdedForm> b(info);
        b.Method("ButtonClick", &TCrowdedForm::ButtonClick);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TCrowdedForm, TForm)

AnsiString CrowdedFormText(int count) {
    AnsiString text = "object Crowded: TCrowdedForm\n  Left = 0\n  Top = 0\n  ClientWidth = 640\n"
                      "  ClientHeight = 480\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string at = "    Left = " + std::to_string(i % 600) + "\n    Top = " +
                               std::to_string(i % 460) + "\n";
        switch (i % 3) {
        case 0:
            text += "  object Label" + n + ": TLabel\n" + at + "    Caption = 'L" + n + "'\n";
            break;
        case 1:
            text += "  object Button" + n + ": TButton\n" + at + "    Caption = 'B" + n +
                    "'\n    OnClick = ButtonClick\n";
            break;
        default: text += "  object Timer" + n + ": TTimer\n    Enabled = False\n"; break;
        }
        text += "  end\n";
    }
    return text + "end\n";
}

void BM_ReadFormOfComponents(benchmark::State& state) {
    RegisterClasses({TLabel::StaticClass(), TButton::StaticClass(), TTimer::StaticClass()});
    const AnsiString text = CrowdedFormText(int(state.range(0)));
    for (auto _ : state) {
        auto form = std::make_unique<TCrowdedForm>(nullptr);
        ReadComponentFromText(text, form.get());
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadFormOfComponents)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DestroyListView(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<TListView>(nullptr);
        view->Items()->BeginUpdate();
        for (int i = 0; i < state.range(0); ++i) view->Items()->Add()->SetCaption("row");
        state.ResumeTiming();
        view.reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DestroyListView)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
