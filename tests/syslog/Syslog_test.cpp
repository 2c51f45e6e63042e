// The forwarder component against loopback sockets that play the collector: its published
// properties and form storage, one message a line over UDP and TCP with the fields it was
// given, the log's stream forwarded, a full queue dropping its oldest and the one message that
// reports it, link changes on the main thread, and a stop that sends what it can and ends.
#include "syslog/Syslog.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "syslog/Syslogthread.h"
#include "tests/syslog/Collector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <thread>

using namespace syslogtest;

namespace {

// The bound, in milliseconds, on each wait for a datagram, a frame, a connection or a pumped
// condition; a wait that runs out makes its assertion fail instead of hanging the test.
const int kWaitMs = 20000;

// A form for stored forwarders; it records the link changes its handler is told of.
class TSyslogHost : public TComponent {
    NV_CLASS(TSyslogHost, TComponent)
public:
    using TComponent::TComponent;
    // Owned forwarders are freed here, before Changes is destroyed, so anything a stopping
    // forwarder calls back into still finds Changes alive.
    ~TSyslogHost() override { DestroyComponents(); }
    // One notification as the handler saw it; OnMainThread records where the handler ran, so tests
    // can check that link changes arrive on the main thread.
    struct TChange {
        bool Linked;
        AnsiString Reason;
        bool OnMainThread;
    };
    std::vector<TChange> Changes;
    // Has the shape of TSyslogLinkEvent, and checks that the sender is the forwarder itself.
    void SyslogLink(TObject* Sender, bool bLinked, const AnsiString& asReason) {
        EXPECT_NE(dynamic_cast<TDralSyslog*>(Sender), nullptr);
        Changes.push_back({bLinked, asReason, IsMainThread()});
    }
    // Registers SyslogLink by name, so a form line "OnLink = SyslogLink" can be bound to this
    // method when the form is read.
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TSyslogHost> b(info);
        b.Method("SyslogLink", &TSyslogHost::SyslogLink);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TSyslogHost, TComponent)

struct Registrar {
    // A static object, so both classes are registered before any test reads a form;
    // ReadComponentFromText creates objects from the class names written in the text.
    Registrar() { RegisterClasses({TSyslogHost::StaticClass(), TDralSyslog::StaticClass()}); }
} registrar;

// Loopback host with the given port and transport, plus fixed app and host names that the tests
// check in each header. The forwarder is returned inactive, and with a null owner the caller must
// delete it.
TDralSyslog* MakeForwarder(TComponent* owner, TSyslogTransport transport, unsigned short port) {
    auto* f = new TDralSyslog(owner);
    f->setHost("127.0.0.1");
    f->setPort(port);
    f->setTransport(transport);
    f->setAppName("tester");
    f->setHostname("station-1");
    return f;
}

// A text that ParseMessage rejects fails the current test and names the text; the default-built
// message is still returned.
TMessage Parsed(const std::string& text) {
    TMessage m;
    EXPECT_TRUE(ParseMessage(text, m)) << text;
    return m;
}

// Runs the main loop so that work queued for the main thread, such as link notifications, is
// delivered while waiting for done.
bool PumpUntil(const std::function<bool()>& done) {
    return MainLoop().PumpUntil(done, kWaitMs);
}

} // namespace

