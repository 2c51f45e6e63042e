// The forwarder component: properties shared with its sender thread, lines made and queued on
// the caller's thread, link changes handed to the main thread.
#include "syslog/Syslog.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Thread.h"
#include "syslog/SyslogMetrics.h"
#include "syslog/Syslogthread.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

NV_IMPLEMENT_CLASS_PROPS(TDralSyslog, TComponent)

void TDralSyslog::DeclareClass(TClassInfo& info) {
    // Each published property is registered with its getter, its setter and, where given, a
    // default; each default here equals the member's initial value in the header or constructor.
    TClassBuilder<TDralSyslog> b(info);
    b.Bool("Active", &TDralSyslog::getActive, &TDralSyslog::setActive, 0);
    b.Text("Host", &TDralSyslog::getHost, &TDralSyslog::setHost);
    b.WordProp("Port", &TDralSyslog::getPort, &TDralSyslog::setPort, DefaultPort);
    b.Enum("Transport", {"stUdp", "stTcp"}, &TDralSyslog::getTransport, &TDralSyslog::setTransport,
           stUdp);
    b.Enum("Facility", {"sfKern",   "sfUser",   "sfMail",   "sfDaemon", "sfAuth",     "sfSyslog",
                        "sfLpr",    "sfNews",   "sfUucp",   "sfCron",   "sfAuthPriv", "sfFtp",
                        "sfNtp",    "sfAudit",  "sfAlert",  "sfClock",  "sfLocal0",   "sfLocal1",
                        "sfLocal2", "sfLocal3", "sfLocal4", "sfLocal5", "sfLocal6",   "sfLocal7"},
           &TDralSyslog::getFacility, &TDralSyslog::setFacility, sfLocal0);
    b.Enum("Severity",
           {"svEmergency", "svAlert", "svCritical", "svError", "svWarning", "svNotice",
            "svInformational", "svDebug"},
           &TDralSyslog::getSeverity, &TDralSyslog::setSeverity, svInformational);
    b.Text("AppName", &TDralSyslog::getAppName, &TDralSyslog::setAppName);
    // A form made on one machine and loaded on another names the other machine.
    b.Text("Hostname", &TDralSyslog::getHostname, &TDralSyslog::setHostname, MachineName());
    b.Integer("QueueSize", &TDralSyslog::getQueueSize, &TDralSyslog::setQueueSize,
              DefaultQueueSize);
    b.Event("OnLink", &TDralSyslog::OnLink, &TDralSyslog::SetOnLink);
}

AnsiString TDralSyslog::MachineName() {
    // The buffer starts zeroed and gethostname is given one byte less than its size, so the last
    // byte stays a terminator even when the name is cut short; a failure yields an empty name.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return AnsiString();
    return name;
}

TDralSyslog::TDralSyslog(TComponent* AOwner)
    : TComponent(AOwner), pShared(std::make_shared<TSyslogShared>(DefaultQueueSize)),
      asHostname(MachineName()) {
    // The starting settings go into the shared state before any thread exists; the metrics take
    // the host as it is now, empty until Host is set, and setHost relabels them.
    ShareTarget();
    ShareOrigin();
    pMetrics = std::make_unique<TSyslogMetrics>(pShared, asHost);
}

TDralSyslog::~TDralSyslog() {
    // Ending the liveness first means that any link change the sender queues from here on, or has
    // queued but not yet run, finds the component gone; Stop then ends and joins the thread.
    lvAlive.End();
    Stop();
}

void TDralSyslog::Loaded() {
    TComponent::Loaded();
    // While loading, setActive only stores a streamed Active; the sender starts here, once every
    // other property has its streamed value.
    if (bActive)
        Start();
}

void TDralSyslog::Forward(TStream* AData) {
    const AnsiString bytes = StreamBytes(AData);
    AnsiString title, stamp, text;
    // The log's stamp is not used, since the line gets the time it is queued. A stream without the
    // title and stamp lines, or with nothing after them, goes out whole with no message id.
    if (SplitLogStream(bytes, title, stamp, text))
        Enqueue(title, text);
    else
        Enqueue(AnsiString(), bytes);
}

void TDralSyslog::Send(const AnsiString& text) {
    Enqueue(AnsiString(), text);
}

void TDralSyslog::Enqueue(const AnsiString& msgId, const AnsiString& text) {
    // bSending is atomic because any thread may call here while the main thread starts or stops
    // the forwarder.
    if (!bSending)
        return;
    // Origin and severity come from the shared state, which the setters update from the main
    // thread; the queue hands the line's sequence number to the builder.
    const TSyslogOrigin origin = pShared->Origin();
    const int severity = pShared->Severity();
    pShared->Queue.Push([&](unsigned sequence) {
        return MakeSyslogLine(origin, severity, Now(), msgId, text, sequence);
    });
}

