// What a scrape costs the main thread: the web server renders the metrics on its own thread,
// so the main thread's share is what it spends while scrapes come in over HTTP (its CPU time,
// per scrape). Beside it, the main-thread time of rendering the same 100 families there, as an
// application would that reads its counters on the main thread; and the render itself.
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Metrics.h"
#include "web/Websvr.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <vector>

namespace {

constexpr int kFamilies = 100;
constexpr int kScrapesPerIteration = 20;

// 100 families of three labelled series each, counting.
std::vector<TMetric>& Families() {
    static std::vector<TMetric>* metrics = [] {
        auto* m = new std::vector<TMetric>;
        for (int f = 0; f < kFamilies; ++f)
            for (int s = 0; s < 3; ++s) {
                m->push_back(Metrics().Counter(
                    "norvanta_bench_family" + std::to_string(f) + "_total",
                    "A family of the benchmark.", {{"series", std::to_string(s)}}));
                m->back().Inc(std::uint64_t(f * 1000 + s));
            }
        return m;
    }();
    return *metrics;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One GET /metrics on a fresh connection; false when no whole answer came.
bool Scrape(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A scrape that gets no answer fails rather than hangs.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char request[] = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n";
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1);
    std::size_t total = 0;
    char chunk[65536];
    for (ssize_t n; ok && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) total += std::size_t(n);
    ::close(fd);
    return ok && total > std::size_t(kFamilies) * 100;
}

void BM_ScrapeMainThreadTime(benchmark::State& state) {
    Families();
    MainLoop().ClaimMainThread();
    TDralWebSvr web(nullptr);
    web.setActive(true);
    if (!web.getActive()) {
        state.SkipWithError(web.LastError().c_str());
        return;
    }
    const unsigned short port = web.BoundPort();
    for (auto _ : state) {
        auto scrapes = std::async(std::launch::async, [port] {
            bool ok = true;
            for (int i = 0; i < kScrapesPerIteration; ++i) ok = Scrape(port) && ok;
            return ok;
        });
        const double before = ThreadCpuSeconds();
        // The main loop as an application runs it, counting while the scrapes come.
        MainLoop().PumpUntil(
            [&] {
                Families()[0].Inc();
                return scrapes.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            60000);
        state.SetIterationTime((ThreadCpuSeconds() - before) / kScrapesPerIteration);
        if (!scrapes.get()) state.SkipWithError("a scrape failed");
    }
}
// A fixed count: the manual time (main-thread CPU) is so small that a time goal would ask for
// millions of scrapes.
BENCHMARK(BM_ScrapeMainThreadTime)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

// The same text rendered on the main thread itself.
void BM_RenderOnMainThread(benchmark::State& state) {
    Families();
    for (auto _ : state) {
        const double before = ThreadCpuSeconds();
        benchmark::DoNotOptimize(Metrics().Render());
        state.SetIterationTime(ThreadCpuSeconds() - before);
    }
}
BENCHMARK(BM_RenderOnMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