TEST(DralSyslog, PublishedPropertiesHaveTheirDefaultsAndOnlyChangesAreStored) {
    TSyslogHost host(nullptr);
    host.SetName("Host");
    auto* f = new TDralSyslog(&host);
    f->SetName("Syslog1");
    EXPECT_FALSE(f->getActive());
    EXPECT_EQ(f->getPort(), 514);
    EXPECT_EQ(f->getTransport(), stUdp);
    EXPECT_EQ(f->getFacility(), sfLocal0);
    EXPECT_EQ(f->getSeverity(), svInformational);
    EXPECT_EQ(f->getHostname(), TDralSyslog::MachineName());
    EXPECT_FALSE(f->getHostname().empty());
    EXPECT_EQ(f->getQueueSize(), 10000);
    // A child's properties are written four spaces in, so "    Name " finds an assignment to Name
    // inside Syslog1. None is found, which shows that properties still at their defaults are left
    // out of the form.
    const AnsiString plain = WriteComponentToText(&host);
    for (const char* name : {"Active", "Port", "Transport", "Facility", "Severity", "Hostname",
                             "QueueSize", "Host", "AppName", "OnLink"})
        EXPECT_EQ(plain.find(AnsiString("    ") + name + " "), AnsiString::npos) << name;

    f->setHost("logs.example");
    f->setPort(6514);
    f->setTransport(stTcp);
    f->setFacility(sfLocal5);
    f->setSeverity(svWarning);
    f->setAppName("station");
    f->setHostname("deck-2");
    f->setQueueSize(50);
    // A handler bound to the host's published method is stored by its name and found again through
    // the registration on read.
    f->SetOnLink(TSyslogLinkEvent(&host, &TSyslogHost::SyslogLink));
    const AnsiString text = WriteComponentToText(&host);
    TSyslogHost copy(nullptr);
    ReadComponentFromText(text, &copy);
    auto* read = dynamic_cast<TDralSyslog*>(copy.FindComponent("Syslog1"));
    ASSERT_NE(read, nullptr) << text;
    EXPECT_EQ(read->getHost(), "logs.example");
    EXPECT_EQ(read->getPort(), 6514);
    EXPECT_EQ(read->getTransport(), stTcp);
    EXPECT_EQ(read->getFacility(), sfLocal5);
    EXPECT_EQ(read->getSeverity(), svWarning);
    EXPECT_EQ(read->getAppName(), "station");
    EXPECT_EQ(read->getHostname(), "deck-2");
    EXPECT_EQ(read->getQueueSize(), 50);
    EXPECT_TRUE(read->OnLink());
}

