// The monitor against one sender on loopback. Its main form is built from its form file in
// this process and run by the application's loop, as the program runs it with --listen, headless
// or with its windows on a private Xvfb server. Four runs:
// - paced at 20 000 datagrams/s for 5 s headless, and at 10 000/s with the windows;
// - paced at 20 000/s headless with its web server watched: a Prometheus-like scraper asking
//   /metrics every 100 ms and a browser holding the live page open (the Server-Sent Events of
//   /events read as they come, each form's picture fetched once a second), with a 1 ms timer
//   on the main loop whose longest wait is reported;
// - 100 000 datagrams as fast as one sender can, beside a plain recvfrom loop whose socket
//   asks for the same receive queue as the monitor's listener.
// Each run counts the datagrams that have no line of their own in the day file once the
// monitor is freed, and the main thread's processor time per datagram received; with the
// windows, the pixels sent to the X server per datagram too.
// Each run is repeated --rounds times (default 2); the round with the fewest losses counts.
// --flat-out-only runs just the flat-out run and its plain loop, and --only=NAME just the runs
// whose name holds NAME, for profiling them.
#include "apps/monitor/Monitor.h"
#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Backend.h"
#include "platform/vcl/X11Backend.h"
#include "udp/Draludplistener.h"
#include "web/Websvr.h"

#include "bench/runner/EndToEnd.h"
#include "bench/runner/TimerWatch.h"
#include "bench/udp/LoopbackSocket.h"
#include "tests/support/Xvfb.h"

#include <httplib.h>

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace bench_udp;
using namespace e2e;
using namespace std::chrono_literals;

constexpr int kSettleMs = 3000;
constexpr int kStartMs = 10000;
constexpr int kDrainMs = 30000;

struct TScenario {
    const char *Name;
    bool Window;
    int Rate; // datagrams per second; 0: as fast as the sender can
    int Count;
    bool Web = false; // scraped and its page open, with a timer watched
};

const TScenario kHeadless{"E2E_Monitor_Headless_20000PerSecondFor5s", false, 20000, 100000};
const TScenario kWindow{"E2E_Monitor_Window_10000PerSecondFor5s", true, 10000, 50000};
const TScenario kWeb{"E2E_Monitor_Web_20000PerSecondFor5s", false, 20000, 100000, true};
const TScenario kFlatOut{"E2E_Monitor_Headless_100000FlatOut", false, 0, 100000};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The payloads a compass and a console send: mostly headings, some text.
std::string Payload(int i) {
    if (i % 10 == 9)
        return "pump " + std::to_string(i) + " running";
    return "HDG " + std::to_string(i % 360) + " " + std::to_string(i);
}

