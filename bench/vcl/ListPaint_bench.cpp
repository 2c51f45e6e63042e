// What a new line costs to show in a list box of 30 rows scrolled to the top, as a log window
// shows its lines: the newest goes in at the top and the oldest out at the bottom, and the form
// paints after each. Counted in rows' worth of pixels painted, beside the same window painted
// whole for each line.
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kRows = 30;
constexpr int kLines = 1000;

struct TLogList {
    std::unique_ptr<TForm> Form{new TForm(nullptr, 0)};
    TListBox* List;

    TLogList() {
        Form->SetClientWidth(400);
        Form->SetClientHeight(kRows * 13 + 4);
        List = new TListBox(Form.get());
        List->SetParent(Form.get());
        List->SetBounds(0, 0, 400, kRows * 13 + 4);
        for (int i = 0; i < kLines; ++i) List->Items()->Add("line " + std::to_string(i));
        Form->ClientImage();
    }
    double RowPixels() const {
        return double(List->Scroller().RowsRect().Width()) * List->ItemHeight();
    }
};

void ShowNewLines(benchmark::State& state, bool whole) {
    TLogList log;
    const std::uint64_t before = log.Form->PaintedPixels();
    int n = 0;
    for (auto _ : state) {
        TStrings* items = log.List->Items();
        items->Insert(0, "12:00:00 new line " + std::to_string(++n));
        items->Delete(items->Count() - 1);
        if (whole) log.List->Invalidate();
        log.Form->UpdatePaint();
    }
    const double pixels = double(log.Form->PaintedPixels() - before);
    state.counters["rows_per_line"] = pixels / double(n) / log.RowPixels();
    state.SetItemsProcessed(n);
}

void BM_ListBoxNewLineAtTop(benchmark::State& state) { ShowNewLines(state, false); }
void BM_ListBoxNewLineWholeRepaint(benchmark::State& state) { ShowNewLines(state, true); }

} // namespace

BENCHMARK(BM_ListBoxNewLineAtTop);
BENCHMARK(BM_ListBoxNewLineWholeRepaint);
