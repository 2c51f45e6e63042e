// The web server component in process, on loopback: its published properties, the gate every
// request passes (token, method, path, head size), the client limit and the timeouts, the
// application's paths and the pictures answered on the main thread, and the live feed.
#include "web/Websvr.h"

#include "platform/rtl/FormWriter.h"
#include "platform/rtl/LineTap.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Metrics.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/web/HttpClient.h"
#include "web/Webpictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace webtest;

namespace {

using Clock = std::chrono::steady_clock;

// Owns the server under test, so DestroyComponents frees it; it records error events and which
// thread ran the request handler.
class TWebHost : public TComponent {
public:
    using TComponent::TComponent;
    ~TWebHost() override { DestroyComponents(); }
    std::vector<AnsiString> Errors;
    bool HandlerOnMainThread = false;
    void WebError(TObject*, const AnsiString& message) { Errors.push_back(message); }
    // Answers only /hello, appending the who parameter, so /hello?who=station gives "hello
    // station" and no parameter gives "hello "; any other path leaves the response untouched, and
    // the gate test expects 404 for such a path.
    void WebRequest(TObject*, const TWebRequest& request, TWebResponse& response) {
        HandlerOnMainThread = MainLoop().IsMainThread();
        if (request.Path != "/hello") return;
        response.Status = 200;
        response.Body = "hello " + (request.Params.count("who") ? request.Params.at("who") : "");
    }
};

// Runs the request on another thread while this one, the main thread, serves the loop.
std::string AskPumping(unsigned short port, const std::string& request) {
    // The request runs on its own thread because application paths and pictures are answered on
    // the main thread, which must keep pumping meanwhile; the pump's 15 s limit outlasts the
    // exchange's 10 s, so the exchange's own timeout ends first.
    auto answer = std::async(std::launch::async, [&] { return Exchange(port, request, 10000); });
    MainLoop().PumpUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        15000);
    return answer.get();
}

class WebSvrTest : public ::testing::Test {
protected:
    void Start(const AnsiString& token = "", int maxClients = TDralWebSvr::DefaultMaxClients) {
        // The calling thread is claimed as the main thread before the server exists, every handler
        // and setting is in place before setActive, and Port is read from BoundPort, where zero
        // means nothing listens.
        MainLoop().ClaimMainThread();
        Web = new TDralWebSvr(&Host);
        Web->SetOnError(TWebErrorEvent(&Host, &TWebHost::WebError));
        Web->SetOnRequest(TWebRequestEvent(&Host, &TWebHost::WebRequest));
        Web->setToken(token);
        Web->setMaxClients(maxClients);
        Web->setActive(true);
        ASSERT_TRUE(Web->getActive()) << Web->LastError();
        Port = Web->BoundPort();
        ASSERT_NE(Port, 0);
    }
    // Host owns Web, so Web is not deleted here.
    TWebHost Host{nullptr};
    TDralWebSvr* Web = nullptr;
    unsigned short Port = 0;
};

TEST_F(WebSvrTest, PublishedDefaultsAreLeftOutOfTheFormAndTheRestWritten) {
    TDralWebSvr web(nullptr);
    web.SetName("Web1");
    // Properties at their defaults are left out of the text; once changed they are written as IP,
    // Port, MaxClients, and a MaxClients of zero is refused with EWebError.
    EXPECT_EQ(WriteComponentToText(&web), "object Web1: TDralWebSvr\nend\n");
    web.setIP("::1");
    web.setPort(8080);
    web.setMaxClients(4);
    EXPECT_EQ(WriteComponentToText(&web),
              "object Web1: TDralWebSvr\n  IP = '::1'\n  Port = 8080\n  MaxClients = 4\nend\n");
    EXPECT_THROW(web.setMaxClients(0), EWebError);
}

TEST_F(WebSvrTest, AnotherAddressWithoutATokenIsRefusedWithAnErrorEvent) {
    TWebHost host(nullptr);
    auto* web = new TDralWebSvr(&host);
    web->SetOnError(TWebErrorEvent(&host, &TWebHost::WebError));
    web->setIP("192.0.2.1");
    web->setActive(true);
    EXPECT_FALSE(web->getActive());
    ASSERT_EQ(host.Errors.size(), 1u);
    EXPECT_NE(host.Errors[0].find("without a Token"), AnsiString::npos) << host.Errors[0];
    EXPECT_EQ(web->BoundPort(), 0);
}

