// The UDP server on IPv6 and multicast: addresses read and written, IPv6 loopback both ways,
// dual stack, groups joined and left on the loopback interface, source-specific joins, joins
// that fail, hosts given by name, and the new settings in form files.
#include "udp/Draludpsvr.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/rtl/SysUtils.h"
#include "tests/udp/UdpNetSupport.h"
#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace udptest;

namespace {

// Every test of this fixture needs the IPv6 loopback address and is skipped, with the reason,
// where there is none.
class NetworksTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasIPv6Loopback()) GTEST_SKIP() << "this system has no IPv6 loopback address (::1)";
    }
    // Fails the test when listener threads are still there after the wait, so no test hands
    // running listeners on to the next.
    void TearDown() override { EXPECT_TRUE(WaitAllListenersGone()); }
};

// Port 0 is the default; the IPv6 loopback test then reads the port actually bound through
// getBoundPort, while tests that send to Port() pass FreePort() instead.
TDralSocketHandle* AddBinding(TDralUdpSvr& server, const char* ip, unsigned short port = 0) {
    TDralSocketHandle* b = server.Bindings()->Add();
    b->SetIP(ip);
    b->SetPort(port);
    return b;
}

// Pumps until the recorder holds a datagram with these bytes.
bool WaitFor(TRecorder& r, const std::string& bytes) {
    // The predicate rescans every recorded datagram on each call, so a match counts even when
    // other datagrams arrived before it.
    return Pump([&] {
        for (const TDatagram& d : r.Data)
            if (d.Bytes == bytes) return true;
        return false;
    });
}

// Keeps arrival order, so comparing with a whole vector checks both which datagrams came and that
// no others did.
std::vector<std::string> Payloads(const TRecorder& r) {
    std::vector<std::string> out;
    for (const TDatagram& d : r.Data) out.push_back(d.Bytes);
    return out;
}

} // namespace

