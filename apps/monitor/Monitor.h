// The monitor's main form, built from its form file Monitor.dfm: a UDP server whose datagrams
// and events go to an event log, a compass driven by heading datagrams, lamps for receiving,
// listening and errors, a table of the peers heard from, a placement keeper and an About box.
// Everything runs on the main thread; the server's listeners and the log's worker hand their
// work to it through the components. A datagram is logged and counted as it comes; the compass,
// the peers table and the status line show the latest of them: at the end of the loop's pass
// while nobody sees the form (its figures are read, not looked at), and at most once per
// display frame while a display shows it, so that a flood costs the displays nothing per
// datagram.
#pragma once

#include "apps/monitor/MonitorText.h"
#include "platform/rtl/Metrics.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class TCompass;
class TDralItem;
class TDralLog;
class TDralSocketHandle;
class TDralSyslog;
class TDralUdpSvr;
class TDralView;
class TLed;
class TMemoryStream;
class TStream;
class TValWin;

class TMonitor : public TForm {
    NV_CLASS(TMonitor, TForm)
public:
    // The peers table keeps this many rows; later senders are counted in one last row.
    static constexpr int MaxPeerRows = 64;
    static constexpr int LogWindowWidth = 520;

    explicit TMonitor(TComponent* AOwner);
    ~TMonitor() override;
    void Loaded() override;

    // The form's components, found by name once the form file is read.
    TDralLog* DralLog1 = nullptr;
    TDralUdpSvr* UdpSvr1 = nullptr;
    TCompass* Compass1 = nullptr;
    TLed* ledReceive = nullptr;
    TLed* ledLink = nullptr;
    TLed* ledError = nullptr;
    TDralView* dvPeers = nullptr;
    TValWin* ValWin1 = nullptr;
    TLabel* lbStatus = nullptr;
    TTimer* timFlash = nullptr;

    // Handlers named in the form file.
    void UdpRead(TObject* Sender, TStream* AData, TDralSocketHandle* ABinding);
    void UdpEvent(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent, int iWinError);
    void LogEvent(TObject* Sender, TMemoryStream* ms);
    void FlashTimer(TObject* Sender);
    void btAboutClick(TObject* Sender);
    void btLogClick(TObject* Sender);
    // The syslog forwarder's link reports: shown in the status line and the Link lamp, and a
    // collector that goes or comes back is logged once each way.
    void SyslogLink(TObject* Sender, bool bLinked, const AnsiString& asReason);
    // While the collector was never reached, whether the forwarder has found why.
    void SyslogCheck(TObject* Sender);

    // Binds the server's one binding to the address and starts it.
    void Listen(const TEndpoint& at);
    // One binding per address, each joining the groups of its family (a binding on "::" all
    // of them), then starts them. The status names the first address.
    void Listen(const std::vector<TEndpoint>& at, const std::vector<AnsiString>& groups);
    // Waits until the binding listens or fails to start; false with the reason when it fails
    // or nothing is heard within timeoutMs.
    bool WaitListening(int timeoutMs, AnsiString& error);
    // Every line the log shows is sent on to this address, marked as relayed, unless it came
    // as a relay itself.
    void SetRelay(const TEndpoint& to);
    // Every line the log shows goes to this syslog collector too, unless it came as a syslog
    // message. The forwarder belongs to the form.
    void SetSyslog(const TEndpoint& to, bool tcp);
    // Stops forwarding after sending what it can within a short bound; the forwarder's counts
    // are final then.
    void StopSyslog();
    TDralSyslog* Syslog() const { return pSyslog; }
    // Stops receiving, then drains the log.
    void Stop(int timeoutMs);

    // When the log window lies partly off the desktop, or overlaps the form where no earlier
    // run kept the two windows' places (a first run puts both at the desktop's corner), moves
    // it beside the form where the desktop has room for it; where it has not, sizes it to the
    // largest room beside, below or above the form; only where no room is left, over the form,
    // offset so that both captions show. Inside the desktop in every case.
    void ArrangeLogWindow();
    // Keeps the form's place for the next start, as closing the form does.
    void SavePlacements();
    // Waits until the log has shown every line handed to it.
    bool Drain(int timeoutMs);

    // Main-loop passes, the display's included, until done() or the time is up.
    static bool Pump(const std::function<bool()>& done, int timeoutMs);

    // The log window, once the log has made it.
    TForm* LogWindow() const;
    // Today's log file as the log names it.
    AnsiString LogFileName() const;

    int Datagrams() const { return iDatagrams; }
    int LinesLogged() const { return iLinesLogged; }
    int LinesShown() const { return iLinesShown; }
    int Peers() const { return int(mPeers.size()); }
    int Errors() const { return iErrors; }

    static void DeclareClass(TClassInfo& info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    struct TPeer {
        int Datagrams = 0;
        TDralItem* Row = nullptr;
        // What the row is to show at the end of the pass: the latest payload and its kind.
        AnsiString Latest;
        THeadingKind Kind = hkNotHeading;
        bool Due = false;
        // The application's own metric: datagrams from this sender.
        TMetric Received;
    };
    void FindComponents();
    void LogLine(const AnsiString& text);
    void PassOn(TMemoryStream* ms);
    void NotePeer(const AnsiString& peer, AnsiString payload, THeadingKind kind);
    // The sender's entry, or the shared one once the table is full, with its row.
    TPeer& Peer(const AnsiString& sender);
    void Flash();
    void ShowStatus();
    // The Link lamp: dark while not listening; lit in its own colour while every link is up,
    // in yellow while the syslog collector is away.
    void ShowLink();
    // Whether both windows' places were kept by an earlier run.
    bool PlacementKept(TForm* log) const;
    AnsiString SyslogStatus() const;
    // At the end of every pass of the main loop: what the pass's datagrams left to show, now
    // or, while a display shows the form, once a frame has passed since it last showed.
    void ShowLatest();
    // Shows what is due whatever the time: the figures are final.
    void ShowAll();
    bool Seen() const;
    void ShowHeading();
    void ShowPeers();

    TLoopEntry iPassHook;
    // While showing waits for the next frame: a timer whose firing is a pass of the loop.
    TLoopEntry iFrameWake;
    TPaintPacer::Clock::time_point tNextShow{};
    bool bStatusDue = false;
    bool bHeadingDue = false;
    THeading tHeading;
    std::vector<TPeer*> vPeersDue;

    std::unordered_map<AnsiString, TPeer> mPeers;
    TEndpoint epListen;
    TEndpoint epRelay;
    bool bRelay = false;
    TDralSyslog* pSyslog = nullptr;
    TTimer* timSyslog = nullptr;
    TEndpoint epSyslog;
    enum TSyslogState { ssOff, ssConnecting, ssLinked, ssDown };
    TSyslogState eSyslog = ssOff;
    AnsiString asSyslogReason;
    bool bSyslogEverLinked = false;
    // The forwarder's drop count when its collector went.
    std::uint64_t uDroppedAtLoss = 0;
    // The Link lamp's colour in the form file, shown while every link is up.
    int iLinkColour = 0;
    bool bListening = false;
    int iStartError = 0;
    int iStartCode = 0;
    int iDatagrams = 0;
    int iLinesLogged = 0;
    int iLinesShown = 0;
    int iErrors = 0;
    // Datagrams since the flash timer last fired.
    int iFlashDatagrams = 0;
};
