// The UDP server read from a form: properties applied to the bindings read, the bindings
// started in Loaded, then event 1, then each binding's events 7 and 8, whatever the order of
// the properties in the file.
#include "udp/Draludpsvr.h"

#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/rtl/SysUtils.h"
#include "tests/udp/UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace udptest;

namespace {

// Host component for the forms: its two handlers are registered under the names the form text
// gives after OnUDPRead and OnUDPEvent, and each forwards to Recorder so the tests can inspect
// what the server raised.
class TUdpHost : public TComponent {
    NV_CLASS(TUdpHost, TComponent)
public:
    using TComponent::TComponent;
    // The server reports its destruction to the recorder: it must go while the recorder lives.
    ~TUdpHost() override { DestroyComponents(); }
    // Members are destroyed only after the destructor's body, so Recorder is still alive while
    // DestroyComponents frees the owned server and records its last report.
    TRecorder Recorder;
    void UdpEvent(TObject* s, TDralSocketHandle* b, int c, int e) { Recorder.UdpEvent(s, b, c, e); }
    void UdpRead(TObject* s, TStream* d, TDralSocketHandle* b) { Recorder.UdpRead(s, d, b); }
    // The names passed to Method are the ones the form lines "OnUDPRead = UdpRead" and "OnUDPEvent
    // = UdpEvent" refer to.
    static void DeclareClass(TClassInfo& info) {
        TClassBuilder<TUdpHost> b(info);
        b.Method("UdpEvent", &TUdpHost::UdpEvent);
        b.Method("UdpRead", &TUdpHost::UdpRead);
    }
};
NV_IMPLEMENT_CLASS_PROPS(TUdpHost, TComponent)

struct Registrar {
    // A global object, so both classes are registered before any test runs and the reader can
    // create objects from the class names in the text.
    Registrar() { RegisterClasses({TUdpHost::StaticClass(), TDralUdpSvr::StaticClass()}); }
} registrar;

class ServerFormTest : public ::testing::Test {
protected:
    // Checked after every test, so a binding left running fails the test that started it rather
    // than the next one.
    void TearDown() override { EXPECT_TRUE(WaitAllListenersGone()); }
};

} // namespace

TEST_F(ServerFormTest, FormWithTwoActiveBindingsGivesCreatedThenStartingAndListeningForEach) {
    // One port per binding; only p2 receives the datagram below.
    const unsigned short p1 = FreePort(), p2 = FreePort();
    // Active = True comes before BufferSize and Bindings in the text, so the checks below show
    // that starting waited until everything had been read.
    const AnsiString text = Format(
        "object Host: TUdpHost\n"
        "  object UdpSvr1: TDralUdpSvr\n"
        "    Active = True\n"
        "    BufferSize = 1024\n"
        "    Bindings = <\n"
        "      item\n        IP = '127.0.0.1'\n        Port = %d\n      end\n"
        "      item\n        IP = '127.0.0.1'\n        Port = %d\n      end>\n"
        "    OnUDPRead = UdpRead\n"
        "    OnUDPEvent = UdpEvent\n"
        "  end\n"
        "end\n",
        int(p1), int(p2));
    // No owner: the reader adds the server to this host as an owned component, freed by the host's
    // destructor.
    TUdpHost host(nullptr);
    ReadComponentFromText(text, &host);
    // Found by the name in the form; the cast gives null if no component has that name or it is of
    // another class.
    auto* svr = dynamic_cast<TDralUdpSvr*>(host.FindComponent("UdpSvr1"));
    ASSERT_NE(svr, nullptr);
    TRecorder& r = host.Recorder;
    ASSERT_FALSE(r.Events.empty());
    // udpCreated carries no binding and comes before any binding's events, although the handlers
    // are bound only late in the text.
    EXPECT_EQ(r.Events.front(), (TEventRecord{nullptr, udpCreated, 0}));
    ASSERT_EQ(svr->Bindings()->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        TDralSocketHandle* b = svr->Bindings()->Items(i);
        // WaitListening pumps until this binding is listening; the exact code list then shows it
        // was started once, not once per property read.
        ASSERT_TRUE(WaitListening(r, b));
        EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening}));
    }
    // The buffer size read from the form applies: a longer datagram arrives cut.
    TPlainSocket peer;
    // 3000 bytes against a BufferSize of 1024: the recorded read must hold the first 1024 bytes
    // only.
    ASSERT_TRUE(peer.SendTo(p2, std::string(3000, 'x')));
    // Pump runs the loop until the condition holds or it gives up and returns false.
    ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
    EXPECT_EQ(r.Data[0].Bytes, std::string(1024, 'x'));
}


