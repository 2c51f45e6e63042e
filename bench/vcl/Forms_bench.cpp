// A window built from its form resource, beside the same window built in code: a form with a
// list box and a timer, the log window's settings and three handlers. Both build the same
// kind of window with the same settings; the difference is what reading the form costs.
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Windows are built in batches and freed with the clock stopped.
constexpr int kBatch = 50;

class TBenchWindow : public TForm {
    NV_CLASS(TBenchWindow, TForm)
public:
    explicit TBenchWindow(TComponent* AOwner) : TForm(AOwner) { InitForm(StaticClass()); }
    // The same window without its form: every setting made in code.
    TBenchWindow(TComponent* AOwner, int) : TForm(AOwner, 0) { BuildInCode(); }

    void FormShow(TObject*) {}
    void FormClose(TObject*, TCloseAction&) {}
    void SaveTimer(TObject*) {}

    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TBenchWindow> b(info);
        b.Method("FormShow", &TBenchWindow::FormShow);
        b.Method("FormClose", &TBenchWindow::FormClose);
        b.Method("SaveTimer", &TBenchWindow::SaveTimer);
    }

private:
    void BuildInCode() {
        SetName("BenchWindow");
        SetBounds(21, 341, 345, 599);
        SetBorderIcons(0);
        SetCaption("Event List");
        SetColor(clBtnFace);
        Font()->SetColor(clWindowText);
        Font()->SetHeight(-11);
        Font()->SetName("MS Sans Serif");
        Font()->SetStyle(0);
        OnClose = TCloseEvent(this, &TBenchWindow::FormClose);
        OnShow = TNotifyEvent(this, &TBenchWindow::FormShow);
        auto* list = new TListBox(this);
        list->SetName("lbLines");
        list->SetParent(this);
        list->SetBounds(0, 0, 337, 570);
        list->SetAlign(alClient);
        list->Font()->SetColor(clBlue);
        list->Font()->SetHeight(-16);
        list->Font()->SetName("MS Sans Serif");
        list->Font()->SetStyle(FontStyle(fsBold));
        list->SetItemHeight(20);
        list->SetParentFont(false);
        list->SetTabOrder(0);
        auto* timer = new TTimer(this);
        timer->SetName("timSave");
        timer->SetEnabled(false);
        timer->SetInterval(600000);
        timer->SetOnTimer(TNotifyEvent(this, &TBenchWindow::SaveTimer));
    }
};
NV_IMPLEMENT_CLASS_PROPS(TBenchWindow, TForm)

template <typename Build> void BuildWindows(benchmark::State& state, Build build) {
    RegisterClasses({TListBox::StaticClass(), TTimer::StaticClass()});
    std::vector<TForm*> windows;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) windows.push_back(build());
        state.PauseTiming();
        for (TForm* window : windows) delete window;
        windows.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_WindowFromForm(benchmark::State& state) {
    BuildWindows(state, [] { return new TBenchWindow(nullptr); });
}
BENCHMARK(BM_WindowFromForm)->Unit(benchmark::kMicrosecond);

void BM_WindowInCode(benchmark::State& state) {
    BuildWindows(state, [] { return new TBenchWindow(nullptr, 0); });
}
BENCHMARK(BM_WindowInCode)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
