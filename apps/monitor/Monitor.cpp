// The monitor's main form: where the road of one datagram ends up logged, shown and relayed.
#include "apps/monitor/Monitor.h"

#include "apps/monitor/Relay.h"
#include "about/About.h"
#include "displays/Compass.h"
#include "displays/Led.h"
#include "logging/Drallog.h"
#include "logging/Log.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Backend.h"
#include "rowview/Dralview.h"
#include "syslog/Syslog.h"
#include "udp/Draludplistener.h"
#include "udp/Draludpsvr.h"
#include "valwin/Valwin.h"

#include <algorithm>
#include <chrono>
#include <mutex>

NV_IMPLEMENT_CLASS_PROPS(TMonitor, TForm)

namespace {

// Cell colours of a peer's row by what it sent last.
struct TStatusLook {
    const char* Text;
    TColor Fg;
    TColor Bg;
};
const TStatusLook kLooks[] = {
    /* hkNotHeading */ {"text", clBlack, TColor(0x00FFE4D2)},
    /* hkHeading */ {"heading", clBlack, TColor(0x00C8F0C8)},
    /* hkBadHeading */ {"bad heading", TColor(0x00000080), TColor(0x00CDCDFF)},
};
const char* const kOtherPeers = "(other peers)";

// A display frame in whole milliseconds, rounded up.
constexpr long long kFrameMs =
    std::chrono::ceil<std::chrono::milliseconds>(TPaintPacer::Frame).count();

// How often a collector not yet reached is asked why.
constexpr Cardinal kSyslogCheckMs = 250;

bool IsErrorEvent(int code) {
    switch (code) {
    case udpNoMemory:
    case udpStartupError:
    case udpSocketError:
    case udpBindError:
    case udpSendError:
    case udpOffline:
    case udpReceiveError:
    case udpSelectError:
    case udpNotActive:
    case udpSockOptError:
    case udpNoBindings:
    case udpJoinError:
    case udpUnresolved:
        return true;
    default:
        return false;
    }
}

// The codes from udpNoMemory to udpBindError are the steps of starting a binding.
bool IsStartFailure(int code) { return code >= udpNoMemory && code <= udpBindError; }

// The form file names these classes; the form reader creates them by name.
void RegisterFormClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClasses({TDralLog::StaticClass(), TDralUdpSvr::StaticClass(),
                         TCompass::StaticClass(), TLed::StaticClass(), TDralView::StaticClass(),
                         TValWin::StaticClass(), TButton::StaticClass(), TLabel::StaticClass(),
                         TPanel::StaticClass(), TTimer::StaticClass()});
    });
}

} // namespace

bool TMonitor::Pump(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        MainLoop().PumpUntil(done, 10);
        Application->ProcessMessages();
    }
    return true;
}

void TMonitor::DeclareClass(TClassInfo& info) {
    TClassBuilder<TMonitor> b(info);
    b.Method("UdpRead", &TMonitor::UdpRead);
    b.Method("UdpEvent", &TMonitor::UdpEvent);
    b.Method("LogEvent", &TMonitor::LogEvent);
    b.Method("FlashTimer", &TMonitor::FlashTimer);
    b.Method("btAboutClick", &TMonitor::btAboutClick);
    b.Method("btLogClick", &TMonitor::btLogClick);
    b.Method("SyslogLink", &TMonitor::SyslogLink);
}

TMonitor::TMonitor(TComponent* AOwner) : TForm(AOwner) {
    RegisterFormClasses();
    InitForm(TMonitor::StaticClass());
    if (ValWin1) ValWin1->Attach();
    // The gauge draws its picture when its reading changes; the title, units and colours the
    // form file gave it come after the reading, so they show only once it is drawn again.
    if (Compass1) Compass1->UpdateImage(true);
    // The log window's own width cuts a line of address and text short. Its size, made to fit
    // a small screen, comes back with its place at the next start: the window showed before
    // this form was read, so the size kept is given back here.
    if (TForm* log = LogWindow()) {
        auto* keeper = dynamic_cast<TValWin*>(log->FindComponent("ValWin1"));
        TIniFile ini(ChangeFileExt(Application->ExeName(), ".ini"));
        if (keeper) keeper->SetRestoreSize(true);
        if (keeper && ini.ValueExists(log->Name(), "Width"))
            keeper->RestorePlacement(&ini);
        else
            log->SetWidth(LogWindowWidth);
    }
    ShowStatus();
    iPassHook = MainLoop().IdleHook([this] { ShowLatest(); });
}