// Every request passes the gate; each case is one request on its own connection.
TEST_F(WebSvrTest, TheGateAnswersEveryKindOfRequest) {
    Start("s3cret-token");
    const std::string auth = "Authorization: Bearer s3cret-token\r\n";
    struct Case {
        const char* Name;
        std::string Request;
        int Status;
    };
    // Three oversized heads: a 1 MiB request line expecting 414, one 1 MiB header and 20000 short
    // headers, over 200 KB in all, each expecting 431.
    const std::string longLine = "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n";
    const std::string longHead =
        "GET /metrics HTTP/1.1\r\n" + auth + "X-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n";
    std::string manyHeaders = "GET /metrics HTTP/1.1\r\n" + auth;
    for (int i = 0; i < 20000; ++i) manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    // The scheme name matches in any case but the token only whole; POST, DELETE and OPTIONS give
    // 405 while an unknown method gives 400; percent-encoded dot-dot, NUL, overlong and backslash
    // forms are refused with 400 like their raw bytes.
    const Case cases[] = {
        {"token", Get("/metrics", auth), 200},
        {"token, lower-case scheme", Get("/metrics", "Authorization: bearer s3cret-token\r\n"),
         200},
        {"no token", Get("/metrics"), 401},
        {"wrong token", Get("/metrics", "Authorization: Bearer s3cret-tokex\r\n"), 401},
        {"token's prefix", Get("/metrics", "Authorization: Bearer s3cret\r\n"), 401},
        {"token longer", Get("/metrics", "Authorization: Bearer s3cret-token2\r\n"), 401},
        {"basic scheme", Get("/metrics", "Authorization: Basic s3cret-token\r\n"), 401},
        {"POST", Get("/metrics", auth + "Content-Length: 0\r\n", "POST"), 405},
        {"DELETE", Get("/metrics", auth, "DELETE"), 405},
        {"OPTIONS", Get("/", auth, "OPTIONS"), 405},
        {"unknown method", Get("/metrics", auth, "BREW"), 400},
        {"dot-dot", Get("/../etc/passwd", auth), 400},
        {"dot-dot encoded", Get("/forms/..%2F..%2Fetc%2Fpasswd.png", auth), 400},
        {"NUL", Get("/logs/Event%00.txt", auth), 400},
        {"overlong dot", Get("/%C0%AE%C0%AE/etc/passwd", auth), 400},
        {"bad UTF-8", Get("/logs/%FF", auth), 400},
        {"backslash", Get("/forms/..%5C..%5Cx.png", auth), 400},
        {"no such form", Get("/forms/Nobody.png", auth), 404},
        {"no such log", Get("/logs/Nobody", auth), 404},
        {"bad line count", Get("/logs/Event?lines=ten", auth), 400},
        {"no such path", Get("/nothing/here", auth), 404},
        {"1 MB request line", longLine, 414},
        {"1 MB header", longHead, 431},
        {"20000 headers", manyHeaders, 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string answer = AskPumping(Port, c.Request);
        EXPECT_EQ(Status(answer), c.Status) << answer.substr(0, 200);
    }
    // HEAD gets the status of GET with an empty body, and a 401 names the Bearer scheme and realm
    // in WWW-Authenticate.
    const std::string head = AskPumping(Port, Get("/metrics", auth, "HEAD"));
    EXPECT_EQ(Status(head), 200);
    EXPECT_EQ(Body(head), "");
    EXPECT_EQ(Header(AskPumping(Port, Get("/metrics")), "WWW-Authenticate"),
              "Bearer realm=\"norvanta\"");
}

TEST_F(WebSvrTest, MetricsAreTheRegistrysTextInThePrometheusFormat) {
    Start();
    // The counter goes into the shared registry that /metrics prints with its TYPE line and
    // labels; a plain Exchange without pumping is enough here, and the one request counts as one
    // scrape.
    TMetric mine = Metrics().Counter("norvanta_test_things_total", "Things the test counted.",
                                     {{"kind", "probe"}});
    mine.Inc(42);
    const std::string answer = Exchange(Port, Get("/metrics"));
    EXPECT_EQ(Status(answer), 200);
    EXPECT_EQ(Header(answer, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_NE(Body(answer).find("# TYPE norvanta_test_things_total counter\n"
                                "norvanta_test_things_total{kind=\"probe\"} 42\n"),
              std::string::npos);
    EXPECT_EQ(Web->Scrapes(), 1u);
}

// Connections in the middle of a request hold their places; the next one is refused at once.
// Idle connections give theirs up to a newcomer.
TEST_F(WebSvrTest, BeyondMaxClientsBusyConnectionsRefuseAndIdleOnesMakeRoom) {
    Start("", 2);
    // Each of the two connections sends a head with no blank line, so it is mid-request; the 200
    // ms sleep lets the server take both before the third connects and is refused with 503 in
    // under a second.
    std::vector<std::unique_ptr<TConnection>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_unique<TConnection>(Port));
        ASSERT_TRUE(busy.back()->Send("GET /metrics HTTP/1.1\r\nHost: x\r\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    EXPECT_EQ(Status(Exchange(Port, Get("/metrics"))), 503);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_GE(Web->Refused(), 1u);
    busy.clear();

    std::vector<std::unique_ptr<TConnection>> idle;
    // Twenty connections that send nothing count as idle: the newcomer must still get 200 quickly,
    // and the server ends up holding at most the two it allows.
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<TConnection>(Port));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto again = Clock::now();
    EXPECT_EQ(Status(Exchange(Port, Get("/metrics"))), 200);
    EXPECT_LT(Clock::now() - again, std::chrono::seconds(1));
    EXPECT_LE(Web->Connections(), 2);
}

TEST_F(WebSvrTest, ASlowRequestIsCutAtTheHeadTimeout) {
    Start();
    TConnection slow(Port);
    const auto start = Clock::now();
    std::string answer;
    const std::string request = Get("/metrics");
    // Each byte is followed by a wait of up to a second, so the 61-byte request would take about a
    // minute; the loop stops at the first answer, which must be 408 within 8 s.
    for (std::size_t i = 0; i < request.size() && answer.empty(); ++i) {
        // A refused byte means the answer is on its way or here.
        if (!slow.Send(request.substr(i, 1))) {
            answer = slow.ReadSome(1000);
            break;
        }
        answer = slow.ReadSome(1000);
    }
    EXPECT_EQ(Status(answer), 408) << answer;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
}

TEST_F(WebSvrTest, ApplicationPathsAreAnsweredByOnRequestOnTheMainThread) {
    Start();
    // The handler's answer, built on the main thread, arrives with who taken from the query
    // string.
    const std::string answer = AskPumping(Port, Get("/hello?who=station"));
    EXPECT_EQ(Status(answer), 200);
    EXPECT_EQ(Body(answer), "hello station");
    EXPECT_TRUE(Host.HandlerOnMainThread);
}

// Many clients at once: every one gets the form's picture, and the main thread draws it at
// most once per frame.
TEST_F(WebSvrTest, PicturesAreDrawnOnTheMainThreadAtMostOncePerFrame) {
    Start();
    std::unique_ptr<TForm> form{new TForm(nullptr, 0)};
    form->SetName("Probe");
    form->SetBounds(0, 0, 120, 80);
    form->Show();
    // Within the client limit: each round's requests are all open at once.
    const int clients = 12, rounds = 3;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::future<std::string>> answers;
        // All of a round's requests are started before pumping, so they wait on the same frames.
        for (int i = 0; i < clients; ++i)
            answers.push_back(std::async(std::launch::async, [this] {
                return Exchange(Port, Get("/forms/Probe.png"), 10000);
            }));
        MainLoop().PumpUntil(
            [&] {
                for (auto& a : answers)
                    if (a.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                        return false;
                return true;
            },
            20000);
        for (auto& a : answers) {
            const std::string answer = a.get();
            ASSERT_EQ(Status(answer), 200);
            EXPECT_EQ(Header(answer, "Content-Type"), "image/png");
            // Bytes 1 to 3 of a PNG signature spell PNG.
            EXPECT_EQ(Body(answer).substr(1, 3), "PNG");
        }
    }
    const auto elapsed = Clock::now() - start;
    // One frame per 16 ms of elapsed time, plus one: 500 ms allows 500 / 16 + 1 = 32 drawings.
    const auto frames =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 16 + 1;
    EXPECT_GE(Web->PicturesDrawn(), 1u);
    EXPECT_LE(Web->PicturesDrawn(), std::uint64_t(frames));
    // Fewer drawings than the 36 requests means some requests shared one.
    EXPECT_LT(Web->PicturesDrawn(), std::uint64_t(clients * rounds));
}

// A form that looks the same as at its last drawing is not drawn again: its picture is the one
// there is. Any change, in the client area or of the frame, is drawn, and the picture is the
// form's RenderTo, frame and all.
TEST_F(WebSvrTest, AFormIsDrawnAgainOnlyOnceItsLookChanged) {
    Start();
    std::unique_ptr<TForm> form{new TForm(nullptr, 0)};
    form->SetName("Still");
    form->SetBounds(0, 0, 120, 80);
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    label->SetBounds(4, 4, 100, 14);
    label->SetCaption("HDG 90");
    form->Show();
    // Each call checks the served bytes against EncodePng of the form's own RenderTo, row by row
    // from ScanLine, then pumps three frames so the next request cannot share this drawing.
    const auto picture = [&] {
        const std::string answer = AskPumping(Port, Get("/forms/Still.png"));
        EXPECT_EQ(Status(answer), 200);
        TBitmap look;
        form->RenderTo(look);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < look.Height(); ++y)
            pixels.insert(pixels.end(), look.ScanLine(y), look.ScanLine(y) + look.Width());
        EXPECT_EQ(Body(answer), TWebPictures::EncodePng(look.Width(), look.Height(), pixels));
        // Later than one frame: a request finds no drawing it may share.
        MainLoop().PumpUntil([] { return false; }, 3 * TWebPictures::FrameMs);
        return Body(answer);
    };
    const std::string first = picture();
    // An unchanged form serves the same bytes again without a second drawing.
    EXPECT_EQ(picture(), first);
    EXPECT_EQ(Web->PicturesDrawn(), 1u);
    struct Case {
        const char* Change;
        std::function<void()> Make;
    };
    // Each change, to the label, to the label after a repaint, to the caption or to the bounds,
    // must cost exactly one new drawing.
    const Case cases[] = {
        {"the client area", [&] { label->SetCaption("HDG 180"); }},
        // As a display showing the form paints it.
        {"the client area, painted since",
         [&] {
             label->SetCaption("HDG 270");
             form->UpdatePaint();
         }},
        {"the caption", [&] { form->SetCaption("Moved on"); }},
        {"the size", [&] { form->SetBounds(0, 0, 140, 90); }},
    };
    std::uint64_t drawn = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Change);
        c.Make();
        picture();
        EXPECT_EQ(Web->PicturesDrawn(), ++drawn);
    }
    // After the last change the picture differs from the first, and asking again draws nothing
    // new.
    EXPECT_NE(picture(), first);
    EXPECT_EQ(Web->PicturesDrawn(), drawn);
}

