// End to end: four threads log 50 000 lines each into one log component, and the clock runs
// until every line has been shown in its window and written to the day file; the file's lines
// are then counted and each thread's lines checked to be in the order it logged them. Beside
// it, in the same run: spdlog's asynchronous logger writing a daily file (until its worker
// has written and closed the file), and the bare cost of the one Synchronize round trip per
// line that the log's design makes, which bounds the log's rate.
// Each is run --rounds times (default 2), interleaved; the best round counts. The results are
// printed as Google Benchmark's JSON, so that they are read like every other benchmark.
#include "logging/Drallog.h"
#include "logging/Log.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Thread.h"
#include "platform/vcl/Forms.h"

#include "bench/runner/EndToEnd.h"

#ifdef NORVANTA_BENCH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/daily_file_sink.h>
#endif

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 50000;
constexpr int kLines = kThreads * kPerThread;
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

// Checks that the file holds each producer's lines once, in the order logged, by the number
// after "line " on lines that name "producer <n> "; returns an error text or nothing.
std::string CheckProducerLines(const std::filesystem::path& file, long& counted) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "the day file is missing";
    std::vector<int> next(kThreads, 0);
    counted = 0;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("producer ");
        if (at == std::string::npos) continue;
        int producer = -1, number = -1;
        if (std::sscanf(line.c_str() + at, "producer %d line %d", &producer, &number) != 2 ||
            producer < 0 || producer >= kThreads)
            return "a damaged line: " + line;
        if (number != next[producer])
            return Format("producer %d: line %d where %d was due", producer, number, next[producer]);
        ++next[producer];
        ++counted;
    }
    if (counted != kLines) return Format("%d lines in the day file instead of %d", counted, kLines);
    return {};
}

// Four threads log, the last one to finish logs a closing line; the main thread serves the
// log's round trips until the closing line is shown, then saves.
TResult RunLog() {
    TResult result("E2E_Log_4x50000_ShownAndSaved");
    TFolder folder;
    // Freeing the window has its placement keeper write the program's INI: into the folder.
    const AnsiString exeName = Application->ExeName();
    Application->SetExeName((folder.Path() / "e2e").string());
    auto* log = new TDralLog(nullptr);
    log->setFilePath(folder.Path().string() + "/");
    log->setHistory(0);
    log->Loaded();
    TLog* window = log->getLog();
    if (!window) {
        delete log;
        result.Error = "the log component made no window";
        return result;
    }
    std::atomic<int> finished{0};
    const auto start = Clock::now();
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) log->Log(Format("producer %d line %d", t, i));
            if (++finished == kThreads) log->Log(kLastLine);
        });
    TStrings* shown = window->lbEventList->Items();
    const bool done = MainLoop().PumpUntil(
        [&] {
            if (finished != kThreads || shown->Count() == 0) return false;
            const AnsiString top = shown->Get(0);
            return top.size() >= kLastLine.size() &&
                   top.compare(top.size() - kLastLine.size(), kLastLine.size(), kLastLine) == 0;
        },
        kWaitMs);
    window->Save();
    result.Seconds = SecondsSince(start);
    for (auto& p : producers) p.join();
    result.Items = kLines;
    if (!done) result.Error = "the closing line was not shown in time";
    long counted = 0;
    if (result.Error.empty()) result.Error = CheckProducerLines(window->getLogFile(), counted);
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
// everything and the file is closed.
TResult RunSpdlog() {
    TResult result("E2E_SpdlogAsyncDailyFile_4x50000");
    TFolder folder;
    const auto base = folder.Path() / "spdlog.log";
    const auto start = Clock::now();
    {
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(base.string(), 0, 0);
        auto logger = std::make_shared<spdlog::async_logger>(
            "e2e", sink, pool, spdlog::async_overflow_policy::block);
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
            producers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) logger->info("producer {} line {}", t, i);
            });
        for (auto& p : producers) p.join();
        logger->flush();
        logger.reset();
        pool.reset(); // the worker writes what is queued, then ends
        sink.reset(); // closes the file
    }
    result.Seconds = SecondsSince(start);
    result.Items = kLines;
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) file = entry.path();
    long counted = 0;
    result.Error = CheckProducerLines(file, counted);
    result.Counters["lines_in_file"] = double(counted);
    return result;
}
#endif

} // namespace

int main(int argc, char** argv) {
    const int rounds = Rounds(argc, argv, 2);
    std::optional<TResult> log, trips, spdlog;
    for (int round = 0; round < rounds; ++round) {
        KeepBest(trips, RunRoundTrips(), "e2e_logging");
        KeepBest(log, RunLog(), "e2e_logging");
#ifdef NORVANTA_BENCH_SPDLOG
        KeepBest(spdlog, RunSpdlog(), "e2e_logging");
#endif
    }
    std::vector<TResult> results{*log, *trips};
    if (spdlog) results.push_back(*spdlog);
    PrintJson("e2e_logging", results);
    return ExitStatus(results);
}