// The components outlive this part of the destructor: nothing they report may reach
// handlers of a form whose own members are gone.
TMonitor::~TMonitor() {
    iPassHook.Reset();
    if (UdpSvr1) {
        UdpSvr1->SetOnUDPRead(nullptr);
        UdpSvr1->SetOnUDPEvent(nullptr);
    }
    if (DralLog1) DralLog1->SetOnEvent(nullptr);
    if (timFlash) timFlash->SetOnTimer(nullptr);
    if (pSyslog) pSyslog->SetOnLink(nullptr);
    if (timSyslog) timSyslog->SetOnTimer(nullptr);
}

// The form is loaded before its components: their own Loaded (the log making its window, the
// server reporting that it exists) already finds them here.
void TMonitor::Loaded() {
    FindComponents();
    TForm::Loaded();
}

void TMonitor::FindComponents() {
    DralLog1 = dynamic_cast<TDralLog*>(FindComponent("DralLog1"));
    UdpSvr1 = dynamic_cast<TDralUdpSvr*>(FindComponent("UdpSvr1"));
    Compass1 = dynamic_cast<TCompass*>(FindComponent("Compass1"));
    ledReceive = dynamic_cast<TLed*>(FindComponent("ledReceive"));
    ledLink = dynamic_cast<TLed*>(FindComponent("ledLink"));
    ledError = dynamic_cast<TLed*>(FindComponent("ledError"));
    dvPeers = dynamic_cast<TDralView*>(FindComponent("dvPeers"));
    ValWin1 = dynamic_cast<TValWin*>(FindComponent("ValWin1"));
    lbStatus = dynamic_cast<TLabel*>(FindComponent("lbStatus"));
    timFlash = dynamic_cast<TTimer*>(FindComponent("timFlash"));
    if (ledLink) iLinkColour = ledLink->Colour();
}

void TMonitor::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    if (operation != opRemove) return;
    auto forget = [component](auto*& field) {
        if (static_cast<TComponent*>(field) == component) field = nullptr;
    };
    forget(DralLog1);
    forget(UdpSvr1);
    forget(Compass1);
    forget(ledReceive);
    forget(ledLink);
    forget(ledError);
    forget(ValWin1);
    forget(lbStatus);
    forget(timFlash);
    forget(pSyslog);
    forget(timSyslog);
    if (static_cast<TComponent*>(dvPeers) == component) {
        dvPeers = nullptr;
        vPeersDue.clear();
        mPeers.clear();
    }
}

void TMonitor::LogLine(const AnsiString& text) {
    if (!DralLog1) return;
    ++iLinesLogged;
    DralLog1->Log(text);
}

void TMonitor::UdpRead(TObject*, TStream* AData, TDralSocketHandle* ABinding) {
    AnsiString payload(std::size_t(AData->Size()), '\0');
    AData->SetPosition(0);
    if (!payload.empty()) AData->ReadBuffer(payload.data(), int(payload.size()));
    const AnsiString peer =
        ABinding ? HostPort(ABinding->PeerIP(), ABinding->PeerPort()) : AnsiString("?");
    ++iDatagrams;

    THeading heading;
    const THeadingKind kind = ParseHeading(payload, heading);
    if (kind == hkHeading) {
        tHeading = heading;
        bHeadingDue = true;
    }
    LogLine(ShownText(peer, payload));
    NotePeer(peer, std::move(payload), kind);
    Flash();
    bStatusDue = true;
}

