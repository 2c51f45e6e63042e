// The log beside what a program would use instead:
// - one Log call from one and from four threads, with nothing and with 100 000 messages
//   pending, beside one call of spdlog's asynchronous logger. The caller only links a message
//   into the chain, so its cost must not depend on how much is waiting; while a run measures,
//   the main thread shows nothing, so every message of the run stays pending.
// - the history reload of a window over a day file of 1 MB and of 100 MB with CacheLines 30:
//   time, and the peak of heap memory during the reload, which must not grow with the file;
// - the log window built from its form resource, beside the same window built in code.
#include "logging/Log.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#ifdef NORVANTA_BENCH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/null_sink.h>
#endif

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

// Heap accounting for the reload: while switched on, every allocation and release through
// operator new and delete moves a live-byte count whose highest value is kept. Off, it costs
// one read of a flag that is never written, so it does not disturb the threaded runs.
namespace {

std::atomic<bool> gHeapTracking{false};
std::atomic<long long> gHeapLive{0};
std::atomic<long long> gHeapPeak{0};

void NoteHeap(void* p, bool allocated) {
    if (!p || !gHeapTracking.load(std::memory_order_relaxed)) return;
    const long long size = static_cast<long long>(malloc_usable_size(p));
    const long long now = gHeapLive.fetch_add(allocated ? size : -size) + (allocated ? size : -size);
    long long peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
}

void* Allocate(std::size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    NoteHeap(p, true);
    return p;
}

void Release(void* p) {
    NoteHeap(p, false);
    free(p);
}

// The highest number of heap bytes live at once above the count at its creation.
class THeapPeak {
public:
    THeapPeak() {
        gHeapLive = 0;
        gHeapPeak = 0;
        gHeapTracking = true;
    }
    ~THeapPeak() { gHeapTracking = false; }
    long long Bytes() const { return gHeapPeak.load(); }
};

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// A line of the length a program typically logs.
const AnsiString kLine = "Radar 2: track 4711 acquired at bearing 045, range 12.5 nm";

// A folder of its own under /tmp for the files of one run, removed with everything in it.
class TBenchFolder {
public:
    TBenchFolder() {
        char pattern[] = "/tmp/logbench.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a folder under /tmp");
        FPath = pattern;
    }
    ~TBenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    AnsiString Path() const { return FPath.string() + "/"; }

private:
    std::filesystem::path FPath;
};

// A window whose files go into the folder, on today's log day, so that neither its use nor
// its destruction runs a day change.
TLog* NewWindow(const TBenchFolder& folder) {
    TLog::iLastRecordDay = int(Now());
    auto* window = new TLog(nullptr);
    window->setFilePath(folder.Path());
    return window;
}

// Shared by the threads of one run; made and freed by thread 0, which is the main thread,
// before and after the other threads meet it at the start and the end of the run.
TLog* gWindow = nullptr;
std::unique_ptr<TBenchFolder> gFolder;

void BM_LogCall(benchmark::State& state) {
    if (state.thread_index() == 0) {
        gFolder = std::make_unique<TBenchFolder>();
        gWindow = NewWindow(*gFolder);
        for (long i = 0; i < state.range(0); ++i) gWindow->Log(kLine);
    }
    for (auto _ : state) gWindow->Log(kLine);
    if (state.thread_index() == 0) {
        // The window shows and saves everything still pending as it goes.
        delete gWindow;
        gWindow = nullptr;
        gFolder.reset();
    }
    state.SetItemsProcessed(state.iterations());
}
// A fixed count per thread keeps the pending chain of the "0" runs well below the 100 000 of
// the others (at most 4 x 20 000 at the very end). A run is short, so it is repeated often:
// on two cores shared with other work, a run's speed varies by a factor of two or more.
BENCHMARK(BM_LogCall)
    ->Arg(0)
    ->Arg(100000)
    ->Threads(1)
    ->Threads(4)
    ->Iterations(20000)
    ->Repetitions(10)
    ->UseRealTime();

#ifdef NORVANTA_BENCH_SPDLOG
// spdlog's asynchronous logger as its documentation sets it up: a queue of 8192 messages with
// one worker thread, callers blocking when it is full. The sink discards, so that only the
// caller's side is measured, as for Log.
std::shared_ptr<spdlog::details::thread_pool> gPool;
std::shared_ptr<spdlog::async_logger> gSpdlog;