// Sends count datagrams to the port; paced, datagram i goes at start + i / rate (late ones at
// once, so the average rate holds); flat out, one after the other.
class TSender {
public:
    TSender(unsigned short port, int rate, int count) {
        FThread = std::thread([this, port, rate, count] {
            pthread_setname_np(pthread_self(), "sender"); // told apart from the main thread by perf
            const sockaddr_in to = Loopback(port);
            const auto start = Clock::now();
            for (int i = 0; i < count; ++i) {
                if (rate > 0)
                    std::this_thread::sleep_until(start + i * 1'000'000'000LL / rate * 1ns);
                const std::string payload = Payload(i);
                ::sendto(FSocket.Handle(), payload.data(), payload.size(), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
            }
            FSeconds = SecondsSince(start);
            FDone = true;
            MainLoop().Wake();
        });
    }
    ~TSender() { FThread.join(); }
    bool Done() const { return FDone; }
    double Seconds() const { return FSeconds; }
    unsigned short Port() const { return FSocket.Port(); }

private:
    TSocket FSocket;
    std::atomic<bool> FDone{false};
    std::atomic<double> FSeconds{0};
    std::thread FThread;
};

// Who watches a station from afar: a scraper asking /metrics every 100 ms, and a browser with
// the live page open, which reads the lines pushed on /events as they come and fetches each
// form's picture once a second, the next only after the last came, as the page's script does.
// Each on a thread and a connection of its own, until the object goes.
class TWebWatchers {
public:
    static constexpr auto ScrapeEvery = 100ms;
    static constexpr auto PicturesEvery = 1s;

    TWebWatchers(unsigned short port, std::vector<std::string> forms)
        : FPort(port), FForms(std::move(forms)) {
        FScraper = std::thread([this] { Scrape(); });
        FPage = std::thread([this] { FetchPictures(); });
        FFeed = std::thread([this] { ReadEvents(); });
    }
    // Joins the threads: Stop first, and let the main loop run until Stopped, as a picture
    // waits for the main thread.
    ~TWebWatchers() {
        Stop();
        FScraper.join();
        FPage.join();
        FFeed.join();
    }
    void Stop() {
        {
            std::lock_guard g(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FFeedClient.stop();
    }
    bool Stopped() const { return FEnded == 3; }
    // Answers that came whole, and requests that failed.
    long Scrapes() const { return FScrapes; }
    long Pictures() const { return FPictures; }
    long Failures() const { return FFailures; }
    long EventLines() const { return FEventLines; }

private:
    // Waits a period; false once told to stop.
    bool Sleep(std::chrono::steady_clock::duration period) {
        std::unique_lock g(FLock);
        return !FWake.wait_for(g, period, [this] { return FStop; });
    }
    void Count(const httplib::Result &r, std::atomic<long> &good) {
        if (r && r->status == 200)
            ++good;
        else
            ++FFailures;
    }
    void Scrape() {
        httplib::Client client("127.0.0.1", FPort);
        do
            Count(client.Get("/metrics"), FScrapes);
        while (Sleep(ScrapeEvery));
        ++FEnded;
    }
    void FetchPictures() {
        httplib::Client client("127.0.0.1", FPort);
        Count(client.Get("/"), FPictures);
        while (Sleep(PicturesEvery))
            for (const std::string &form : FForms)
                Count(client.Get("/forms/" + form + ".png?t=" + std::to_string(FPictures)),
                      FPictures);
        ++FEnded;
    }
    void ReadEvents() {
        struct TEnd {
            std::atomic<int> &Ended;
            ~TEnd() { ++Ended; }
        } end{FEnded};
        FFeedClient.set_read_timeout(30, 0);
        FFeedClient.Get("/events", [this](const char *data, size_t size) {
            for (std::string_view rest(data, size); !rest.empty();) {
                const std::size_t at = rest.find("event: line");
                if (at == std::string_view::npos)
                    break;
                ++FEventLines;
                rest.remove_prefix(at + 1);
            }
            std::lock_guard g(FLock);
            return !FStop;
        });
    }

    unsigned short FPort;
    std::vector<std::string> FForms;
    httplib::Client FFeedClient{"127.0.0.1", FPort};
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<long> FScrapes{0}, FPictures{0}, FFailures{0}, FEventLines{0};
    std::atomic<int> FEnded{0};
    std::thread FScraper, FPage, FFeed;
};

// A folder of the run's own for the log and the placement file, the working folder while the
// run lasts.
class TRunFolder {
public:
    TRunFolder() {
        char pattern[] = "/tmp/e2e_monitor_XXXXXX";
        FPath = mkdtemp(pattern) ? pattern : "";
        char here[PATH_MAX];
        FOld = getcwd(here, sizeof here) ? here : ".";
        if (!FPath.empty() && chdir(FPath.c_str()) == 0)
            Application->SetExeName(FPath + "/monitor");
    }
    ~TRunFolder() {
        Application->SetExeName("");
        if (chdir(FOld.c_str()) != 0)
            return;
        std::error_code ignored;
        if (!FPath.empty())
            std::filesystem::remove_all(FPath, ignored);
    }
    bool Ok() const { return !FPath.empty(); }

private:
    std::string FPath;
    std::string FOld;
};

// Lines of the day file that a datagram from the sender left, one per datagram.
long LinesFrom(const AnsiString &file, unsigned short senderPort) {
    const std::string from = " 127.0.0.1:" + std::to_string(senderPort) + ": ";
    std::ifstream in(file);
    long count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.size() > 8 && line.compare(8, from.size(), from) == 0)
            ++count;
    return count;
}

// The application's loop as Run drives it, until the sender is done and the last datagrams
// are in, or nothing more has come for a while.
void Serve(TMonitor *monitor, const TSender &sender, int count) {
    while (!sender.Done())
        Application->HandleMessage();
    const int tick = MainLoop().AddTimer(10, [] {});
    const auto settle = Clock::now() + std::chrono::milliseconds(kSettleMs);
    while (monitor->Datagrams() < count && Clock::now() < settle)
        Application->HandleMessage();
    MainLoop().RemoveTimer(tick);
}

// Starts the monitor's web server and its watchers, for a watched run.
std::unique_ptr<TWebWatchers> Watch(TMonitor *monitor, std::string &error) {
    auto *web = new TDralWebSvr(monitor);
    web->setActive(true);
    if (!web->getActive()) {
        error = "the web server did not start: " + web->LastError();
        return nullptr;
    }
    std::vector<std::string> forms{monitor->Name()};
    if (TForm *log = monitor->LogWindow())
        forms.push_back(log->Name());
    return std::make_unique<TWebWatchers>(web->BoundPort(), forms);
}

// The run proper, once the monitor listens: the sender (and, for a watched run, the watchers
// and the timer) until the last datagram is in; then the monitor is stopped and freed, and its
// day file counted.
void Measure(TMonitor *&monitor, const TScenario &s, unsigned short port, TResult &result) {
    std::unique_ptr<TWebWatchers> watchers;
    std::optional<TTimerWatch> timer;
    if (s.Web && !(watchers = Watch(monitor, result.Error)))
        return;
    if (s.Web)
        timer.emplace();
    const int before = monitor->Datagrams();
    TX11Backend *display = TX11Backend::Current();
    const std::uint64_t sentBefore = display ? display->PixelsSent() : 0;
    const double cpu = ThreadCpuSeconds();
    TSender sender(port, s.Rate, s.Count);
    Serve(monitor, sender, s.Count);
    const double used = ThreadCpuSeconds() - cpu;
    const int received = monitor->Datagrams() - before;
    if (display && received > 0)
        result.Counters["x_pixels_per_datagram"] =
            double(display->PixelsSent() - sentBefore) / received;
    if (timer)
        result.Counters["timer_wait_ms"] = timer->LongestMs();
    if (watchers) {
        watchers->Stop();
        MainLoop().PumpUntil([&] { return watchers->Stopped(); }, kDrainMs);
        result.Counters["scrapes"] = double(watchers->Scrapes());
        result.Counters["pictures"] = double(watchers->Pictures());
        result.Counters["page_lines"] = double(watchers->EventLines());
        result.Counters["web_failures"] = double(watchers->Failures());
        watchers.reset();
    }
    monitor->Stop(kDrainMs);
    const AnsiString file = monitor->LogFileName();
    delete monitor; // the log saves every line
    monitor = nullptr;
    const long logged = LinesFrom(file, sender.Port());
    result.Seconds = sender.Seconds();
    result.Items = logged;
    result.Counters["sent"] = s.Count;
    result.Counters["received"] = received;
    result.Counters["logged"] = double(logged);
    result.Counters["lost"] = double(s.Count - logged);
    result.Counters["send_rate"] = sender.Seconds() > 0 ? s.Count / sender.Seconds() : 0;
    result.Counters["main_thread_ns_per_datagram"] = received > 0 ? used * 1e9 / received : 0;
}

TResult RunMonitor(const TScenario &s, const std::string &display) {
    TResult result(s.Name);
    if (s.Window && display.empty()) {
        result.Error = "no Xvfb to show the windows on";
        return result;
    }
    TRunFolder folder;
    if (!folder.Ok()) {
        result.Error = "no folder for the run";
        return result;
    }
    if (s.Window)
        Application->UseDisplay("x11", display);
    TMonitor *monitor = nullptr;
    Application->CreateForm(monitor);
    monitor->Show();
    monitor->ArrangeLogWindow();
    unsigned short port = 0;
    {
        TSocket probe; // a port free a moment ago
        port = probe.Port();
    }
    monitor->Listen(TEndpoint{"127.0.0.1", port});
    AnsiString error;
    if (!monitor->WaitListening(kStartMs, error))
        result.Error = error;
    else
        Measure(monitor, s, port, result);
    delete monitor;
    MainLoop().PumpUntil([] { return TDralUdpListener::Running() == 0; }, kDrainMs);
    if (s.Window)
        Application->UseDisplay("headless");
    return result;
}

// A thread that receives and counts, from a socket asking for the listener's receive queue.
TResult RunPlainLoop(const TScenario &s) {
    TResult result("E2E_PlainRecvfrom_100000FlatOut");
    TSocket rx;
    const int bytes = TDralUdpListener::ReceiveQueueBytes;
    ::setsockopt(rx.Handle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    std::atomic<long> received{0};
    std::thread receiver([&] {
        pthread_setname_np(pthread_self(), "plain receiver");
        char buffer[2048];
        while (::recv(rx.Handle(), buffer, sizeof buffer, 0) > 0)
            ++received;
    });
    {
        TSender sender(rx.Port(), s.Rate, s.Count);
        MainLoop().PumpUntil([&] { return sender.Done(); }, 60000);
        MainLoop().PumpUntil([&] { return received.load() >= s.Count; }, kSettleMs);
        result.Seconds = sender.Seconds();
    }
    ::shutdown(rx.Handle(), SHUT_RD);
    receiver.join();
    result.Items = received;
    result.Counters["sent"] = s.Count;
    result.Counters["lost"] = double(s.Count - received);
    return result;
}

// Fewest lost first, then the lowest main-thread time.
void KeepFewestLost(std::optional<TResult> &best, const TResult &round) {
    if (!round.Error.empty() || !best || !best->Error.empty())
        return KeepBest(best, round, "e2e_monitor");
    const auto key = [](const TResult &r) {
        const auto ns = r.Counters.find("main_thread_ns_per_datagram");
        return std::pair(r.Counters.at("lost"), ns == r.Counters.end() ? 0.0 : ns->second);
    };
    if (key(round) < key(*best))
        best = round;
}

// The runs the command line asks for: --flat-out-only the flat-out run and its plain loop;
// --only=NAME the runs whose name holds NAME; every run otherwise.
std::function<bool(const char *)> Wanted(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--flat-out-only") == 0)
            return [](const char *name) { return std::strstr(name, "FlatOut") != nullptr; };
        if (std::strncmp(argv[i], "--only=", 7) == 0) {
            const std::string part = argv[i] + 7;
            return [part](const char *name) { return std::strstr(name, part.c_str()) != nullptr; };
        }
    }
    return [](const char *) { return true; };
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = Rounds(argc, argv, 2);
    const auto wanted = Wanted(argc, argv);
    const char *const plainName = "E2E_PlainRecvfrom_100000FlatOut";
    testsupport::TXvfb xvfb;
    std::string noXvfb;
    if (wanted(kWindow.Name) && !xvfb.Start(noXvfb))
        std::fprintf(stderr, "e2e_monitor: %s\n", noXvfb.c_str());
    const TScenario *const scenarios[] = {&kHeadless, &kWindow, &kWeb, &kFlatOut};
    std::map<std::string, std::optional<TResult>> best;
    for (int round = 0; round < rounds; ++round) {
        for (const TScenario *s : scenarios)
            if (wanted(s->Name))
                KeepFewestLost(best[s->Name], RunMonitor(*s, s->Window ? xvfb.Name() : ""));
        if (wanted(plainName))
            KeepFewestLost(best[plainName], RunPlainLoop(kFlatOut));
    }
    std::vector<TResult> results;
    for (const char *name : {kHeadless.Name, kWindow.Name, kWeb.Name, kFlatOut.Name, plainName})
        if (best[name])
            results.push_back(*best[name]);
    PrintJson("e2e_monitor", results);
    return ExitStatus(results);
}
