// End to end: threads log 200 000 lines in all into one log component, and the clock runs until
// every line has been shown in its window and written to the day file; the file's lines are
// then counted and each thread's lines checked to be in the order it logged them. Measured:
// - with 1, 4 and 8 logging threads, each beside spdlog's asynchronous logger writing a daily
//   file with as many threads (until its worker has written and closed the file);
// - with 4 threads and CacheLines 30, 1 000, 10 000 and 100 000, so that the cost of a line
//   can be seen not to grow with the lines the window keeps;
// - the longest a main-loop timer of 1 ms waited past its due time while the lines poured in
//   (a batch must not buy its rate by keeping the window from its timers), beside the same
//   timer on an idle loop while spdlog writes;
// - the bare cost of one Synchronize round trip per line, the design before batches.
// Each is run --rounds times (default 2), interleaved; the best round counts. The results are
// printed as Google Benchmark's JSON, so that they are read like every other benchmark.
// --only=TEXT runs only the runs whose name holds TEXT (for profiling one of them).
#include "logging/Drallog.h"
#include "logging/Log.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Thread.h"
#include "platform/vcl/Forms.h"

#include "bench/runner/EndToEnd.h"
#include "bench/runner/TimerWatch.h"

#ifdef NORVANTA_BENCH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/daily_file_sink.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLines = 200000;
constexpr int kWaitMs = 300000;
const AnsiString kLastLine = "all producers done";

using namespace e2e;

class TFolder {
public:
    TFolder() {
        char pattern[] = "/tmp/e2elog.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a folder under /tmp");
        FPath = pattern;
    }
    ~TFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// The CPU time the calling thread has used, in nanoseconds.
double ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Checks that the file holds each producer's lines once, in the order logged, by the number
// after "line " on lines that name "producer <n> "; returns an error text or nothing.
std::string CheckProducerLines(const std::filesystem::path& file, int threads, long& counted) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "the day file is missing";
    std::vector<int> next(threads, 0);
    counted = 0;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("producer ");
        if (at == std::string::npos) continue;
        int producer = -1, number = -1;
        if (std::sscanf(line.c_str() + at, "producer %d line %d", &producer, &number) != 2 ||
            producer < 0 || producer >= threads)
            return "a damaged line: " + line;
        if (number != next[producer])
            return Format("producer %d: line %d where %d was due", producer, number, next[producer]);
        ++next[producer];
        ++counted;
    }
    if (counted != kLines) return Format("%d lines in the day file instead of %d", counted, kLines);
    return {};
}

// The threads log, the last one to finish logs a closing line; the main thread runs its loop
// (with the timer) until the closing line is shown, then saves.
TResult RunLog(const std::string& name, int threads, int cacheLines) {
    TResult result(name);
    TFolder folder;
    // Freeing the window has its placement keeper write the program's INI: into the folder.
    const AnsiString exeName = Application->ExeName();
    Application->SetExeName((folder.Path() / "e2e").string());
    auto* log = new TDralLog(nullptr);
    log->setFilePath(folder.Path().string() + "/");
    log->setHistory(0);
    log->setCacheLines(cacheLines);
    log->Loaded();
    TLog* window = log->getLog();
    if (!window) {
        delete log;
        result.Error = "the log component made no window";
        return result;
    }
    std::atomic<int> finished{0};
    // The CPU time each side spends a line: the loggers' calls, and the main thread's showing
    // and saving (with its loop), which sets the rate when it is the larger.
    std::atomic<double> loggingNs{0};
    const double mainStartNs = ThreadCpuNs();
    TTimerWatch timer;
    const auto start = Clock::now();
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&, t] {
            const double startNs = ThreadCpuNs();
            for (int i = 0; i < kLines / threads; ++i)
                log->Log(Format("producer %d line %d", t, i));
            if (++finished == threads) log->Log(kLastLine);
            loggingNs += ThreadCpuNs() - startNs;
        });
    TStrings* shown = window->lbEventList->Items();
    const bool done = MainLoop().PumpUntil(
        [&] {
            if (finished != threads || shown->Count() == 0) return false;
            const AnsiString top = shown->Get(0);
            return top.size() >= kLastLine.size() &&
                   top.compare(top.size() - kLastLine.size(), kLastLine.size(), kLastLine) == 0;
        },
        kWaitMs);
    window->Save();
    result.Seconds = SecondsSince(start);
    const double mainNs = ThreadCpuNs() - mainStartNs;
    for (auto& p : producers) p.join();
    result.Items = kLines;
    result.Counters["main_thread_ns_per_line"] = mainNs / kLines;
    result.Counters["logging_threads_ns_per_line"] = loggingNs / kLines;
    result.Counters["timer_wait_ms"] = timer.LongestMs();
    if (!done) result.Error = "the closing line was not shown in time";
    long counted = 0;
    if (result.Error.empty())
        result.Error = CheckProducerLines(window->getLogFile(), threads, counted);
    result.Counters["lines_in_file"] = double(counted);
    delete log;
    Application->SetExeName(exeName);
    return result;
}