void TMonitor::ShowLatest() {
    if (!bHeadingDue && !bStatusDue && vPeersDue.empty()) return;
    if (Seen()) {
        // A display paints at most once per frame: showing more often draws nothing more.
        const TPaintPacer::Clock::time_point now = Application->PaintClockNow();
        if (now < tNextShow) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tNextShow - now);
            const auto ms = std::clamp<long long>(wait.count(), 1, kFrameMs);
            if (!iFrameWake) iFrameWake = MainLoop().Timer(unsigned(ms), [] {});
            return;
        }
        tNextShow = now + TPaintPacer::Frame;
    }
    ShowAll();
}

void TMonitor::ShowAll() {
    iFrameWake.Reset();
    ShowHeading();
    ShowPeers();
    if (bStatusDue) ShowStatus();
}

bool TMonitor::Seen() const { return Visible() && DisplayBackend()->ShowsPictures(this); }

void TMonitor::ShowHeading() {
    if (!bHeadingDue) return;
    bHeadingDue = false;
    if (!Compass1) return;
    if (!Compass1->GetValid()) Compass1->SetValid(true);
    Compass1->SetAngleValue(tHeading.Degrees, tHeading.Tenths);
}

// The lamp lights with the first datagram and stays lit while datagrams keep coming: the timer
// started then darkens it after a whole flash period without one. Datagrams in between only
// count, so that a flood costs no timer restarts.
void TMonitor::Flash() {
    ++iFlashDatagrams;
    if (timFlash && timFlash->Enabled()) return;
    if (ledReceive) ledReceive->set(true);
    iFlashDatagrams = 0;
    if (timFlash) timFlash->SetEnabled(true);
}

void TMonitor::UdpEvent(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent,
                        int iWinError) {
    if (auto* server = dynamic_cast<TDralUdpSvr*>(Sender))
        LogLine(server->DralUdpEvent(ABinding, iDralEvent, iWinError));
    if (iDralEvent == udpListening) {
        bListening = true;
        ShowLink();
    } else if (iDralEvent == udpSocketClosed || iDralEvent == udpThreadClosing) {
        bListening = false;
        ShowLink();
    }
    if (IsErrorEvent(iDralEvent)) {
        ++iErrors;
        if (ledError) ledError->set(true);
        if (!bListening && IsStartFailure(iDralEvent) && !iStartCode) {
            iStartCode = iDralEvent;
            iStartError = iWinError;
        }
    }
    ShowStatus();
}

void TMonitor::LogEvent(TObject*, TMemoryStream* ms) {
    ++iLinesShown;
    PassOn(ms);
}

// A line that came as a relay is never relayed again, and a syslog message never goes back to
// syslog: two monitors passing lines to each other exchange each line once.
void TMonitor::PassOn(TMemoryStream* ms) {
    const AnsiString stream(static_cast<const char*>(ms->Memory()), std::size_t(ms->Size()));
    if (bRelay && UdpSvr1 && UdpSvr1->Active()) {
        const AnsiString datagram = RelayDatagram(stream);
        // One datagram holds at most 65535 bytes; a longer line is not relayed.
        if (!datagram.empty() && datagram.size() <= 65535)
            UdpSvr1->Send(epRelay.IP, epRelay.Port, datagram);
    }
    if (pSyslog && ArrivalOfLine(stream) != arSyslog) pSyslog->Forward(ms);
}

void TMonitor::FlashTimer(TObject*) {
    if (iFlashDatagrams > 0) {
        iFlashDatagrams = 0;
        return;
    }
    if (ledReceive) ledReceive->set(false);
    if (timFlash) timFlash->SetEnabled(false);
}

void TMonitor::btAboutClick(TObject*) {
    if (!fmAbout) Application->CreateForm(fmAbout);
    fmAbout->Execute();
}

void TMonitor::btLogClick(TObject*) {
    if (DralLog1) DralLog1->Show();
}

