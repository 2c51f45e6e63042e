// The web server's routes, run on its own threads: the gate every request passes (token,
// method, path), then metrics, the page and its feed, pictures, log lines, and the
// application's paths.
#include "platform/rtl/LineTap.h"
#include "platform/rtl/Metrics.h"
#include "platform/rtl/SysUtils.h"
#include "web/Webhttp.h"
#include "web/Webpage.h"
#include "web/Websvr.h"

#include <algorithm>
#include <thread>

namespace {

using Handled = httplib::Server::HandlerResponse;

const char kMetricsType[] = "text/plain; version=0.0.4; charset=utf-8";
const char kTextType[] = "text/plain; charset=utf-8";
// Lines a page starts with per log; the most /logs gives is what the tap keeps.
const std::size_t kPageLines = 50;
// A feed waits this long for a line before it looks whether the server stops; after this
// many empty waits it sends a comment, which keeps proxies from closing it.
const int kFeedWaitMs = 250;
const int kFeedKeepAliveWaits = 60;
const std::size_t kFeedBatch = 256;
// Once it has sent every line there was, a feed rests this long before it waits for more:
// lines go out a few times a second in batches rather than one by one, each of which would
// have the log wake the feed's thread.
const int kFeedRestMs = 50;

void Plain(httplib::Response& res, int status, const AnsiString& text) {
    res.status = status;
    res.set_content(text + "\n", kTextType);
}

void NoStore(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
}

// Token first, so that nothing about the server shows without it; then the method and the
// path. Only GET and HEAD pass.
Handled Gate(const AnsiString& token, const httplib::Request& req, httplib::Response& res) {
    NoStore(res);
    if (!token.empty()) {
        const AnsiString given = req.get_header_value("Authorization");
        const AnsiString scheme = "Bearer ";
        const bool bearer = given.size() >= scheme.size() &&
                            strncasecmp(given.c_str(), scheme.c_str(), scheme.size()) == 0;
        if (!SameToken(bearer ? given.substr(scheme.size()) : AnsiString(), token)) {
            res.set_header("WWW-Authenticate", "Bearer realm=\"norvanta\"");
            Plain(res, 401, "a valid bearer token is needed");
            return Handled::Handled;
        }
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        Plain(res, 405, "only GET and HEAD are served");
        return Handled::Handled;
    }
    if (!SafePath(req.path)) {
        Plain(res, 400, "bad path");
        return Handled::Handled;
    }
    return Handled::Unhandled;
}

void Page(TWebPictures& pictures, httplib::Response& res) {
    std::vector<TWebForm> forms;
    if (!pictures.Forms(forms, TDralWebSvr::MainThreadTimeoutMs))
        return Plain(res, 503, "the station's main thread did not answer");
    TLineTap& tap = ShownLines();
    const std::uint64_t after = tap.LastSequence();
    std::vector<TWebLog> logs;
    for (const AnsiString& title : tap.Titles())
        logs.push_back({title, tap.Newest(title, kPageLines)});
    const AnsiString nonce = WebNonce();
    res.set_header("Content-Security-Policy", WebPagePolicy(nonce));
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(WebPage(forms, logs, after, nonce), "text/html; charset=utf-8");
}

std::uint64_t NumberParam(const httplib::Request& req, const char* name, std::uint64_t def,
                          bool& good) {
    good = true;
    if (!req.has_param(name)) return def;
    const AnsiString text = req.get_param_value(name);
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
        good = false;
        return def;
    }
    return std::stoull(text);
}

// Server-Sent Events: each shown line as an event "line" with its title and text in JSON.
void Feed(const TWebHttpServer& server, const httplib::Request& req, httplib::Response& res) {
    bool good;
    std::uint64_t after = NumberParam(req, "after", ShownLines().LastSequence(), good);
    if (!good) return Plain(res, 400, "after: not a line number");
    res.set_header("X-Accel-Buffering", "no");
    // Counted open from the first call of the provider until the response is done with it.
    std::shared_ptr<TWebStats> stats = server.Stats();
    ++stats->Feeds;
    res.set_chunked_content_provider(
        "text/event-stream",
        [&server, after, waits = 0](size_t, httplib::DataSink& sink) mutable {
            if (server.Stopping()) return false;
            const auto lines =
                ShownLines().After(after, kFeedBatch, std::chrono::milliseconds(kFeedWaitMs));
            AnsiString events;
            for (const TTappedLine& line : lines) {
                events += "event: line\ndata: {\"title\":" + JsonString(line.Title) +
                          ",\"text\":" + JsonString(line.Text) + "}\n\n";
                after = line.Sequence;
            }
            if (lines.empty() && ++waits >= kFeedKeepAliveWaits) events = ": idle\n\n";
            if (!events.empty()) waits = 0;
            if (!events.empty() && !sink.write(events.data(), events.size())) return false;
            // Shorter than a wait: a stop finds the feed no later for it.
            if (!lines.empty() && lines.size() < kFeedBatch)
                std::this_thread::sleep_for(std::chrono::milliseconds(kFeedRestMs));
            return true;
        },
        [stats](bool) { --stats->Feeds; });
}