TEST(NetworkAddressTest, TextsBecomeAddressesOfTheirFamilyAndBack) {
    // A scope given by number comes back as the interface's name ("fe80::1%1" prints as
    // "fe80::1%lo"), a mapped IPv4 address prints as plain IPv4, and an empty text reads as the
    // IPv4 any address.
    struct Case {
        const char* text;
        int error;
        int family;
        const char* back; // PeerText of the address read
    } cases[] = {
        {"::1", 0, AF_INET6, "::1"},
        {"::", 0, AF_INET6, "::"},
        {"fe80::1%lo", 0, AF_INET6, "fe80::1%lo"},
        {"fe80::1%1", 0, AF_INET6, "fe80::1%lo"},
        {"fe80::1%no-such-if", ENODEV, 0, ""},
        {"fe80::1%", EINVAL, 0, ""},
        {"::g", EINVAL, 0, ""},
        {"::ffff:10.1.2.3", 0, AF_INET6, "10.1.2.3"},
        {"127.0.0.1", 0, AF_INET, "127.0.0.1"},
        {"1.2.4.300", 0, AF_INET, "1.2.5.44"}, // the dotted quad keeps its own reading
        {"", 0, AF_INET, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDralAddress a;
        // LocalAddress returns 0 or an errno value such as ENODEV or EINVAL; after a failure the
        // address is not checked.
        ASSERT_EQ(LocalAddress(c.text, 4000, a), c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(a.Family(), c.family);
        EXPECT_EQ(PeerText(a.Storage), c.back);
        EXPECT_EQ(PeerPort(a.Storage), 4000);
    }
    // The IPv6 host is bracketed so the colon before the port cannot be taken as part of the
    // address; an empty host still gets ":port".
    EXPECT_EQ(HostPort("::1", 7000), "[::1]:7000");
    EXPECT_EQ(HostPort("10.0.0.5", 4000), "10.0.0.5:4000");
    EXPECT_EQ(HostPort("", 4000), ":4000");
}

// A send's host for a socket of each family: names resolve, IPv4 reaches a dual-stack socket
// through its mapped address, and what does not resolve is refused.
TEST(NetworkAddressTest, DestinationsFollowTheSocketsFamily) {
    struct Case {
        const char* host;
        int family;
        bool mapped;
        bool ok;
        int gotFamily;
        const char* text;
    } cases[] = {
        {"127.0.0.1", AF_INET, false, true, AF_INET, "127.0.0.1"},
        {"127.0.0.1", AF_INET6, true, true, AF_INET6, "127.0.0.1"},
        {"127.0.0.1", AF_INET6, false, true, AF_INET, "127.0.0.1"},
        {"localhost", AF_INET, false, true, AF_INET, "127.0.0.1"},
        {"::1", AF_INET6, true, true, AF_INET6, "::1"},
        {"::1", AF_INET, false, true, AF_INET6, "::1"}, // for the send to refuse
        {"no-such-host.invalid", AF_INET, false, false, 0, ""},
        {"::1::2", AF_INET6, true, false, 0, ""},
        {"1.2.3", AF_INET, false, true, AF_INET, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        TDralAddress a;
        // Destination returns a bool rather than an error code; refused hosts are skipped below.
        ASSERT_EQ(Destination(c.host, 9, c.family, c.mapped, a), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.Family(), c.gotFamily);
        EXPECT_EQ(PeerText(a.Storage), c.text);
        EXPECT_EQ(PeerPort(a.Storage), 9);
    }
}

// A group is a multicast address, optionally "@source" of the same family; surrounding spaces are
// trimmed, while unicast addresses, mixed families, an empty source, names and empty text give
// EINVAL.
TEST(NetworkAddressTest, GroupTextsAreMulticastAddressesWithAnOptionalSource) {
    struct Case {
        const char* text;
        int error;
        bool source;
    } cases[] = {
        {"239.1.2.3", 0, false},       {" 224.0.0.251 ", 0, false},
        {"ff15::1:2", 0, false},       {"232.1.1.1@127.0.0.1", 0, true},
        {"ff3e::1@fe80::1%lo", 0, true}, {"10.0.0.1", EINVAL, false},
        {"::1", EINVAL, false},        {"239.1.2.3@::1", EINVAL, false},
        {"239.1.2.3@", EINVAL, false}, {"group.example", EINVAL, false},
        {"", EINVAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDralGroup g;
        ASSERT_EQ(ParseGroup(c.text, g), c.error);
        if (c.error == 0) {
            EXPECT_EQ(g.HasSource, c.source);
        }
    }
    // index starts at a non-zero value to show that empty text writes 0 rather than leaving the
    // index alone.
    unsigned index = 99;
    EXPECT_EQ(InterfaceIndex("", index), 0);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(InterfaceIndex("lo", index), 0);
    const unsigned lo = index;
    EXPECT_EQ(InterfaceIndex("127.0.0.1", index), 0);
    EXPECT_EQ(index, lo);
    EXPECT_EQ(InterfaceIndex("no-such-if0", index), ENODEV);
    EXPECT_EQ(InterfaceIndex("192.0.2.254", index), ENODEV);
}

// DralUdpEvent returns the line "Name: text on host:port", with IPv6 hosts in brackets; codes
// without a text are printed as "Undefined result code N".
TEST(NetworkAddressTest, NewCodesHaveTextsAndIPv6BindingsPrintInBrackets) {
    TDralUdpSvr svr(nullptr);
    svr.SetName("UdpSvr1");
    TDralSocketHandle* b = AddBinding(svr, "::1", 4000);
    struct Case {
        int code;
        int error;
        std::string line;
    } cases[] = {
        {udpListening, 0, "UdpSvr1: Thread listening on [::1]:4000"},
        {udpJoinError, ENODEV,
         "UdpSvr1: Error joining multicast group on [::1]:4000 - " +
             std::string(std::strerror(ENODEV))},
        {udpUnresolved, 0, "UdpSvr1: Cannot resolve host name on [::1]:4000"},
        {29, 0, "UdpSvr1: Undefined result code 29 on [::1]:4000"},
        {32, 0, "UdpSvr1: Undefined result code 32 on [::1]:4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(svr.DralUdpEvent(b, c.code, c.error), c.line);
    }
}

TEST_F(NetworksTest, IPv6LoopbackCarriesDatagramsBothWays) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    svr.SetName("S6");
    r.Attach(svr);
    TDralSocketHandle* b = AddBinding(svr, "::1");
    svr.setActive(true);
    // Waits until the recorder holds the listening event for b; the exact code list below shows no
    // error event came before it.
    ASSERT_TRUE(WaitListening(r, b));
    EXPECT_EQ(b->getBoundIP(), "::1");
    ASSERT_NE(b->getBoundPort(), 0);
    EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening}));

    TNetSocket peer("::1");
    ASSERT_TRUE(peer.SendTo("::1", b->getBoundPort(), "in"));
    ASSERT_TRUE(WaitFor(r, "in"));
    EXPECT_EQ(r.Data[0].PeerIP, "::1");
    EXPECT_EQ(r.Data[0].PeerPort, peer.Port());

    // LastTxError is 0 after a send that succeeded.
    svr.Send("::1", peer.Port(), AnsiString("out"));
    EXPECT_EQ(svr.LastTxError(), 0);
    std::string bytes;
    AnsiString from;
    ASSERT_TRUE(peer.ReceiveFrom(bytes, from));
    EXPECT_EQ(bytes, "out");
    EXPECT_EQ(from, "::1");
    // A name with an IPv6 address, where the system's hosts file has one.
    for (const char* name : {"localhost", "ip6-localhost"}) {
        TDralAddress a;
        // A name is tried only where this system resolves it to IPv6; the loop stops after the
        // first that does, and does nothing where neither does.
        if (!Destination(name, 1, AF_INET6, false, a) || a.Family() != AF_INET6) continue;
        svr.Send(name, peer.Port(), AnsiString(name));
        ASSERT_TRUE(peer.ReceiveFrom(bytes, from));
        EXPECT_EQ(bytes, name);
        break;
    }
    // A binding on an IPv6 address cannot reach an IPv4 host: a send error, not a silent loss.
    svr.Send("127.0.0.1", peer.Port(), AnsiString("to IPv4"));
    // Exactly one udpSendError event for b, and LastTxError keeps the nonzero error.
    EXPECT_EQ(r.Count(b, udpSendError), 1);
    EXPECT_NE(svr.LastTxError(), 0);
}

// One binding on "::" per case: with V6Only off, an IPv4 datagram reaches it through the
// dual-stack socket; with it on, only the IPv6 datagram arrives.
TEST_F(NetworksTest, DualStackReceivesIPv4UnlessV6Only) {
    struct Case {
        bool v6Only;
        bool ipv4Arrives;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v6Only);
        TRecorder r;
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        // FreePort is given explicitly because the senders below address b->Port(), the configured
        // port.
        TDralSocketHandle* b = AddBinding(svr, "::", FreePort());
        b->SetV6Only(c.v6Only);
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        TNetSocket v4("127.0.0.1"), v6("::1");
        ASSERT_TRUE(v4.SendTo("127.0.0.1", b->Port(), "four"));
        ASSERT_TRUE(v6.SendTo("::1", b->Port(), "six"));
        // The wait is for "six" only, and a further short pump with a never-true predicate leaves
        // time for "four", so the count does not depend on which datagram arrives first.
        ASSERT_TRUE(WaitFor(r, "six"));
        Pump([] { return false; }, 50);
        const auto got = Payloads(r);
        EXPECT_EQ(std::count(got.begin(), got.end(), "four"), c.ipv4Arrives ? 1 : 0);
        for (const TDatagram& d : r.Data)
            EXPECT_EQ(d.PeerIP, d.Bytes == "four" ? "127.0.0.1" : "::1");
        if (!c.ipv4Arrives) continue;
        // The reply to an IPv4 peer leaves the dual-stack socket as IPv4.
        svr.Send(r.Data[0].PeerIP == "127.0.0.1" ? r.Data[0].PeerIP : r.Data[1].PeerIP,
                 v4.Port(), AnsiString("back"));
        std::string bytes;
        AnsiString from;
        ASSERT_TRUE(v4.ReceiveFrom(bytes, from));
        EXPECT_EQ(bytes, "back");
        EXPECT_EQ(from, "127.0.0.1");
    }
}