TMonitor::TPeer& TMonitor::Peer(const AnsiString& sender) {
    auto found = mPeers.find(sender);
    // A flood from ever new ports must not grow the table without end.
    if (found == mPeers.end())
        found = mPeers.try_emplace(int(mPeers.size()) < MaxPeerRows ? sender : kOtherPeers).first;
    TPeer& p = found->second;
    if (!p.Received)
        p.Received = Metrics().Counter("norvanta_monitor_peer_datagrams_total",
                                       "Datagrams the monitor received, by sender.",
                                       {{"peer", found->first}});
    if (!p.Row && dvPeers) p.Row = dvPeers->AddDral(found->first, nullptr);
    return p;
}

void TMonitor::NotePeer(const AnsiString& sender, AnsiString payload, THeadingKind kind) {
    TPeer& peer = Peer(sender);
    ++peer.Datagrams;
    peer.Received.Inc();
    if (!peer.Row) return;
    peer.Latest = std::move(payload);
    peer.Kind = kind;
    if (!peer.Due) vPeersDue.push_back(&peer);
    peer.Due = true;
}

void TMonitor::ShowPeers() {
    for (TPeer* peer : vPeersDue) {
        peer->Due = false;
        const TStatusLook& look = kLooks[peer->Kind];
        TDralItem* row = peer->Row;
        row->Entry(0, IntToStr(peer->Datagrams), look.Fg, look.Bg, true);
        row->Entry(1, PrintablePayload(peer->Latest), look.Fg, look.Bg, true);
        row->Entry(2, look.Text, look.Fg, look.Bg, true);
    }
    vPeersDue.clear();
}

void TMonitor::ShowStatus() {
    bStatusDue = false;
    if (!lbStatus) return;
    AnsiString status = epListen.IP.empty()
                            ? AnsiString("Not listening")
                            : (bListening ? "Listening on " : "Starting on ") + epListen.ToString();
    status += Format("   %d datagrams, %d peers", iDatagrams, int(mPeers.size()));
    if (bRelay) status += "   relay to " + epRelay.ToString();
    status += SyslogStatus();
    lbStatus->SetCaption(status);
}

AnsiString TMonitor::SyslogStatus() const {
    switch (eSyslog) {
    case ssConnecting: return "   syslog connecting";
    case ssLinked: return "   syslog linked";
    case ssDown:
        return "   syslog down" +
               (asSyslogReason.empty() ? AnsiString() : " (" + asSyslogReason + ")");
    default: return {};
    }
}

void TMonitor::ShowLink() {
    if (!ledLink) return;
    const bool away = eSyslog == ssDown || eSyslog == ssConnecting;
    const TLed::LedColour colour = away ? TLed::Yellow : TLed::LedColour(iLinkColour);
    if (ledLink->Colour() != colour) ledLink->setColour(colour);
    ledLink->set(bListening);
}

// The forwarder reports each change of its link, on the main thread: a collector that cannot
// be reached is said once when it goes, and once when it is back with what was dropped.
void TMonitor::SyslogLink(TObject*, bool bLinked, const AnsiString& asReason) {
    if (!pSyslog || eSyslog == ssOff) return;
    const AnsiString collector = "syslog collector " + epSyslog.ToString();
    if (bLinked && eSyslog != ssLinked) {
        if (eSyslog == ssDown)
            LogLine(Format("%s back; %d lines dropped while it was away", collector,
                           int(pSyslog->Dropped() - uDroppedAtLoss)));
        eSyslog = ssLinked;
        bSyslogEverLinked = true;
        asSyslogReason.clear();
    } else if (!bLinked) {
        if (eSyslog != ssDown) {
            uDroppedAtLoss = pSyslog->Dropped();
            LogLine(collector + (bSyslogEverLinked ? " lost: " : " not reached: ") + asReason +
                    "; lines wait in the queue");
        }
        eSyslog = ssDown;
        asSyslogReason = asReason;
    }
    ShowLink();
    ShowStatus();
}

void TMonitor::Listen(const TEndpoint& at) { Listen(std::vector<TEndpoint>{at}, {}); }