// Each setter gets a value outside what its property accepts and must throw ESyslogError whose
// message names that property.
TEST(DralSyslog, ValuesOutsideTheirRangeAreRefusedAndNothingChanges) {
    TDralSyslog f(nullptr);
    struct Case {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"Facility", [&] { f.setFacility(TSyslogFacility(24)); }},
        {"Severity", [&] { f.setSeverity(TSyslogSeverity(-1)); }},
        {"Transport", [&] { f.setTransport(TSyslogTransport(2)); }},
        {"QueueSize", [&] { f.setQueueSize(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A setter that returns normally is a failure; an exception of any other type escapes the
        // try and fails the test as well.
        try {
            c.set();
            ADD_FAILURE() << "accepted";
        } catch (const ESyslogError& e) {
            EXPECT_NE(e.Message().find(c.name), AnsiString::npos) << e.Message();
        }
    }
    // The refused values left every property at its default.
    EXPECT_EQ(f.getFacility(), sfLocal0);
    EXPECT_EQ(f.getSeverity(), svInformational);
    EXPECT_EQ(f.getTransport(), stUdp);
    EXPECT_EQ(f.getQueueSize(), 10000);
}

// The form sets Active before Host, Port and AppName, so a forwarder that started at that line
// would use its defaults; the checks on what arrives show that the start waits until the whole
// form is read.
TEST(DralSyslog, ActiveFromAFormStartsOnceTheFormIsIn) {
    TUdpCollector collector;
    const AnsiString text = Format("object Host: TSyslogHost\n"
                                   "  object Syslog1: TDralSyslog\n"
                                   "    Active = True\n"
                                   "    Host = '127.0.0.1'\n"
                                   "    Port = %d\n"
                                   "    AppName = 'formed'\n"
                                   "    OnLink = SyslogLink\n"
                                   "  end\n"
                                   "end\n",
                                   int(collector.Port()));
    TSyslogHost host(nullptr);
    ReadComponentFromText(text, &host);
    auto* f = dynamic_cast<TDralSyslog*>(host.FindComponent("Syslog1"));
    ASSERT_NE(f, nullptr);
    // The link is reported through the main loop, so the loop is pumped until the host's handler
    // has recorded it.
    ASSERT_TRUE(PumpUntil([&] { return !host.Changes.empty(); }));
    EXPECT_TRUE(host.Changes[0].Linked);
    EXPECT_TRUE(host.Changes[0].OnMainThread);
    f->Send("from a form");
    std::string datagram;
    ASSERT_TRUE(collector.Receive(datagram, kWaitMs));
    const TMessage m = Parsed(datagram);
    // The form gives no Hostname, so the header carries the default.
    EXPECT_EQ(m.Host, TDralSyslog::MachineName()) << "the machine's name unless one is given";
    EXPECT_EQ(m.App, "formed");
    EXPECT_EQ(m.Text, "from a form");
}

// Both collectors are made on each pass, and only the one matching the transport receives.
TEST(DralSyslog, EachLineIsOneMessageWithTheGivenFieldsOverEitherTransport) {
    for (const TSyslogTransport transport : {stUdp, stTcp}) {
        SCOPED_TRACE(transport == stUdp ? "UDP" : "TCP");
        TUdpCollector udp;
        TTcpCollector tcp;
        tcp.Listen();
        TDralSyslog* f =
            MakeForwarder(nullptr, transport, transport == stUdp ? udp.Port() : tcp.Port());
        std::unique_ptr<TDralSyslog> owned(f);
        f->setFacility(sfLocal3);
        f->setSeverity(svNotice);
        f->setActive(true);

        TMemoryStream stream;
        // 11 + 11 + 14 = 36 bytes: title, stamp and text lines. Forward makes the title the MSGID,
        // with its blank turned into "_", drops the stamp, and sends the text without its final
        // CRLF.
        stream.WriteBuffer("Event Log\r\n10:11:12 \r\nvalve 3 open\r\n", 36);
        f->Forward(&stream);
        // Line breaks inside a sent text travel escaped as #015#012 in one message, and an empty
        // text is still sent as a message of its own.
        f->Send("second\r\nline");
        f->Send("");

        std::vector<std::string> messages;
        // Over TCP the three messages come as octet-counted frames on one accepted connection;
        // over UDP each datagram is one message.
        if (transport == stTcp) {
            ASSERT_TRUE(tcp.Accept(kWaitMs));
            ASSERT_TRUE(tcp.ReadFrames(3, messages, kWaitMs));
        } else {
            for (std::string d; messages.size() < 3 && udp.Receive(d, kWaitMs);)
                messages.push_back(d);
            ASSERT_EQ(messages.size(), 3u);
        }
        const struct {
            const char* msgId;
            const char* text;
        } expected[] = {{"Event_Log", "valve 3 open"}, {"-", "second#015#012line"}, {"-", ""}};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(messages[i]);
            const TMessage m = Parsed(messages[i]);
            // PRI is facility times 8 plus severity, taken from the forwarder's settings.
            EXPECT_EQ(m.Pri, sfLocal3 * 8 + svNotice);
            EXPECT_EQ(m.Host, "station-1");
            EXPECT_EQ(m.App, "tester");
            EXPECT_EQ(m.ProcId, std::to_string(getpid()));
            EXPECT_EQ(m.MsgId, expected[i].msgId);
            EXPECT_EQ(m.Text, expected[i].text);
            // Every forwarder numbers its messages from 1, in the order they were queued.
            EXPECT_EQ(m.Sequence, long(i + 1));
        }
        // Forward read the stream through to its end.
        EXPECT_EQ(stream.Position(), stream.Size());
        // The counts are read after the stop, which sends what was queued first (see the stopping
        // test).
        f->setActive(false);
        EXPECT_EQ(f->Forwarded(), 3u);
        EXPECT_EQ(f->Dropped(), 0u);
    }
}

TEST(DralSyslog, LongTextsAreCutToWhatACollectorTakesAndStayOneMessage) {
    // 70001 bytes, more than either transport's limit.
    const std::string text = std::string(30000, 'a') + "\n" + std::string(40000, 'b');
    struct Case {
        TSyslogTransport transport;
        std::size_t limit;
    } cases[] = {{stUdp, TSyslogThread::UdpMessageBytes}, {stTcp, TSyslogThread::TcpMessageBytes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        TUdpCollector udp;
        TTcpCollector tcp;
        tcp.Listen();
        std::unique_ptr<TDralSyslog> f(
            MakeForwarder(nullptr, c.transport, c.transport == stUdp ? udp.Port() : tcp.Port()));
        f->setActive(true);
        f->Send(text);
        f->Send("after");
        std::vector<std::string> messages;
        if (c.transport == stTcp) {
            ASSERT_TRUE(tcp.Accept(kWaitMs));
            ASSERT_TRUE(tcp.ReadFrames(2, messages, kWaitMs));
        } else {
            for (std::string d; messages.size() < 2 && udp.Receive(d, kWaitMs);)
                messages.push_back(d);
            ASSERT_EQ(messages.size(), 2u);
        }
        // The first message is exactly the limit long, and its text holds only a's, so the cut
        // fell inside the first run. "after" arriving as the next message shows that the long text
        // was not split into several messages.
        EXPECT_EQ(messages[0].size(), c.limit);
        const TMessage m = Parsed(messages[0]);
        EXPECT_EQ(m.Text.find_first_not_of('a'), std::string::npos);
        EXPECT_EQ(Parsed(messages[1]).Text, "after");
    }
}

TEST(DralSyslog, AFullQueueDropsItsOldestAndOneMessageSaysHowManyOnceTheLinkIsBack) {
    TTcpCollector collector; // bound, not listening: connections are refused
    TSyslogHost host(nullptr);
    TDralSyslog* f = MakeForwarder(&host, stTcp, collector.Port());
    f->SetOnLink(TSyslogLinkEvent(&host, &TSyslogHost::SyslogLink));
    f->setQueueSize(10);
    f->setActive(true);
    for (int i = 1; i <= 25; ++i)
        f->Send("line " + IntToStr(i));
    EXPECT_EQ(f->Dropped(), 15u);
    EXPECT_EQ(f->Pending(), 10u);
    EXPECT_FALSE(f->Linked());

    collector.Listen();
    ASSERT_TRUE(collector.Accept(kWaitMs));
    std::vector<std::string> messages;
    // Eleven frames: the drop report first, then the ten kept lines.
    ASSERT_TRUE(collector.ReadFrames(11, messages, kWaitMs));
    const TMessage report = Parsed(messages[0]);
    EXPECT_EQ(report.MsgId, TSyslogThread::DropReportId);
    // The report goes at warning severity under the forwarder's facility, which is the default
    // local0 here.
    EXPECT_EQ(report.Pri, sfLocal0 * 8 + svWarning);
    EXPECT_EQ(report.Text, "15 lines dropped: the queue of 10 lines was full");
    for (int i = 16; i <= 25; ++i) {
        const TMessage m = Parsed(messages[std::size_t(i - 15)]);
        EXPECT_EQ(m.Text, "line " + IntToStr(i));
        // Lines take their number when they are queued, so the kept lines keep 16 to 25 and the
        // report made after them takes 26.
        EXPECT_EQ(m.Sequence, i) << "numbers of dropped lines are missing from the sequence";
    }
    EXPECT_EQ(report.Sequence, 26) << "the report takes the next number when it is made";
    // back() takes the latest change, whatever was reported before it.
    ASSERT_TRUE(PumpUntil([&] { return !host.Changes.empty(); }));
    EXPECT_TRUE(host.Changes.back().Linked);
    EXPECT_TRUE(host.Changes.back().OnMainThread);
    // Counted once each write is done, which the collector may see first.
    EXPECT_TRUE(PumpUntil([&] { return f->Forwarded() == 10u; }))
        << f->Forwarded() << " forwarded: the report is no forwarded line";
    EXPECT_EQ(f->Dropped(), 15u);
}

TEST(DralSyslog, StoppingSendsWhatItCanAndWithTheCollectorDownEndsAndCountsWhatWasLeft) {
    // Each pass stops the forwarder one way: by setActive(false) or by destroying it.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "deactivated");
        // Up: every line queued before the stop still reaches the collector.
        TTcpCollector up;
        up.Listen();
        std::unique_ptr<TDralSyslog> f(MakeForwarder(nullptr, stTcp, up.Port()));
        f->setActive(true);
        for (int i = 0; i < 300; ++i)
            f->Send("queued " + IntToStr(i));
        if (destroy) {
            // The forwarder is destroyed before the collector reads anything; the 300 frames read
            // afterwards show that destruction sent the queue.
            f.reset();
        } else {
            f->setActive(false);
            // setActive(false) returns only once the queue has been sent, so all 300 are counted
            // here.
            EXPECT_EQ(f->Forwarded(), 300u);
            EXPECT_EQ(f->Dropped(), 0u);
        }
        std::vector<std::string> messages;
        ASSERT_TRUE(up.Accept(kWaitMs));
        ASSERT_TRUE(up.ReadFrames(300, messages, kWaitMs));
        EXPECT_EQ(Parsed(messages.back()).Text, "queued 299");

        // Down: the stop ends within its bound and counts what it could not send.
        TTcpCollector down; // never listens
        TSyslogHost host(nullptr);
        // Owned by host, so on the deactivated pass host deletes it when the iteration ends.
        TDralSyslog* g = MakeForwarder(&host, stTcp, down.Port());
        g->setActive(true);
        for (int i = 0; i < 7; ++i)
            g->Send("waiting");
        if (destroy) {
            delete g; // returns within its bound
            continue;
        }
        g->setActive(false);
        EXPECT_EQ(g->Forwarded(), 0u);
        // The 7 lines that could not be sent before the stop ended count as dropped, and the queue
        // is left empty.
        EXPECT_EQ(g->Dropped(), 7u);
        EXPECT_EQ(g->Pending(), 0u);
        EXPECT_FALSE(g->LinkError().empty());
        // A stopped forwarder queues nothing.
        g->Send("ignored while inactive");
        EXPECT_EQ(g->Pending(), 0u);
    }
}

TEST(DralSyslog, LinesFromManyThreadsAllArriveOnceEachThreadsInItsOrder) {
    TTcpCollector collector;
    collector.Listen();
    std::unique_ptr<TDralSyslog> f(MakeForwarder(nullptr, stTcp, collector.Port()));
    f->setActive(true);
    // 2000 lines in all, below the default queue of 10000, so none is dropped even though the
    // collector accepts only after all senders have joined.
    const int threads = 4, each = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                f->Send(Format("%d %d", t, i));
        });
    for (auto& s : senders)
        s.join();
    ASSERT_TRUE(collector.Accept(kWaitMs));
    std::vector<std::string> messages;
    ASSERT_TRUE(collector.ReadFrames(threads * each, messages, kWaitMs));
    std::vector<int> next(threads, 0);
    long sequence = 0;
    for (const std::string& text : messages) {
        const TMessage m = Parsed(text);
        // Sequence numbers equal the arrival position, so queue order and send order are the same.
        EXPECT_EQ(m.Sequence, ++sequence) << "numbers follow the order of the queue";
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(m.Text.c_str(), "%d %d", &t, &i), 2);
        ASSERT_TRUE(t >= 0 && t < threads);
        // Within one thread the numbers i arrive 0, 1, 2... with no gap and no repeat.
        EXPECT_EQ(i, next[std::size_t(t)]++);
    }
    // Every thread's counter reached 500, so no line was lost or sent twice.
    EXPECT_EQ(next, std::vector<int>(threads, each));
}
