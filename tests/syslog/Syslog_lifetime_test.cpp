// The forwarder's lifetime under its own handler: OnLink, raised as the link comes up and,
// after a stop has returned, as the stopped sender's last word, may free the forwarder, switch
// it off and on, or free another forwarder. Nothing hangs or touches freed memory, no handler
// runs inside a stop or a destructor, every line reaches the collector, and a link change
// still on its way when its forwarder is destroyed is dropped.
#include "syslog/Syslog.h"
#include "syslog/Syslogresolver.h"

#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"
#include "tests/syslog/Collector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace syslogtest;

namespace {

const int kWaitMs = 20000;
constexpr int kLines = 10;

enum TTrigger { onLinked, onStopped };
enum TAction { acFree, acOffOn, acFreeOther };

const char* const kTriggerNames[] = {"Linked", "Stopped"};
const char* const kActionNames[] = {"FreesTheForwarder", "SwitchesItOffAndOn", "FreesAnother"};

bool PumpUntil(const std::function<bool()>& done) {
    return MainLoop().PumpUntil(done, kWaitMs);
}

// Two forwarders to one collector; the first one's handler acts once, on the trigger.
class TScene : public TObject {
public:
    std::unique_ptr<TDralSyslog> Forwarder, Other;
    TTrigger Trigger;
    TAction Action;
    bool Acted = false;
    bool Stopping = false;
    int HandlersInsideStop = 0;

    TScene(TTrigger trigger, TAction action, unsigned short port)
        : Trigger(trigger), Action(action) {
        Forwarder = Make(port, &TScene::Link);
        Other = Make(port, &TScene::OtherLink);
    }
    std::unique_ptr<TDralSyslog> Make(unsigned short port,
                                      void (TScene::*handler)(TObject*, bool, const AnsiString&)) {
        auto f = std::make_unique<TDralSyslog>(nullptr);
        f->setHost("127.0.0.1");
        f->setPort(port);
        f->SetOnLink(TSyslogLinkEvent(this, handler));
        return f;
    }
    void Link(TObject* Sender, bool bLinked, const AnsiString& asReason) {
        HandlersInsideStop += Stopping;
        if ((Trigger == onLinked && bLinked) || (Trigger == onStopped && asReason == "stopped"))
            Act(static_cast<TDralSyslog*>(Sender));
    }
    void OtherLink(TObject*, bool, const AnsiString&) { HandlersInsideStop += Stopping; }

    // Stops or frees as the application would, with the watch on.
    void Stop(const std::function<void()>& stop) {
        Stopping = true;
        stop();
        Stopping = false;
    }

private:
    void Act(TDralSyslog* forwarder) {
        if (Acted) return;
        Acted = true;
        switch (Action) {
        case acFree:
            Stop([&] { Forwarder.reset(); });
            break;
        case acOffOn:
            Stop([&] { forwarder->setActive(false); });
            forwarder->setActive(true);
            break;
        case acFreeOther:
            Stop([&] { Other.reset(); });
            break;
        }
    }
};

// The texts of the datagrams that reach the collector until `count` are in or the time is up.
std::multiset<std::string> Collect(TUdpCollector& collector, std::size_t count) {
    std::multiset<std::string> texts;
    std::string datagram;
    while (texts.size() < count && collector.Receive(datagram, 5000)) {
        TMessage m;
        if (ParseMessage(datagram, m)) texts.insert(m.Text);
    }
    return texts;
}

class SyslogLifetimeTest : public ::testing::TestWithParam<std::tuple<TTrigger, TAction>> {};

} // namespace