// Pictures asked for forms that do not exist are answered 404 and leave nothing kept.
TEST_F(WebSvrTest, PicturesOfUnknownFormsLeaveNothingBehind) {
    Start();
    // A separate TWebPictures is asked from another thread while the main thread pumps; 50 unknown
    // names must each give false and leave nothing kept, and the server must answer such a form
    // 404.
    TWebPictures pictures;
    for (int i = 0; i < 50; ++i) {
        std::string png;
        auto asked = std::async(std::launch::async, [&] {
            return pictures.Png("Nobody" + std::to_string(i), png, 5000);
        });
        MainLoop().PumpUntil(
            [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            10000);
        EXPECT_FALSE(asked.get());
    }
    EXPECT_EQ(pictures.Kept(), 0u);
    EXPECT_EQ(Status(AskPumping(Port, Get("/forms/Nobody.png"))), 404);
}

// Lines shown after the feed opened reach it as events, their text escaped for JSON and HTML.
TEST_F(WebSvrTest, TheFeedCarriesShownLinesEscaped) {
    Start();
    TConnection feed(Port);
    // after is the last sequence already shown, so only lines shown later reach the feed; the
    // first read takes the stream's head before the line is shown, and up to 20 more half-second
    // reads wait for the line.
    const std::uint64_t after = ShownLines().LastSequence();
    ASSERT_TRUE(feed.Send(Get("/events?after=" + std::to_string(after))));
    std::string got = feed.ReadSome(2000);
    ShownLines().Shown("Station", "<b>\"hot\"</b> & \x01");
    for (int i = 0; i < 20 && got.find("hot") == std::string::npos; ++i) got += feed.ReadSome(500);
    EXPECT_EQ(Header(got, "Content-Type"), "text/event-stream");
    // The line arrives as one line event whose JSON escapes <, >, &, quotes and control bytes,
    // ending in a blank line.
    EXPECT_NE(got.find("event: line\ndata: {\"title\":\"Station\",\"text\":"
                       "\"\\u003cb\\u003e\\\"hot\\\"\\u003c/b\\u003e \\u0026 \\u0001\"}\n\n"),
              std::string::npos)
        << got;
    // The log path gives the text back unescaped, so the shown bytes themselves were kept.
    const std::string lines = Exchange(Port, Get("/logs/Station?lines=1"));
    EXPECT_EQ(Status(lines), 200);
    EXPECT_NE(Body(lines).find("<b>\"hot\"</b>"), std::string::npos);
}

} // namespace