void TMonitor::Listen(const std::vector<TEndpoint>& at, const std::vector<AnsiString>& groups) {
    if (!UdpSvr1) throw EComponentError("The form has no UDP server");
    if (at.empty()) return;
    epListen = at.front();
    UdpSvr1->setActive(false);
    TDralSocketHandles* bindings = UdpSvr1->Bindings();
    while (bindings->Count() > int(at.size())) delete bindings->Items(bindings->Count() - 1);
    for (std::size_t i = 0; i < at.size(); ++i) {
        TDralSocketHandle* binding =
            int(i) < bindings->Count() ? bindings->Items(int(i)) : bindings->Add();
        binding->SetIP(at[i].IP);
        binding->SetPort(at[i].Port);
        binding->Groups()->Clear();
        for (const AnsiString& g : groups)
            if (at[i].IP == "::" || IsIPv6(g.substr(0, g.find('@'))) == IsIPv6(at[i].IP))
                binding->Groups()->Add(g);
    }
    bListening = false;
    iStartCode = iStartError = 0;
    UdpSvr1->setActive(true);
    ShowStatus();
}

bool TMonitor::WaitListening(int timeoutMs, AnsiString& error) {
    Pump([this] { return bListening || iStartCode != 0; }, timeoutMs);
    if (bListening) return true;
    if (!iStartCode)
        error = "no answer from the listener on " + epListen.ToString();
    else if (iStartError)
        error = "cannot listen on " + epListen.ToString() + ": " + SysErrorMessage(iStartError);
    else
        error = "cannot listen on " + epListen.ToString() + ": " +
                UdpSvr1->getDralResult(iStartCode);
    return false;
}

void TMonitor::SetRelay(const TEndpoint& to) {
    epRelay = to;
    bRelay = true;
    ShowStatus();
}

void TMonitor::SetSyslog(const TEndpoint& to, bool tcp) {
    if (!pSyslog) pSyslog = new TDralSyslog(this);
    pSyslog->setActive(false);
    pSyslog->setHost(to.IP);
    pSyslog->setPort(to.Port);
    pSyslog->setTransport(tcp ? stTcp : stUdp);
    pSyslog->setAppName("monitor");
    pSyslog->SetOnLink(TSyslogLinkEvent(this, &TMonitor::SyslogLink));
    // The forwarder reports changes of its link only: a collector never reached is seen by
    // asking it, until the first report.
    if (!timSyslog) {
        timSyslog = new TTimer(this);
        timSyslog->SetInterval(kSyslogCheckMs);
        timSyslog->SetOnTimer(TNotifyEvent(this, &TMonitor::SyslogCheck));
    }
    timSyslog->SetEnabled(true);
    epSyslog = to;
    eSyslog = ssConnecting;
    bSyslogEverLinked = false;
    asSyslogReason.clear();
    pSyslog->setActive(true);
    ShowLink();
    ShowStatus();
}

void TMonitor::SyslogCheck(TObject*) {
    if (eSyslog != ssConnecting || !pSyslog) {
        if (timSyslog) timSyslog->SetEnabled(false);
        return;
    }
    const AnsiString error = pSyslog->LinkError();
    if (!error.empty()) SyslogLink(pSyslog, false, error);
}

// The forwarder's last reports while it stops are of no more use to the status line.
void TMonitor::StopSyslog() {
    if (timSyslog) timSyslog->SetEnabled(false);
    if (!pSyslog) return;
    pSyslog->SetOnLink(nullptr);
    pSyslog->setActive(false);
}

void TMonitor::Stop(int timeoutMs) {
    if (UdpSvr1) UdpSvr1->setActive(false);
    bListening = false;
    ShowLink();
    ShowStatus();
    Drain(timeoutMs);
    // The figures are final: they show now rather than at the next frame.
    ShowAll();
}

bool TMonitor::Drain(int timeoutMs) {
    return Pump([this] { return iLinesShown >= iLinesLogged; }, timeoutMs);
}