void Picture(TWebPictures& pictures, const httplib::Request& req, httplib::Response& res) {
    std::string png;
    if (!pictures.Png(req.matches[1], png, TDralWebSvr::MainThreadTimeoutMs))
        return Plain(res, 404, "no visible form of that name");
    res.set_content(png, "image/png");
}

void Lines(const httplib::Request& req, httplib::Response& res) {
    bool good;
    const std::uint64_t count = NumberParam(req, "lines", kPageLines, good);
    if (!good) return Plain(res, 400, "lines: not a number of lines");
    const AnsiString title = req.matches[1];
    const auto titles = ShownLines().Titles();
    if (std::find(titles.begin(), titles.end(), title) == titles.end())
        return Plain(res, 404, "no log of that title");
    AnsiString text;
    for (const AnsiString& line : ShownLines().Newest(
             title, std::size_t(std::min<std::uint64_t>(count, TLineTap::TitleLines))))
        text += line + "\n";
    res.set_content(text, kTextType);
}

} // namespace

void TDralWebSvr::Route(const AnsiString& token) {
    TWebHttpServer& server = *pServer;
    TWebPictures& pictures = *pPictures;
    server.set_pre_routing_handler([token](const httplib::Request& req, httplib::Response& res) {
        return Gate(token, req, res);
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        NoStore(res);
        if (res.body.empty()) Plain(res, res.status, "error " + std::to_string(res.status));
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                    std::exception_ptr) { Plain(res, 500, "the request failed"); });
    std::shared_ptr<TWebStats> stats = server.Stats();
    vMetrics.clear();
    vMetrics.push_back(
        Metrics().CounterFunc("norvanta_web_refused_connections_total",
                              "Connections answered 503 because every place was taken.", {},
                              [stats] { return double(stats->Refused.load()); }));
    vMetrics.push_back(Metrics().GaugeFunc("norvanta_web_feeds_open",
                                           "Live pages receiving log lines now.", {},
                                           [stats] { return double(stats->Feeds.load()); }));
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(Metrics().Render(), kMetricsType);
        ++uScrapes;
    });
    server.Get(
        "/", [&pictures](const httplib::Request&, httplib::Response& res) { Page(pictures, res); });
    server.Get("/events", [&server](const httplib::Request& req, httplib::Response& res) {
        Feed(server, req, res);
    });
    server.Get(R"(/forms/([^/]+)\.png)",
               [&pictures](const httplib::Request& req, httplib::Response& res) {
                   Picture(pictures, req, res);
               });
    server.Get(R"(/logs/([^/]+))", Lines);
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        TWebRequest request{req.method, req.path, {}};
        for (const auto& [name, value] : req.params) request.Params.emplace(name, value);
        TWebResponse response;
        if (!AskApplication(request, response))
            return Plain(res, 503, "the station's main thread did not answer");
        res.status = response.Status;
        res.set_content(response.Body, response.ContentType.c_str());
    });
}

bool TDralWebSvr::AskApplication(const TWebRequest& request, TWebResponse& response) {
    auto answer = std::make_shared<TWebResponse>();
    auto asked = std::make_shared<TWebRequest>(request);
    std::shared_ptr<TMailbox> mailbox = pMailbox;
    const bool ran = pPictures->OnMainThread(
        [mailbox, asked, answer] {
            TDralWebSvr* owner = mailbox->Owner;
            if (!owner || !owner->evRequest) return;
            try {
                owner->evRequest(owner, *asked, *answer);
            } catch (...) {
                *answer = TWebResponse{500, "text/plain; charset=utf-8", "the handler failed\n"};
            }
        },
        MainThreadTimeoutMs);
    if (ran) response = *answer;
    return ran;
}