void BM_SpdlogAsyncCall(benchmark::State& state) {
    if (state.thread_index() == 0) {
        gPool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        gSpdlog = std::make_shared<spdlog::async_logger>(
            "bench", std::make_shared<spdlog::sinks::null_sink_mt>(), gPool,
            spdlog::async_overflow_policy::block);
    }
    for (auto _ : state) gSpdlog->info(kLine);
    if (state.thread_index() == 0) {
        gSpdlog.reset();
        gPool.reset(); // drains the queue and joins its worker
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogAsyncCall)
    ->Threads(1)
    ->Threads(4)
    ->Iterations(20000)
    ->Repetitions(10)
    ->UseRealTime();
#endif

// Writes a day file of `bytes` bytes (whole lines, a little under) of stamped lines of stamped lines, as the log saves them.
void WriteDayFile(const AnsiString& name, long long bytes) {
    std::ofstream out(name, std::ios::binary);
    AnsiString block;
    for (int i = 0; block.size() < (1 << 16); ++i)
        block += Format("%.2d:%.2d:%.2d %s %d\n", i / 3600 % 24, i / 60 % 60, i % 60, kLine, i);
    const long long size = static_cast<long long>(block.size());
    for (long long written = 0; written + size <= bytes; written += size)
        out.write(block.data(), std::streamsize(size));
    out << "23:59:59 the newest line\n";
}

void BM_HistoryReload(benchmark::State& state) {
    TBenchFolder folder;
    TLog* window = NewWindow(folder);
    window->setCacheLines(30);
    WriteDayFile(window->createFileName(Now()), state.range(0) << 20);
    long long peak = 0;
    for (auto _ : state) {
        THeapPeak heap;
        window->setHistory(5);
        peak = std::max(peak, heap.Bytes());
    }
    if (window->lbEventList->Items()->Count() != 30 ||
        window->lbEventList->Items()->Get(0) != "23:59:59 the newest line")
        state.SkipWithError(("the window does not show the newest 30 lines: " +
                             window->lbEventList->Items()->Get(0) + " / " +
                             std::to_string(window->lbEventList->Items()->Count()))
                                .c_str());
    state.counters["peak_heap_bytes"] = double(peak);
    state.SetItemsProcessed(state.iterations());
    delete window;
}
BENCHMARK(BM_HistoryReload)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// Windows are built in batches and freed with the clock stopped: freeing a log window closes
// it, and closing has its placement keeper write the program's INI file, which is not part of
// building the window.
constexpr int kFormBatch = 50;

template <typename Build> void BuildForms(benchmark::State& state, Build build) {
    TBenchFolder folder;
    const AnsiString exeName = Application->ExeName();
    Application->SetExeName(folder.Path() + "bench"); // the keeper's INI goes to the folder
    std::vector<TForm*> forms;
    for (auto _ : state) {
        for (int i = 0; i < kFormBatch; ++i) forms.push_back(build(folder));
        state.PauseTiming();
        for (TForm* form : forms) delete form;
        forms.clear();
        state.ResumeTiming();
    }
    Application->SetExeName(exeName);
    state.SetItemsProcessed(state.iterations() * kFormBatch);
}

void BM_LogFormLoad(benchmark::State& state) {
    BuildForms(state, [](const TBenchFolder& folder) { return NewWindow(folder); });
}
BENCHMARK(BM_LogFormLoad)->Unit(benchmark::kMicrosecond);

// The same window built in code: a window without its form resource, given the form's settings
// and the list, timer and keeper the form file describes, one by one, as a program would.
TLog* LogWindowInCode(const TBenchFolder& folder) {
    TLog::iLastRecordDay = int(Now());
    auto* window = new TLog(nullptr, 0);
    window->setFilePath(folder.Path());
    window->SetBounds(21, 341, 345, 599);
    window->SetBorderIcons(0);
    window->SetColor(clBtnFace);
    window->Font()->SetColor(clWindowText);
    window->Font()->SetHeight(-11);
    window->Font()->SetName("MS Sans Serif");
    window->OnShow = TNotifyEvent(window, &TLog::FormShow);
    window->OnClose = TCloseEvent(window, &TLog::FormClose);
    auto* list = new TListBox(window);
    list->SetName("lbEventList");
    list->SetParent(window);
    list->SetAlign(alClient);
    list->SetParentFont(false);
    list->Font()->SetColor(clBlue);
    list->Font()->SetHeight(-16);
    list->Font()->SetName("MS Sans Serif");
    list->Font()->SetStyle(FontStyle(fsBold));
    list->SetItemHeight(20);
    list->SetTabOrder(0);
    auto* timer = new TTimer(window);
    timer->SetName("timSave");
    timer->SetEnabled(false);
    timer->SetInterval(600000);
    timer->SetOnTimer(TNotifyEvent(window, &TLog::SaveLogsToFile));
    auto* keeper = new TValWin(window);
    keeper->SetName("ValWin1");
    keeper->SetOnScreen(false);
    keeper->SetTimeout(0);
    window->FindComponents();
    return window;
}

void BM_LogFormInCode(benchmark::State& state) { BuildForms(state, LogWindowInCode); }
BENCHMARK(BM_LogFormInCode)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
