// The web server component: its published settings, the start and stop of the accept thread,
// and the routes: metrics, the live page and its feed, form pictures, log lines, and the
// application's own paths.
#include "web/Websvr.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/LineTap.h"
#include "platform/rtl/SysUtils.h"
#include "web/Webhttp.h"
#include "web/Webpictures.h"

#include <arpa/inet.h>

// Registers the component class so form files can name it, declares its published properties, and
// runs the listener's life. Start refuses a non-loopback address without a Token, binds, then
// builds the pictures and routes, subscribes to shown lines and only then starts the accept
// thread. Stop undoes these in reverse. While loading or designing, setActive only records the
// flag, and Loaded replays it.
NV_IMPLEMENT_CLASS_PROPS(TDralWebSvr, TComponent)

namespace {

// Form files name the class, so the form reader finds it while the package is loaded.
struct TModuleStart {
    TModuleStart() { RegisterClass(TDralWebSvr::StaticClass()); }
    ~TModuleStart() { UnRegisterClass(TDralWebSvr::StaticClass()); }
} gModuleStart;

} // namespace

void TDralWebSvr::DeclareClass(TClassInfo& info) {
    TClassBuilder<TDralWebSvr> b(info);
    b.Bool("Active", &TDralWebSvr::getActive, &TDralWebSvr::setActive, 0);
    b.Text("IP", &TDralWebSvr::getIP, &TDralWebSvr::setIP, AnsiString(DefaultIP));
    b.WordProp("Port", &TDralWebSvr::getPort, &TDralWebSvr::setPort, 0);
    b.Text("Token", &TDralWebSvr::getToken, &TDralWebSvr::setToken);
    b.Integer("MaxClients", &TDralWebSvr::getMaxClients, &TDralWebSvr::setMaxClients,
              DefaultMaxClients);
    b.Event("OnRequest", &TDralWebSvr::OnRequest, &TDralWebSvr::SetOnRequest);
    b.Event("OnError", &TDralWebSvr::OnError, &TDralWebSvr::SetOnError);
}

TDralWebSvr::TDralWebSvr(TComponent* AOwner)
    : TComponent(AOwner), pMailbox(std::make_shared<TMailbox>(TMailbox{this})) {}

TDralWebSvr::~TDralWebSvr() {
    // Queued main-thread jobs check Owner, so clearing it first makes any that run later return
    // without touching this destroyed object.
    pMailbox->Owner = nullptr;
    Stop();
}

void TDralWebSvr::Loaded() {
    TComponent::Loaded();
    if (bActive) {
        // Cleared so that setActive(true) does not see an equal value and return without starting.
        bActive = false;
        setActive(true);
    }
}

bool TDralWebSvr::IsLoopbackAddress(const AnsiString& ip) {
    if (ip == "localhost" || ip == "::1") return true;
    in_addr a{};
    return ::inet_pton(AF_INET, ip.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

void TDralWebSvr::setActive(bool value) {
    if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDesigning)) {
        bActive = value;
        return;
    }
    if (value == bActive) return;
    if (value)
        Start();
    else
        Stop();
}

void TDralWebSvr::Fail(const AnsiString& message) {
    asLastError = message;
    if (evError) evError(this, message);
}

void TDralWebSvr::Start() {
    const AnsiString ip = asIP == "localhost" ? AnsiString("127.0.0.1") : asIP;
    if (!IsLoopbackAddress(ip) && asToken.empty())
        return Fail("Refusing to listen on " + asIP +
                    " without a Token: only loopback addresses are served without one");
    TWebLimits limits;
    limits.MaxClients = iMaxClients;
    pServer = std::make_unique<TWebHttpServer>(limits);
    AnsiString error;
    const unsigned short port = pServer->Bind(ip, usPort, error);
    // A port of 0 means the bind failed. Dropping the server lets a later Stop see nothing to
    // stop.
    if (port == 0) {
        pServer.reset();
        return Fail("Web server: " + error);
    }
    // Route captures references to the server and pictures, so both must exist before the accept
    // thread can deliver a request.
    pPictures = std::make_unique<TWebPictures>();
    Route(asToken);
    ShownLines().Subscribe();
    TWebHttpServer* server = pServer.get();
    tAccept = std::thread([server] { server->Serve(); });
    usBoundPort = port;
    asLastError.clear();
    bActive = true;
}

void TDralWebSvr::Stop() {
    // Never started, or its start failed: only the flag needs clearing.
    if (!pServer) {
        bActive = false;
        return;
    }
    // Requests waiting for the main thread return first: this thread is the main thread.
    pPictures->Stop();
    pServer->Shutdown();
    // Shutdown makes Serve return, so the join does not block forever.
    tAccept.join();
    ShownLines().Unsubscribe();
    // The server, whose handlers refer to the pictures, goes first.
    pServer.reset();
    pPictures.reset();
    vMetrics.clear();
    usBoundPort = 0;
    bActive = false;
}

AnsiString TDralWebSvr::Url() const {
    if (!usBoundPort) return AnsiString();
    const bool v6 = asIP.find(':') != AnsiString::npos;
    return "http://" + (v6 ? "[" + asIP + "]" : asIP) + ":" + std::to_string(usBoundPort) + "/";
}

std::uint64_t TDralWebSvr::PicturesDrawn() const {
    return pPictures ? pPictures->Draws() : 0;
}
int TDralWebSvr::Connections() const {
    return pServer ? pServer->Connections() : 0;
}
std::uint64_t TDralWebSvr::Refused() const {
    return pServer ? pServer->Refused() : 0;
}

void TDralWebSvr::setIP(const AnsiString& value) {
    asIP = value;
}
void TDralWebSvr::setPort(unsigned short value) {
    usPort = value;
}
void TDralWebSvr::setToken(const AnsiString& value) {
    asToken = value;
}

void TDralWebSvr::setMaxClients(int value) {
    // Zero and negatives throw and leave the old value in place.
    if (value < 1) throw EWebError(Format("MaxClients %d is not a number of clients", value));
    iMaxClients = value;
}