TEST_P(SyslogLifetimeTest, OnLinkMayFreeOrRestartAForwarderAndNoLineIsLost) {
    const auto [trigger, action] = GetParam();
    TUdpCollector collector;
    TScene s(trigger, action, collector.Port());
    s.Forwarder->setActive(true);
    s.Other->setActive(true);
    std::multiset<std::string> sent;
    for (int i = 0; i < kLines; ++i) {
        s.Forwarder->Send(Format("first %d", i));
        s.Other->Send(Format("other %d", i));
        sent.insert({Format("first %d", i), Format("other %d", i)});
    }
    if (trigger == onStopped) {
        ASSERT_TRUE(
            PumpUntil([&] { return s.Forwarder->Linked() && s.Forwarder->Pending() == 0; }));
        s.Stop([&] { s.Forwarder->setActive(false); });
    }
    ASSERT_TRUE(PumpUntil([&] { return s.Acted; }));
    // What an active forwarder left sends from now on arrives too; a restarted one is active
    // again, a stopped one that was not restarted stays stopped.
    if (s.Forwarder)
        EXPECT_EQ(s.Forwarder->getActive(), trigger == onLinked || action == acOffOn);
    for (TDralSyslog* f : {s.Forwarder.get(), s.Other.get()}) {
        if (!f || !f->getActive()) continue;
        f->Send("after");
        sent.insert("after");
    }
    EXPECT_EQ(Collect(collector, sent.size()), sent);
    for (TDralSyslog* f : {s.Forwarder.get(), s.Other.get()})
        if (f) EXPECT_EQ(f->Dropped(), 0u);
    EXPECT_EQ(s.HandlersInsideStop, 0);
    EXPECT_EQ(bool(s.Forwarder), action != acFree);
    EXPECT_EQ(bool(s.Other), action != acFreeOther);
    s.Stop([&] {
        s.Forwarder.reset();
        s.Other.reset();
    });
    MainLoop().PumpUntil([] { return false; }, 20);
    EXPECT_EQ(s.HandlersInsideStop, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryHandler, SyslogLifetimeTest,
    ::testing::Combine(::testing::Values(onLinked, onStopped),
                       ::testing::Values(acFree, acOffOn, acFreeOther)),
    [](const auto& info) {
        return std::string(kTriggerNames[std::get<0>(info.param)]) + "_" +
               kActionNames[std::get<1>(info.param)];
    });

// The link changes a forwarder's sender reported are still queued when the forwarder goes:
// none of them reaches a handler with the freed forwarder.
TEST(SyslogLifetime, LinkChangesOnTheirWayWhenTheForwarderGoesAreDropped) {
    TUdpCollector collector;
    TScene s(onLinked, acFree, collector.Port());
    s.Acted = true; // the handler only counts
    int told = 0;
    struct TCounter : TObject {
        int* Told;
        void Link(TObject*, bool, const AnsiString&) { ++*Told; }
    } counter;
    counter.Told = &told;
    s.Forwarder->SetOnLink(TSyslogLinkEvent(&counter, &TCounter::Link));
    s.Forwarder->setActive(true);
    // The sender links at once over UDP; its report waits in the queue, as the loop has not run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!s.Forwarder->Linked() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(s.Forwarder->Linked());
    s.Forwarder.reset();
    MainLoop().PumpUntil([] { return false; }, 50);
    EXPECT_EQ(told, 0);
}

namespace {

// A resolver that does not answer until the test lets it, within a bounded wait.
std::mutex gResolverLock;
std::condition_variable gResolverSignal;
bool gResolverReleased = false;
int gResolverCalls = 0;

int SilentResolver(const char*, const char*, const addrinfo*, addrinfo**) {
    std::unique_lock lock(gResolverLock);
    ++gResolverCalls;
    gResolverSignal.wait_for(lock, std::chrono::seconds(30), [] { return gResolverReleased; });
    return EAI_AGAIN;
}

} // namespace

// The collector's name goes to a resolver that never answers: stopping still takes no longer
// than the close timeout, and the line it could not send is counted as dropped.
TEST(SyslogLifetime, AStopEndsInTimeWhileTheResolverDoesNotAnswer) {
    TSyslogResolver::SetResolveCall(&SilentResolver);
    {
        std::lock_guard lock(gResolverLock);
        gResolverReleased = false;
        gResolverCalls = 0;
    }
    auto f = std::make_unique<TDralSyslog>(nullptr);
    f->setHost("collector.example");
    f->setActive(true);
    f->Send("waits for the name");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        std::lock_guard lock(gResolverLock);
        if (gResolverCalls > 0) break;
    }
    const auto start = std::chrono::steady_clock::now();
    f->setActive(false);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(TDralSyslog::CloseTimeoutMs + 1000));
    EXPECT_EQ(f->Dropped(), 1u);
    f.reset();
    {
        std::lock_guard lock(gResolverLock);
        gResolverReleased = true;
    }
    gResolverSignal.notify_all();
    TSyslogResolver::SetResolveCall(nullptr);
}
