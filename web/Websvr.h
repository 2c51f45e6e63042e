// The web server component: a station's metrics for Prometheus, a live page of its forms and
// log lines, form pictures and log lines over HTTP, GET and HEAD only, nothing read from disk.
// It listens on loopback unless told otherwise; another address needs a Token, which every
// request must then bring as "Authorization: Bearer <token>". Requests are served on the
// server's own threads: metrics and lines are read there, pictures are drawn by the main thread
// at most once per frame however many clients ask, and the application's own paths go to
// OnRequest on the main thread.
// Threads: the properties, Active included, from the main thread, where OnRequest and OnError
// are called too; BoundPort, Scrapes and the counts from any thread. Settings changed while
// active take effect at the next start.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Metrics.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class TWebHttpServer;
class TWebPictures;

// An application path's request: method, path (decoded) and query parameters.
struct TWebRequest {
    AnsiString Method;
    AnsiString Path;
    std::map<AnsiString, AnsiString> Params;
};

// What the application answers; 404 unless a handler says otherwise.
struct TWebResponse {
    int Status = 404;
    AnsiString ContentType = "text/plain; charset=utf-8";
    AnsiString Body;
};

class EWebError : public Exception {
    using Exception::Exception;
};

using TWebRequestEvent =
    Closure<void(TObject* Sender, const TWebRequest& Request, TWebResponse& Response)>;
using TWebErrorEvent = Closure<void(TObject* Sender, const AnsiString& Message)>;

class TDralWebSvr : public TComponent {
    NV_CLASS(TDralWebSvr, TComponent)
public:
    static constexpr const char* DefaultIP = "127.0.0.1";
    static constexpr int DefaultMaxClients = 16;
    // How long a request waits for the main thread (a picture, an application path).
    static constexpr int MainThreadTimeoutMs = 2000;

    explicit TDralWebSvr(TComponent* AOwner);
    ~TDralWebSvr() override;
    void Loaded() override;

    // Setting it true starts listening; a failure (a busy port, another address without a
    // Token) leaves it false and is reported to OnError.
    bool getActive() const { return bActive; }
    void setActive(bool value);
    AnsiString getIP() const { return asIP; }
    void setIP(const AnsiString& value);
    unsigned short getPort() const { return usPort; }
    void setPort(unsigned short value);
    AnsiString getToken() const { return asToken; }
    void setToken(const AnsiString& value);
    int getMaxClients() const { return iMaxClients; }
    void setMaxClients(int value);
    const TWebRequestEvent& OnRequest() const { return evRequest; }
    void SetOnRequest(const TWebRequestEvent& value) { evRequest = value; }
    const TWebErrorEvent& OnError() const { return evError; }
    void SetOnError(const TWebErrorEvent& value) { evError = value; }

    // The port listened on; 0 while not listening.
    unsigned short BoundPort() const { return usBoundPort.load(); }
    // "http://IP:PORT/" while listening, else empty.
    AnsiString Url() const;
    // Why the last start failed; empty after a good one.
    AnsiString LastError() const { return asLastError; }
    // Scrapes of /metrics answered so far.
    std::uint64_t Scrapes() const { return uScrapes.load(); }
    // Pictures of forms the main thread drew for requests while active.
    std::uint64_t PicturesDrawn() const;
    // Connections open now, and those refused for want of a place.
    int Connections() const;
    std::uint64_t Refused() const;

    // True for 127.0.0.0/8, ::1 and "localhost".
    static bool IsLoopbackAddress(const AnsiString& ip);
    static void DeclareClass(TClassInfo& info);

private:
    // Requests queued for the main thread reach the component only while it exists.
    struct TMailbox {
        TDralWebSvr* Owner;
    };
    void Start();
    void Stop();
    void Fail(const AnsiString& message);
    // The routes, with the token in use until the next start.
    void Route(const AnsiString& token);
    // On a server thread: the application's answer, from OnRequest on the main thread.
    bool AskApplication(const TWebRequest& request, TWebResponse& response);

    std::unique_ptr<TWebHttpServer> pServer;
    std::unique_ptr<TWebPictures> pPictures;
    std::shared_ptr<TMailbox> pMailbox;
    std::thread tAccept;
    bool bActive = false;
    AnsiString asIP = DefaultIP;
    unsigned short usPort = 0;
    AnsiString asToken;
    int iMaxClients = DefaultMaxClients;
    std::atomic<unsigned short> usBoundPort{0};
    std::atomic<std::uint64_t> uScrapes{0};
    std::vector<TMetric> vMetrics;
    AnsiString asLastError;
    TWebRequestEvent evRequest;
    TWebErrorEvent evError;
};