void TDralSyslog::Start() {
    // A designed forwarder keeps Active as a setting only: it connects to nobody.
    if (pThread || ComponentState().Contains(csDesigning))
        return;
    // The settings are shared again, so the new thread starts from the current ones.
    ShareTarget();
    ShareOrigin();
    // The watch is asked on the main thread, the only one that destroys the component.
    const TLiveness::TWatch alive = lvAlive.Watch();
    // The sender's report goes through TThread::Queue to the main thread, and the watch lets a
    // report that runs after destruction do nothing.
    pThread = std::make_unique<TSyslogThread>(
        pShared, [this, alive](bool linked, const AnsiString& reason) {
            TThread::Queue([this, alive, linked, reason] {
                if (alive.Alive())
                    LinkChanged(linked, reason);
            });
        });
    // Set only after the thread exists, so lines are accepted only from then on.
    bSending = true;
}

// The thread is let go of before it is waited for, so that the component is stopped as a
// whole at every moment; the wait serves no request (the sender queues, never synchronizes).
void TDralSyslog::Stop() {
    // Cleared first, so callers stop adding lines while the thread finishes what is queued.
    bSending = false;
    std::unique_ptr<TSyslogThread> thread = std::move(pThread);
    if (!thread)
        return;
    // The thread gets CloseTimeoutMs to send what is left, and is then joined.
    thread->Stop(std::chrono::milliseconds(CloseTimeoutMs));
    thread->WaitFor();
}

// A copy: the handler may free the component and with it the property.
void TDralSyslog::LinkChanged(bool linked, const AnsiString& reason) {
    const TSyslogLinkEvent handler = evLink;
    if (handler)
        handler(this, linked, reason);
}

void TDralSyslog::ShareTarget() {
    pShared->SetTarget({asHost, usPort, eTransport});
    // The queue is woken after the change, so a sender waiting on it can see the new target.
    pShared->Queue.Wake();
}

void TDralSyslog::ShareOrigin() {
    TSyslogOrigin origin;
    origin.Facility = eFacility;
    origin.Hostname = asHostname;
    // An empty AppName falls back to the program's short invocation name; ProcId is this process's
    // id as decimal text.
    origin.AppName = asAppName.empty() ? AnsiString(program_invocation_short_name) : asAppName;
    origin.ProcId = IntToStr(::getpid());
    pShared->SetOrigin(origin, eSeverity);
}

void TDralSyslog::setActive(bool value) {
    if (value == bActive)
        return;
    bActive = value;
    // While a form is loading only the value is stored, and Loaded acts on it.
    if (ComponentState().Contains(csLoading))
        return;
    if (value)
        Start();
    else
        Stop();
}

void TDralSyslog::setHost(const AnsiString& value) {
    if (value == asHost)
        return;
    asHost = value;
    ShareTarget();
    if (pMetrics) pMetrics->Rehost(value);
}

void TDralSyslog::setPort(unsigned short value) {
    if (value == usPort)
        return;
    usPort = value;
    ShareTarget();
}

void TDralSyslog::setTransport(TSyslogTransport value) {
    // An out-of-range value is rejected before anything is stored, so the member holds only stUdp
    // or stTcp.
    if (value != stUdp && value != stTcp)
        throw ESyslogError(Format("Transport %d is neither stUdp nor stTcp", int(value)));
    if (value == eTransport)
        return;
    eTransport = value;
    ShareTarget();
}

void TDralSyslog::setFacility(TSyslogFacility value) {
    // The range is checked because the facility goes into the header's priority number; an
    // unchanged value is still shared again.
    if (value < sfKern || value > sfLocal7)
        throw ESyslogError(Format("Facility %d is not from 0 to 23", int(value)));
    eFacility = value;
    ShareOrigin();
}

void TDralSyslog::setSeverity(TSyslogSeverity value) {
    if (value < svEmergency || value > svDebug)
        throw ESyslogError(Format("Severity %d is not from 0 to 7", int(value)));
    eSeverity = value;
    ShareOrigin();
}

void TDralSyslog::setAppName(const AnsiString& value) {
    asAppName = value;
    ShareOrigin();
}

void TDralSyslog::setHostname(const AnsiString& value) {
    asHostname = value;
    ShareOrigin();
}

void TDralSyslog::setQueueSize(int value) {
    // A size below one is refused; the new capacity is handed to the queue at once, whether or not
    // the sender runs.
    if (value < 1)
        throw ESyslogError(Format("QueueSize %d is not a number of lines", value));
    iQueueSize = value;
    pShared->Queue.SetCapacity(std::size_t(value));
}

// Each counter reads the state shared with the sender, so it works with the thread running or not.
std::uint64_t TDralSyslog::Forwarded() const {
    return pShared->Forwarded;
}
std::uint64_t TDralSyslog::Dropped() const {
    return pShared->Queue.Dropped();
}
std::uint64_t TDralSyslog::Pending() const {
    return pShared->Queue.Size();
}
bool TDralSyslog::Linked() const {
    return pShared->Linked;
}
AnsiString TDralSyslog::LinkError() const {
    return pShared->LinkError();
}