TEST_F(NetworksTest, AHostThatDoesNotResolveIsReportedAndANameThatDoesIsSentTo) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddLoopbackBinding(svr);
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TPlainSocket peer;
    svr.Send("localhost", peer.Port(), AnsiString("by name"));
    std::string bytes;
    unsigned short port = 0;
    ASSERT_TRUE(peer.ReceiveFrom(bytes, port));
    EXPECT_EQ(bytes, "by name");
    EXPECT_EQ(svr.LastTxError(), 0);
    svr.Send("no-such-host.invalid", peer.Port(), AnsiString("lost"));
    // An unresolved host is one udpUnresolved event, and LastTxError then holds that code itself
    // rather than an errno value.
    EXPECT_EQ(r.Count(b, udpUnresolved), 1);
    EXPECT_EQ(svr.LastTxError(), int(udpUnresolved));
}

// IPv4 multicast on the loopback interface needs no route once the interface is named.
TEST_F(NetworksTest, AGroupJoinedOnLoopbackReceivesUntilItIsLeft) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddBinding(svr, "0.0.0.0", FreePort());
    b->Groups()->Add("239.255.37.1");
    // Naming the interface makes the join happen on loopback.
    b->SetInterface("lo");
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening}));

    TNetSocket sender("127.0.0.1");
    // Sets the sender's outgoing multicast interface to loopback, so its group datagrams are
    // delivered there.
    ASSERT_TRUE(sender.SendGroupsVia("lo"));
    ASSERT_TRUE(sender.SendTo("239.255.37.1", b->Port(), "to the group"));
    ASSERT_TRUE(WaitFor(r, "to the group"));

    // Changing the list while listening rejoins: the old group is left.
    b->Groups()->Clear();
    ASSERT_TRUE(sender.SendTo("239.255.37.1", b->Port(), "after leaving"));
    // The unicast datagram is a marker; with the short pump after it, "after leaving" has had its
    // chance to arrive, and the payload list shows it did not.
    ASSERT_TRUE(sender.SendTo("127.0.0.1", b->Port(), "unicast"));
    ASSERT_TRUE(WaitFor(r, "unicast"));
    Pump([] { return false; }, 50);
    EXPECT_EQ(Payloads(r), (std::vector<std::string>{"to the group", "unicast"}));

    // Adding a group while listening joins it at once, without restarting the binding, and without
    // a join error.
    b->Groups()->Add("239.255.37.2");
    ASSERT_TRUE(sender.SendTo("239.255.37.2", b->Port(), "rejoined"));
    ASSERT_TRUE(WaitFor(r, "rejoined"));
    EXPECT_EQ(r.Count(b, udpJoinError), 0);
}