TEST_F(ServerFormTest, WrittenFormStoresSettingsAndBindingsButNoReadOnlyValues) {
    TUdpHost host(nullptr);
    host.SetName("Host");
    auto* svr = new TDralUdpSvr(&host);
    svr->SetName("UdpSvr1");
    svr->setBroadcast(true);
    svr->setDefaultPort(5000);
    svr->SetOnUDPEvent(TUDPEventEvent(&host, &TUdpHost::UdpEvent));
    // Added after setDefaultPort(5000), so this binding takes port 5000, which accounts for the
    // expected "Port = 5000" line.
    TDralSocketHandle* b = svr->Bindings()->Add();
    b->SetIP("127.0.0.1");
    b->Receive("10.1.2.3", 4321, "x", 1); // gives the binding a sender to show
    // A port of 0 is expected to leave no "Port = 0" line, and the copy read back still has 0.
    svr->Bindings()->Add()->SetPort(0);
    const AnsiString text = WriteComponentToText(&host);
    // Each case is a substring of the written text and whether it must appear; BufferSize stays at
    // its default and OnUDPRead is never set, so neither is expected.
    struct Case {
        const char* line;
        bool stored;
    } cases[] = {
        {"BroadcastEnabled = True", true}, {"DefaultPort = 5000", true},
        {"Port = 5000", true},             {"IP = '127.0.0.1'", true},
        {"OnUDPEvent = UdpEvent", true},   {"Active", false},
        {"BufferSize", false},             {"OnUDPRead", false},
        {"LastTxError", false},            {"PeerIP", false},
        {"PeerPort", false},               {"Port = 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The whole text is printed when a case fails.
        EXPECT_EQ(text.find(c.line) != AnsiString::npos, c.stored) << text;
    }

    // Reading the text into a fresh host checks that what was written restores the same settings,
    // without the sender's address.
    TUdpHost copy(nullptr);
    ReadComponentFromText(text, &copy);
    auto* read = dynamic_cast<TDralUdpSvr*>(copy.FindComponent("UdpSvr1"));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->BroadcastEnabled());
    EXPECT_EQ(read->DefaultPort(), 5000);
    ASSERT_EQ(read->Bindings()->Count(), 2);
    EXPECT_EQ(read->Bindings()->Items(0)->IP(), "127.0.0.1");
    EXPECT_EQ(read->Bindings()->Items(0)->Port(), 5000);
    EXPECT_EQ(read->Bindings()->Items(0)->PeerIP(), "");
    EXPECT_EQ(read->Bindings()->Items(1)->Port(), 0);
    // Loaded reported the read server to the handler bound by name.
    EXPECT_EQ(copy.Recorder.Events, std::vector<TEventRecord>({{nullptr, udpCreated, 0}}));
}

// A form file written by hand (or by another tool) may name Active after the bindings: the
// bindings still start once, in Loaded, with every setting in place, and nothing fails.
TEST_F(ServerFormTest, ThePropertiesOrderInTheFileDoesNotMatter) {
    struct Case {
        const char* name;
        const char* before; // lines before the bindings
        const char* after;  // lines after them
    } cases[] = {
        {"Active first", "    Active = True\n", ""},
        {"Active after the bindings", "", "    Active = True\n"},
        {"every setting after the bindings", "",
         "    Active = True\n    BroadcastEnabled = True\n    BufferSize = 16\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new free port per case, so one case's listener cannot clash with the next one's.
        const unsigned short port = FreePort();
        const AnsiString text = Format("object Host: TUdpHost\n"
                                       "  object UdpSvr1: TDralUdpSvr\n"
                                       "%s"
                                       "    Bindings = <\n"
                                       "      item\n        IP = '127.0.0.1'\n"
                                       "        Port = %d\n      end>\n"
                                       "%s"
                                       "    OnUDPRead = UdpRead\n"
                                       "    OnUDPEvent = UdpEvent\n"
                                       "  end\n"
                                       "end\n",
                                       c.before, int(port), c.after);
        TUdpHost host(nullptr);
        ReadComponentFromText(text, &host);
        auto* svr = dynamic_cast<TDralUdpSvr*>(host.FindComponent("UdpSvr1"));
        ASSERT_NE(svr, nullptr);
        TRecorder& r = host.Recorder;
        TDralSocketHandle* b = svr->Bindings()->Items(0);
        ASSERT_TRUE(WaitListening(r, b));
        // A false condition makes Pump run the loop for a bounded while, so a late second start
        // would show up in Codes.
        Pump([] { return false; }, 20);
        EXPECT_EQ(r.Events.front(), (TEventRecord{nullptr, udpCreated, 0}));
        EXPECT_EQ(r.Codes(b), (std::vector<int>{udpThreadStarting, udpListening}));
        TPlainSocket peer;
        ASSERT_TRUE(peer.SendTo(port, std::string(20, 'x')));
        ASSERT_TRUE(Pump([&] { return !r.Data.empty(); }));
        // Only the third case sets BufferSize to 16, so there the 20-byte datagram arrives cut to
        // 16; the other cases keep the default 8192 and get all 20 bytes.
        EXPECT_EQ(r.Data[0].Bytes.size(), svr->BufferSize() == 16 ? 16u : 20u);
    }
}
