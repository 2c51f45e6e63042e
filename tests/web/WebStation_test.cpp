// The monitor serving its page and metrics to real clients, each started here on loopback and
// stopped by its process id: a Prometheus server scraping it every second, a headless
// Chromium running the page, and hostile clients, while datagrams keep coming. Each test is
// skipped, saying so, when its program is not installed.
#include "tests/apps/MonitorProcess.h"
#include "tests/web/DevToolsPipe.h"
#include "tests/web/HttpClient.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <signal.h>
#include <thread>

using namespace monitortest;
using namespace webtest;

namespace {

using Clock = std::chrono::steady_clock;

const char kPrometheus[] = "/usr/bin/prometheus";
const char kPromtool[] = "/usr/bin/promtool";
const char kChromium[] = "/usr/bin/chromium";
const int kStartMs = 15000;

bool Installed(const char* program) {
    return ::access(program, X_OK) == 0;
}

// The monitor listening for datagrams on one free port and serving HTTP on another.
struct TStation {
    explicit TStation(const TTempFolder& folder, const std::string& token = "")
        : Http(FreePort()), Udp(FreePort()) {
        std::vector<std::string> args{"--listen", "127.0.0.1:" + std::to_string(Udp), "--http",
                                      "127.0.0.1:" + std::to_string(Http)};
        if (!token.empty()) args.insert(args.end(), {"--http-token", token});
        Process = std::make_unique<TMonitorProcess>(args, folder.Path());
        Started =
            Process->WaitForLine("Page at http://127.0.0.1:" + std::to_string(Http), kStartMs);
    }
    // Stops it as a user does and returns its summary.
    std::string Stop() {
        Process->Signal(SIGTERM);
        EXPECT_TRUE(Process->WaitExit(20000));
        return Process->Out();
    }
    unsigned short Http, Udp;
    std::unique_ptr<TMonitorProcess> Process;
    bool Started = false;
};

// "<n> <word>" from the summary line that starts with `line`.
long SummaryNumber(const std::string& summary, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(summary, m, std::regex(pattern)) ? std::stol(m[1]) : -1;
}

// The number in a Prometheus instant query's one result; -1 when there is none.
double Query(unsigned short prometheus, const std::string& expression) {
    std::string encoded;
    for (char c : expression) {
        if (c == '[')
            encoded += "%5B";
        else if (c == ']')
            encoded += "%5D";
        else if (c == '{')
            encoded += "%7B";
        else if (c == '}')
            encoded += "%7D";
        else if (c == '"')
            encoded += "%22";
        else
            encoded += c;
    }
    const std::string body = Body(Exchange(prometheus, Get("/api/v1/query?query=" + encoded)));
    std::smatch m;
    if (!std::regex_search(body, m, std::regex(R"re("value":\[[0-9.]+,"([-0-9.e+]+)"\])re")))
        return -1;
    return std::stod(m[1]);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

TEST(WebStationTest, PrometheusScrapesTheNumbersTheSummaryPrints) {
    if (!Installed(kPrometheus))
        GTEST_SKIP() << kPrometheus << " is not installed (apt prometheus)";
    TTempFolder folder("web-prometheus");
    TStation station(folder);
    ASSERT_TRUE(station.Started) << station.Process->Err();
    const unsigned short api = FreePort();
    std::ofstream(folder.File("prometheus.yml"))
        << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
           "scrape_configs:\n  - job_name: station\n    static_configs:\n"
           "      - targets: ['127.0.0.1:"
        << station.Http << "']\n";
    TMonitorProcess prometheus(kPrometheus,
                               {"--config.file=" + folder.File("prometheus.yml"),
                                "--storage.tsdb.path=" + folder.File("data"),
                                "--web.listen-address=127.0.0.1:" + std::to_string(api)},
                               folder.Path(), {});
    ASSERT_TRUE(
        WaitFor([&] { return Status(Exchange(api, Get("/-/ready"), 1000)) == 200; }, kStartMs));

    TUdpSocket sender;
    const int sent = 300;
    for (int i = 0; i < sent; ++i) {
        sender.SendTo(station.Udp, "HDG " + std::to_string(i % 360) + " 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WaitFor([&] { return Query(api, "norvanta_udp_datagrams_received_total") == sent; },
                        20000));
    // promtool finds nothing to say about a scrape.
    const std::string scrape = Body(Exchange(station.Http, Get("/metrics")));
    std::ofstream(folder.File("scrape.txt")) << scrape;
    FILE* check =
        ::popen((std::string(kPromtool) + " check metrics < " + folder.File("scrape.txt") + " 2>&1")
                    .c_str(),
                "r");
    ASSERT_NE(check, nullptr);
    char said[4096] = {};
    const std::size_t length = std::fread(said, 1, sizeof said - 1, check);
    EXPECT_EQ(::pclose(check), 0) << said;
    EXPECT_EQ(length, 0u) << said;

    const std::string summary = station.Stop();
    const long datagrams = SummaryNumber(summary, R"(Monitor: (\d+) datagrams? received)");
    const long saved = SummaryNumber(summary, R"(\((\d+) lines? saved)");
    EXPECT_EQ(datagrams, sent) << summary;
    // The stopping monitor kept its final numbers up for one more scrape.
    EXPECT_EQ(Query(api, "last_over_time(norvanta_udp_datagrams_received_total[1m])"), datagrams);
    EXPECT_EQ(Query(api, "last_over_time(norvanta_log_lines_saved_total{title=\"Monitor\"}[1m])"),
              saved)
        << summary;
    prometheus.Signal(SIGTERM);
    EXPECT_TRUE(prometheus.WaitExit(20000));
}

// Pixels of the compass's arrow colour (yellow) in a PNG file.
int YellowPixels(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return -1;
    int yellow = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        yellow += pixels[i] > 230 && pixels[i + 1] > 230 && pixels[i + 2] < 40;
    return yellow;
}

// TMonitorProcess links the program it starts into the test's folder under the program's name,
// so the profile's folder takes another.
std::vector<std::string> ChromiumArgs(const TTempFolder& folder) {
    return {"--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-first-run",
            "--hide-scrollbars",
            "--user-data-dir=" + folder.File("profile")};
}

TEST(WebStationTest, ChromiumRunsThePageItsFeedAndShowsTheCompass) {
    if (!Installed(kChromium)) GTEST_SKIP() << kChromium << " is not installed (apt chromium)";
    TTempFolder folder("web-chromium");
    TStation station(folder);
    ASSERT_TRUE(station.Started) << station.Process->Err();
    TUdpSocket sender;
    sender.SendTo(station.Udp, "HDG 90 900");
    const std::string url = "http://127.0.0.1:" + std::to_string(station.Http) + "/";

    TDevToolsPipe browser(kChromium, ChromiumArgs(folder), folder.File("chromium.log"));
    const std::string target = JsonString(
        browser.Call("Target.createTarget", "{\"url\":" + JsonQuoted(url) + "}", 30000),
        "targetId");
    ASSERT_FALSE(target.empty()) << ReadFile(folder.File("chromium.log"));
    const std::string session = JsonString(
        browser.Call("Target.attachToTarget",
                     "{\"targetId\":" + JsonQuoted(target) + ",\"flatten\":true}", 10000),
        "sessionId");
    ASSERT_FALSE(session.empty()) << ReadFile(folder.File("chromium.log"));
    // The page is open once its feed is.
    ASSERT_TRUE(WaitFor(
        [&] {
            return Body(Exchange(station.Http, Get("/metrics")))
                       .find("norvanta_web_feeds_open 1") != std::string::npos;
        },
        20000));
    const std::string line = "sent after the page opened <" + std::to_string(::getpid()) + ">";
    sender.SendTo(station.Udp, line);
    // The page's script shows the line once the feed brings it, which may be well after the
    // page has loaded: its document is looked at until then.
    const std::string shown =
        "sent after the page opened &lt;" + std::to_string(::getpid()) + "&gt;";
    std::string dom;
    EXPECT_TRUE(WaitFor(
        [&] {
            dom = JsonString(browser.Call("Runtime.evaluate",
                                          R"({"expression":"document.documentElement.outerHTML",)"
                                          R"("returnByValue":true})",
                                          5000, session),
                             "value");
            return dom.find(shown) != std::string::npos;
        },
        15000))
        << dom;
    ASSERT_TRUE(browser.Close(20000));

    // The screenshot is taken when the timeout stops loading: on a loaded machine the form's
    // picture may not have arrived by then, so a longer wait is tried before giving up.
    int yellow = -1;
    for (const int timeoutMs : {3000, 8000, 20000}) {
        std::vector<std::string> shot = ChromiumArgs(folder);
        shot.insert(shot.end(), {"--timeout=" + std::to_string(timeoutMs),
                                 "--window-size=1280,1000",
                                 "--screenshot=" + folder.File("page.png"), url});
        TMonitorProcess camera(kChromium, shot, folder.Path(), {});
        ASSERT_TRUE(camera.WaitExit(timeoutMs + 30000));
        yellow = YellowPixels(folder.File("page.png"));
        if (yellow > 500) break;
    }
    EXPECT_GT(yellow, 500);
    station.Stop();
}

// Idle connections by the hundred, a client sending a byte a second, huge request lines and
// headers, bad methods and paths, wrong and guessed tokens: the station keeps delivering
// datagrams and answers a good client within a second.
TEST(WebStationTest, HostileClientsNeitherStopTheStationNorKeepAGoodClientWaiting) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    const int idleCount = files.rlim_cur >= 2048 ? 1000 : int(files.rlim_cur) / 2;

    TTempFolder folder("web-hostile");
    const std::string token = "k7-Q2vX9-pL4";
    TStation station(folder, token);
    ASSERT_TRUE(station.Started) << station.Process->Err();
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    std::atomic<bool> stop{false};

    std::vector<std::unique_ptr<TConnection>> idle;
    for (int i = 0; i < idleCount; ++i) idle.push_back(std::make_unique<TConnection>(station.Http));
    std::thread slow([&] {
        TConnection c(station.Http);
        const std::string request = Get("/metrics", auth);
        for (std::size_t i = 0; i < request.size() && !stop; ++i) {
            c.Send(request.substr(i, 1));
            for (int t = 0; t < 10 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::thread rude([&] {
        const std::string big(1 << 20, 'x');
        const std::vector<std::string> requests{"GET /" + big + " HTTP/1.1\r\n\r\n",
                                                "GET / HTTP/1.1\r\n" + auth + "X-Big: " + big +
                                                    "\r\n\r\n",
                                                Get("/", auth, "PUT"),
                                                Get("/", auth, "TRACE"),
                                                Get("/", auth, "XYZZY"),
                                                Get("/../../etc/passwd", auth),
                                                Get("/forms/%00.png", auth),
                                                Get("/%C0%AE%C0%AE%C0%AF", auth),
                                                Get("/metrics", "Authorization: Bearer wrong\r\n")};
        while (!stop) {
            for (const std::string& r : requests) Exchange(station.Http, r, 2000);
            // A token guessed a byte at a time gets nowhere.
            for (char c = 'a'; c <= 'z' && !stop; ++c)
                Exchange(station.Http,
                         Get("/metrics", "Authorization: Bearer k7-" + std::string(1, c) + "\r\n"),
                         2000);
        }
    });

    TUdpSocket sender;
    const int sent = 2000;
    std::vector<double> answers;
    for (int i = 0; i < sent; ++i) {
        sender.SendTo(station.Udp, "load " + std::to_string(i));
        if (i % 400 == 0) {
            const auto start = Clock::now();
            const std::string answer = Exchange(station.Http, Get("/metrics", auth), 5000);
            answers.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            EXPECT_EQ(Status(answer), 200);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1000));
    }
    stop = true;
    slow.join();
    rude.join();
    idle.clear();
    for (double seconds : answers) EXPECT_LT(seconds, 1.0);
    const std::string summary = station.Stop();
    EXPECT_EQ(SummaryNumber(summary, R"(Monitor: (\d+) datagrams? received)"), sent) << summary;
}

} // namespace