TEST_F(NetworksTest, ASourceSpecificJoinReceivesFromItsSourceOnly) {
    TRecorder r;
    TDralUdpSvr svr(nullptr);
    r.Attach(svr);
    TDralSocketHandle* b = AddBinding(svr, "0.0.0.0", FreePort());
    b->Groups()->Add("232.1.37.1@127.0.0.1");
    b->SetInterface("lo");
    svr.setActive(true);
    ASSERT_TRUE(WaitListening(r, b));
    TNetSocket chosen("127.0.0.1"), other("127.0.0.2");
    ASSERT_TRUE(chosen.SendGroupsVia("lo"));
    ASSERT_TRUE(other.SendGroupsVia("lo"));
    // The other source sends first, so had its datagram passed the filter it would be recorded
    // before the wait for the chosen one ends.
    ASSERT_TRUE(other.SendTo("232.1.37.1", b->Port(), "other source"));
    ASSERT_TRUE(chosen.SendTo("232.1.37.1", b->Port(), "chosen source"));
    ASSERT_TRUE(WaitFor(r, "chosen source"));
    Pump([] { return false; }, 50);
    EXPECT_EQ(Payloads(r), (std::vector<std::string>{"chosen source"}));
    EXPECT_EQ(r.Data[0].PeerIP, "127.0.0.1");
}

TEST_F(NetworksTest, AJoinThatFailsIsAnEventAndUnicastGoesOn) {
    struct Case {
        const char* group;
        const char* interfaceName;
        int error;
    } cases[] = {
        {"239.255.37.3", "no-such-if0", ENODEV},
        {"10.1.2.3", "", EINVAL},
        {"ff15::37", "lo", 0}, // an IPv6 group on an IPv4 socket: the system's refusal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        TRecorder r;
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        TDralSocketHandle* b = AddLoopbackBinding(svr);
        b->Groups()->Add(c.group);
        b->SetInterface(c.interfaceName);
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        // A join failure is reported between starting and listening, and listening still follows:
        // the binding keeps working for unicast.
        EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpJoinError, udpListening}));
        // Only one server with one binding records here, so the first join error among all events
        // belongs to b.
        const auto join = std::find_if(r.Events.begin(), r.Events.end(), [](const auto& e) {
            return e.Code == udpJoinError;
        });
        // The third case's error is whatever the system gives, so only its being nonzero is
        // checked.
        if (c.error != 0) {
            EXPECT_EQ(join->Error, c.error);
        }
        EXPECT_NE(join->Error, 0);
        TPlainSocket peer;
        // Plain unicast still reaches the binding whose join failed.
        ASSERT_TRUE(peer.SendTo(b->Port(), "still here"));
        ASSERT_TRUE(WaitFor(r, "still here"));
        // A failing group given while listening is reported at once, in the main thread.
        // (the second failure of the rejoin is counted as a repeat).
        b->Groups()->Add("not a group");
        EXPECT_EQ(r.Events.back().Code, udpJoinError);
        EXPECT_EQ(r.Count(b, udpJoinError), 2);
    }
}