namespace {

constexpr int kGap = 8;
// A log window smaller than this shows too little to be of use beside the form.
constexpr int kLeastLogWidth = 240, kLeastLogHeight = 160;

// The log window's bounds in one room of the desktop beside the form: as large as the room
// allows up to its own size, as near the form as the room lets it be.
struct TLogPlace {
    TRect Bounds;
    bool Whole = false; // the log keeps its own size
    int Area() const { return Bounds.Width() * Bounds.Height(); }
};

TLogPlace PlaceIn(const TRect& room, const TRect& form, int width, int height, bool right,
                  bool below) {
    TLogPlace place;
    const int w = std::min(width, room.Width()), h = std::min(height, room.Height());
    if (w <= 0 || h <= 0) return place;
    const int left = right ? room.Left : room.Right - w;
    const int top = below ? room.Top : room.Bottom - h;
    // Beside the form: level with it; below or above it: under its left edge.
    const bool beside = room.Top <= form.Top && room.Bottom >= form.Bottom;
    const int x = beside ? left : std::max(room.Left, std::min(form.Left, room.Right - w));
    const int y = beside ? std::max(room.Top, std::min(form.Top, room.Bottom - h)) : top;
    place.Bounds = Bounds(x, y, w, h);
    place.Whole = w == width && h == height;
    return place;
}

} // namespace

void TMonitor::ArrangeLogWindow() {
    TForm* log = LogWindow();
    if (!log) return;
    const TRect mine = BoundsRect(), its = log->BoundsRect();
    const TRect desk = Screen ? Screen->WorkAreaRect() : TRect{};
    const bool overlap = !IntersectRect(mine, its).IsEmpty();
    const bool inside = desk.IsEmpty() || IntersectRect(its, desk) == its;
    // Where the user left the two windows, inside the desktop, they stay, one over the other
    // or not.
    if (inside && (!overlap || PlacementKept(log))) return;
    const int width = log->Width(), height = log->Height();
    if (desk.IsEmpty()) return log->SetBounds(mine.Right + kGap, mine.Top, width, height);
    // The rooms beside, then below and above the form, in the order they are preferred.
    const TLogPlace places[] = {
        PlaceIn(Rect(mine.Right + kGap, desk.Top, desk.Right, desk.Bottom), mine, width, height,
                true, true),
        PlaceIn(Rect(desk.Left, desk.Top, mine.Left - kGap, desk.Bottom), mine, width, height,
                false, true),
        PlaceIn(Rect(desk.Left, mine.Bottom + kGap, desk.Right, desk.Bottom), mine, width, height,
                true, true),
        PlaceIn(Rect(desk.Left, desk.Top, desk.Right, mine.Top - kGap), mine, width, height, true,
                false),
    };
    const TLogPlace* best = nullptr;
    for (const TLogPlace& p : places) {
        if (p.Whole) {
            best = &p;
            break;
        }
        const bool usable =
            p.Bounds.Width() >= kLeastLogWidth && p.Bounds.Height() >= kLeastLogHeight;
        if (usable && (!best || p.Area() > best->Area())) best = &p;
    }
    if (best) return log->SetBounds(best->Bounds.Left, best->Bounds.Top, best->Bounds.Width(),
                                    best->Bounds.Height());
    // No room beside the form at all: over it, offset so that both captions show.
    constexpr int kOffset = 32;
    const int left = std::max(std::min(mine.Left + kOffset, desk.Right - width), desk.Left);
    const int top = std::max(std::min(mine.Top + kOffset, desk.Bottom - height), desk.Top);
    log->SetBounds(left, top, width, height);
    log->BringToFront();
}

bool TMonitor::PlacementKept(TForm* log) const {
    if (!ValWin1 || !log->FindComponent("ValWin1")) return false;
    // The keepers' file: the program's path with ".ini".
    TIniFile ini(ChangeFileExt(Application->ExeName(), ".ini"));
    return ini.SectionExists(Name()) && ini.SectionExists(log->Name());
}

void TMonitor::SavePlacements() {
    if (ValWin1) ValWin1->SavePlacement();
}

TForm* TMonitor::LogWindow() const { return DralLog1 ? DralLog1->getLog() : nullptr; }

AnsiString TMonitor::LogFileName() const {
    TLog* log = DralLog1 ? DralLog1->getLog() : nullptr;
    return log ? log->createFileName(Date()) : AnsiString();
}
