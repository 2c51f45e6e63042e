// Multicast across a link: two network namespaces of the test's own, joined by a veth pair,
// one holding the server and the other a plain sender. Needs root (CAP_SYS_ADMIN) and the ip
// tool; skipped, saying why, where namespaces cannot be made. Nothing is changed outside them.
#include "udp/Draludpsvr.h"

#include "tests/udp/UdpNetSupport.h"
#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace udptest;

namespace {

// Runs a command quietly; true when it succeeded.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The two namespaces, the link between them and its addresses; gone with the object.
class TLinkedNamespaces {
public:
    TLinkedNamespaces() {
        const std::string id = std::to_string(::getpid() % 100000);
        Server = "nvsrv" + id;
        Sender = "nvsnd" + id;
        ServerLink = "nvls" + id;
        SenderLink = "nvlp" + id;
        const std::string inServer = "ip netns exec " + Server + " ";
        const std::string inSender = "ip netns exec " + Sender + " ";
        Made = Run("ip netns add " + Server) && Run("ip netns add " + Sender) &&
               Run("ip link add " + ServerLink + " netns " + Server + " type veth peer name " +
                   SenderLink + " netns " + Sender) &&
               Run(inServer + "ip link set lo up") && Run(inSender + "ip link set lo up") &&
               Run(inServer + "ip addr add 10.37.0.1/24 dev " + ServerLink) &&
               Run(inSender + "ip addr add 10.37.0.2/24 dev " + SenderLink) &&
               Run(inServer + "ip addr add fd37::1/64 dev " + ServerLink + " nodad") &&
               Run(inSender + "ip addr add fd37::2/64 dev " + SenderLink + " nodad") &&
               Run(inServer + "ip link set " + ServerLink + " up") &&
               Run(inSender + "ip link set " + SenderLink + " up") &&
               LinkReady(inServer, ServerLink) && LinkReady(inSender, SenderLink);
    }
    ~TLinkedNamespaces() {
        Run("ip netns del " + Server);
        Run("ip netns del " + Sender);
    }
    bool Made = false;
    std::string Server, Sender, ServerLink, SenderLink;

private:
    // IPv6 multicast leaves a link only once the system has given it its multicast route,
    // some time after the link came up; a bounded wait.
    static bool LinkReady(const std::string& in, const std::string& link) {
        for (int i = 0; i < 100; ++i) {
            if (Run(in + "ip -6 route show table local | grep -q 'multicast ff00::/8 dev " +
                    link + "'"))
                return true;
            ::usleep(50000);
        }
        return false;
    }
};

// Moves the calling thread into a namespace while it lives; threads it starts meanwhile (the
// listeners) and sockets it makes belong to that namespace for good.
class TInNamespace {
public:
    explicit TInNamespace(const std::string& name)
        : FHome(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        Entered = target >= 0 && FHome >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
    }
    ~TInNamespace() {
        if (Entered) ::setns(FHome, CLONE_NEWNET);
        if (FHome >= 0) ::close(FHome);
    }
    bool Entered = false;

private:
    int FHome;
};

bool WaitFor(TRecorder& r, const std::string& bytes) {
    return Pump([&] {
        for (const TDatagram& d : r.Data)
            if (d.Bytes == bytes) return true;
        return false;
    });
}

class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root; not running as root";
        Link = std::make_unique<TLinkedNamespaces>();
        if (!Link->Made)
            GTEST_SKIP() << "cannot make two network namespaces joined by a veth pair "
                            "(ip netns, ip link ... type veth)";
    }
    void TearDown() override {
        EXPECT_TRUE(WaitAllListenersGone());
        Link.reset();
    }
    std::unique_ptr<TLinkedNamespaces> Link;
};

} // namespace

TEST_F(NamespaceTest, AGroupJoinedOnALinkReceivesFromTheOtherSideUntilLeft) {
    struct Case {
        const char* bindIP;
        const char* group;
        const char* senderIP;
        const char* serverIP;
    } cases[] = {
        {"0.0.0.0", "239.255.37.9", "10.37.0.2", "10.37.0.1"},
        {"::", "ff15::37", "fd37::2", "fd37::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        std::unique_ptr<TNetSocket> sender;
        {
            TInNamespace there(Link->Sender);
            ASSERT_TRUE(there.Entered);
            sender = std::make_unique<TNetSocket>(c.senderIP);
            ASSERT_TRUE(sender->Bound);
            ASSERT_TRUE(sender->SendGroupsVia(Link->SenderLink.c_str()));
        }
        TInNamespace here(Link->Server);
        ASSERT_TRUE(here.Entered);
        TRecorder r;
        TDralUdpSvr svr(nullptr);
        r.Attach(svr);
        TDralSocketHandle* b = svr.Bindings()->Add();
        b->SetIP(c.bindIP);
        b->SetPort(FreePort());
        b->Groups()->Add(c.group);
        b->SetInterface(Link->ServerLink.c_str());
        svr.setActive(true);
        ASSERT_TRUE(WaitListening(r, b));
        EXPECT_EQ(r.Count(b, udpJoinError), 0);

        ASSERT_TRUE(sender->SendTo(c.group, b->Port(), "across")) << std::strerror(errno);
        ASSERT_TRUE(WaitFor(r, "across"));
        EXPECT_EQ(r.Data[0].PeerIP, c.senderIP);

        b->Groups()->Clear();
        ASSERT_TRUE(sender->SendTo(c.group, b->Port(), "after leaving"));
        ASSERT_TRUE(sender->SendTo(c.serverIP, b->Port(), "unicast"));
        ASSERT_TRUE(WaitFor(r, "unicast"));
        Pump([] { return false; }, 50);
        ASSERT_EQ(r.Data.size(), 2u);
        EXPECT_EQ(r.Data[1].Bytes, "unicast");

        // The server's own multicast sends cross the link too, on the interface it names.
        std::unique_ptr<TNetSocket> member;
        {
            TInNamespace there(Link->Sender);
            member = std::make_unique<TNetSocket>(c.bindIP);
            ASSERT_TRUE(member->Join(c.group, Link->SenderLink.c_str()));
        }
        svr.Send(c.group, member->Port(), AnsiString("from the server"));
        std::string bytes;
        AnsiString from;
        ASSERT_TRUE(member->ReceiveFrom(bytes, from));
        EXPECT_EQ(bytes, "from the server");
        EXPECT_EQ(from, c.serverIP);
        svr.setActive(false);
    }
}