namespace {

// A bare owner component for the form round trip; its destructor frees the components it owns,
// including the server created with new below.
class TNetHost : public TComponent {
    NV_CLASS(TNetHost, TComponent)
public:
    using TComponent::TComponent;
    ~TNetHost() override { DestroyComponents(); }
    // Declares no properties of its own.
    static void DeclareClass(TClassInfo&) {}
};
NV_IMPLEMENT_CLASS_PROPS(TNetHost, TComponent)

struct Registrar {
    // Registers both classes so the reader can create the components named in the text.
    Registrar() { RegisterClasses({TNetHost::StaticClass(), TDralUdpSvr::StaticClass()}); }
} registrar;

} // namespace

TEST(NetworkFormTest, GroupsAndNetworkSettingsAreStoredAndReadBack) {
    TNetHost host(nullptr);
    host.SetName("Host");
    auto* svr = new TDralUdpSvr(&host);
    svr->SetName("UdpSvr1");
    TDralSocketHandle* b = svr->Bindings()->Add();
    b->SetIP("::");
    b->SetV6Only(true);
    b->Groups()->Add("239.1.2.3");
    b->Groups()->Add("ff15::1@fe80::1%lo");
    b->SetInterface("eth0");
    b->SetMulticastTTL(4);
    b->SetMulticastLoop(false);
    // The second binding changes only its IP, to show that default settings are left out of the
    // text.
    svr->Bindings()->Add()->SetIP("127.0.0.1"); // every setting at its default
    const AnsiString text = WriteComponentToText(&host);
    struct Case {
        const char* line;
        bool stored;
    } cases[] = {
        {"V6Only = True", true},
        {"Groups = '239.1.2.3,ff15::1@fe80::1%lo'", true},
        {"Interface = 'eth0'", true},
        {"MulticastTTL = 4", true},     {"MulticastLoop = False", true},
        {"V6Only = False", false},      {"MulticastTTL = 1", false},
        {"MulticastLoop = True", false},
    };
    // Each non-default setting of the first binding must appear, and the default values (V6Only
    // False, MulticastTTL 1, MulticastLoop True) must not appear anywhere.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(text.find(c.line) != AnsiString::npos, c.stored) << text;
    }
    // The binding at its defaults stores its IP only.
    EXPECT_EQ(text.find("Groups"), text.rfind("Groups")) << text;

    TNetHost copy(nullptr);
    // Reads into a fresh owner; the server is found again by its stored name.
    ReadComponentFromText(text, &copy);
    auto* read = dynamic_cast<TDralUdpSvr*>(copy.FindComponent("UdpSvr1"));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->Bindings()->Count(), 2);
    TDralSocketHandle* r0 = read->Bindings()->Items(0);
    EXPECT_EQ(r0->IP(), "::");
    EXPECT_TRUE(r0->V6Only());
    ASSERT_EQ(r0->Groups()->Count(), 2);
    // Groups come back in the order they were added, the source-specific one intact with its
    // scope.
    EXPECT_EQ(r0->Groups()->Get(0), "239.1.2.3");
    EXPECT_EQ(r0->Groups()->Get(1), "ff15::1@fe80::1%lo");
    EXPECT_EQ(r0->Interface(), "eth0");
    EXPECT_EQ(r0->MulticastTTL(), 4);
    EXPECT_FALSE(r0->MulticastLoop());
    TDralSocketHandle* r1 = read->Bindings()->Items(1);
    // The second binding reads back at the defaults: V6Only off, no groups, TTL 1 and loop on.
    EXPECT_FALSE(r1->V6Only());
    EXPECT_EQ(r1->Groups()->Count(), 0);
    EXPECT_EQ(r1->MulticastTTL(), 1);
    EXPECT_TRUE(r1->MulticastLoop());
}