// A thread that has the main thread count to a number, one Synchronize per count.
class TRoundTrips : public TThread {
public:
    explicit TRoundTrips(long count) : TThread(false), FCount(count) { AfterConstruction(); }
    ~TRoundTrips() override {
        Terminate();
        WaitFor();
    }
    long Counted = 0; // main thread only

protected:
    void Execute() override {
        for (long i = 0; i < FCount && !Terminated(); ++i) Synchronize([this] { ++Counted; });
    }

private:
    long FCount;
};

TResult RunRoundTrips() {
    TResult result("E2E_SynchronizeRoundTrip_200000");
    const auto start = Clock::now();
    TRoundTrips trips(kLines);
    const bool done = MainLoop().PumpUntil([&] { return trips.Counted >= kLines; }, kWaitMs);
    result.Seconds = SecondsSince(start);
    result.Items = kLines;
    if (!done) result.Error = "round trips missing";
    return result;
}

#ifdef NORVANTA_BENCH_SPDLOG
// spdlog's asynchronous logger with its default queue (8192 messages, one worker, callers
// blocking when full) and a daily file; the clock stops once the worker has written
// everything and the file is closed. The main thread runs its loop with the same timer
// meanwhile, with nothing else to do.
TResult RunSpdlog(const std::string& name, int threads) {
    TResult result(name);
    TFolder folder;
    const auto base = folder.Path() / "spdlog.log";
    std::atomic<int> finished{0};
    double timerMs = 0;
    const auto start = Clock::now();
    {
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(base.string(), 0, 0);
        auto logger = std::make_shared<spdlog::async_logger>(
            "e2e", sink, pool, spdlog::async_overflow_policy::block);
        TTimerWatch timer;
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([&, t] {
                for (int i = 0; i < kLines / threads; ++i)
                    logger->info("producer {} line {}", t, i);
                ++finished;
            });
        MainLoop().PumpUntil([&] { return finished == threads; }, kWaitMs);
        for (auto& p : producers) p.join();
        timerMs = timer.LongestMs();
        logger->flush();
        logger.reset();
        pool.reset(); // the worker writes what is queued, then ends
        sink.reset(); // closes the file
    }
    result.Seconds = SecondsSince(start);
    result.Items = kLines;
    result.Counters["timer_wait_ms"] = timerMs;
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) file = entry.path();
    long counted = 0;
    result.Error = CheckProducerLines(file, threads, counted);
    result.Counters["lines_in_file"] = double(counted);
    return result;
}
#endif

struct TRun {
    std::string Name;
    std::function<TResult()> Run;
    std::optional<TResult> Best;
};

std::string ThreadsName(const char* prefix, int threads) {
    return Format("%s_%dx%d", prefix, threads, kLines / threads);
}

std::vector<TRun> Runs() {
    std::vector<TRun> runs;
    runs.push_back({"trips", RunRoundTrips, {}});
    for (int threads : {1, 4, 8}) {
        const std::string name = ThreadsName("E2E_Log", threads) + "_ShownAndSaved";
        runs.push_back({name, [=] { return RunLog(name, threads, 30); }, {}});
#ifdef NORVANTA_BENCH_SPDLOG
        const std::string peer = ThreadsName("E2E_SpdlogAsyncDailyFile", threads);
        runs.push_back({peer, [=] { return RunSpdlog(peer, threads); }, {}});
#endif
    }
    // CacheLines 30 is the 4-thread run above.
    for (int cacheLines : {1000, 10000, 100000}) {
        const std::string name = Format("E2E_Log_4x50000_CacheLines%d", cacheLines);
        runs.push_back({name, [=] { return RunLog(name, 4, cacheLines); }, {}});
    }
    return runs;
}

// The text of --only=TEXT, or empty.
std::string Only(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--only=", 7) == 0) return argv[i] + 7;
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = Rounds(argc, argv, 2);
    std::vector<TRun> runs = Runs();
    const std::string only = Only(argc, argv);
    std::erase_if(runs, [&](const TRun& run) { return run.Name.find(only) == std::string::npos; });
    for (int round = 0; round < rounds; ++round)
        for (TRun& run : runs) KeepBest(run.Best, run.Run(), "e2e_logging");
    std::vector<TResult> results;
    for (const TRun& run : runs) results.push_back(*run.Best);
    PrintJson("e2e_logging", results);
    return ExitStatus(results);
}
