// What a new line costs to show in a list of 30 rows scrolled to the top, as a log window
// shows its lines: the newest goes in at the top and the oldest out at the bottom, and the form
// paints after each. Counted in rows' worth of pixels painted: a list box, and the log window
// itself (CacheLines 30, its lines saved to a folder under /tmp), each beside the same window
// painted whole for each line.
#include "logging/Log.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 30;
constexpr int kLines = 1000;

double RowPixels(const TListBox* list) {
    return double(list->Scroller().RowsRect().Width()) * list->ItemHeight();
}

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
    state.counters["rows_per_line"] = pixels / double(n) / RowPixels(log.List);
    state.SetItemsProcessed(n);
}

void BM_ListBoxNewLineAtTop(benchmark::State& state) { ShowNewLines(state, false); }
void BM_ListBoxNewLineWholeRepaint(benchmark::State& state) { ShowNewLines(state, true); }

// A log window of 30 rows holding its 30 lines, its day files in a folder of its own.
struct TLogWindow {
    std::filesystem::path Folder;
    std::unique_ptr<TLog> Window;

    TLogWindow() {
        char pattern[] = "/tmp/logpaint.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a folder under /tmp");
        Folder = pattern;
        Window.reset(new TLog(nullptr));
        Window->setFilePath(Folder.string() + "/");
        Window->setHistory(0);
        Window->setCacheLines(kRows);
        Window->SetClientHeight(kRows * Window->lbEventList->ItemHeight() + 4);
        for (int i = 0; i < kRows; ++i) Show("first line " + std::to_string(i));
        Window->ClientImage();
    }
    ~TLogWindow() {
        Window.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    void Show(const std::string& text) {
        Window->Log(text);
        Window->Add();
    }
};

void ShowNewLogLines(benchmark::State& state, bool whole) {
    TLogWindow log;
    TForm* form = log.Window.get();
    const std::uint64_t before = form->PaintedPixels();
    int n = 0;
    for (auto _ : state) {
        log.Show("new line " + std::to_string(++n));
        if (whole) log.Window->lbEventList->Invalidate();
        form->UpdatePaint();
    }
    const double pixels = double(form->PaintedPixels() - before);
    state.counters["rows_per_line"] = pixels / double(n) / RowPixels(log.Window->lbEventList);
    state.SetItemsProcessed(n);
}

void BM_LogWindowNewLineAtTop(benchmark::State& state) { ShowNewLogLines(state, false); }
void BM_LogWindowNewLineWholeRepaint(benchmark::State& state) { ShowNewLogLines(state, true); }

} // namespace

BENCHMARK(BM_ListBoxNewLineAtTop);
BENCHMARK(BM_ListBoxNewLineWholeRepaint);
BENCHMARK(BM_LogWindowNewLineAtTop);
BENCHMARK(BM_LogWindowNewLineWholeRepaint);
