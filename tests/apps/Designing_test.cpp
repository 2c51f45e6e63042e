// Components read into a form held as a designer holds it (csDesigning, as the previewer reads
// every form) keep their settings but start nothing: no listening socket, no thread, no
// connection to a syslog collector, no log window and no folder of its files. Read into a
// form that runs, the same text starts all of it, which shows that the probes see a start.
#include "tests/apps/MonitorProcess.h"

#include "logging/Drallog.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/FormReader.h"
#include "platform/rtl/FormWriter.h"
#include "platform/vcl/Forms.h"
#include "syslog/Syslog.h"
#include "udp/Draludplistener.h"
#include "udp/Draludpsvr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace monitortest;
namespace fs = std::filesystem;

namespace {

// A TCP syslog collector on a free loopback port that only counts the connections made to it.
class TCollector {
public:
    TCollector() {
        FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(FFd, 4) != 0 || getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("cannot listen on a loopback TCP port");
        FPort = ntohs(a.sin_port);
    }
    ~TCollector() { close(FFd); }
    unsigned short Port() const { return FPort; }
    // Whether a connection came within the time.
    bool Connected(int timeoutMs) {
        pollfd p{FFd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }

private:
    int FFd = -1;
    unsigned short FPort = 0;
};

std::string FormText(unsigned short udpPort, unsigned short syslogPort, const std::string& logs,
                     bool visible) {
    return "object Designed: TForm\n"
           "  object Udp1: TDralUdpSvr\n    Active = True\n    Bindings = <\n      item\n"
           "        IP = '127.0.0.1'\n        Port = " + std::to_string(udpPort) + "\n      end>\n"
           "  end\n"
           "  object Syslog1: TDralSyslog\n    Active = True\n    Host = '127.0.0.1'\n"
           "    Port = " + std::to_string(syslogPort) + "\n    Transport = stTcp\n  end\n"
           "  object Log1: TDralLog\n    FilePath = '" + logs + "'\n" +
           (visible ? "    Visible = True\n" : "") + "  end\n"
           "end\n";
}

// Runs the main loop's passes until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Application->ProcessMessages();
        usleep(5000);
    }
    return true;
}

} // namespace

TEST(Designing, ComponentsOfADesignedFormStartNothingAndKeepTheirSettings) {
    RegisterClasses({TDralUdpSvr::StaticClass(), TDralSyslog::StaticClass(),
                     TDralLog::StaticClass()});
    struct Case {
        bool designed;
        // A log window shown while running saves its placement beside the test program.
        bool visible;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.designed ? "designed" : "running");
        TTempFolder dir;
        TCollector collector;
        const unsigned short udpPort = FreePort();
        const std::string logs = dir.Path() + "/logs/";
        const int threads = ThreadCount();
        auto form = std::make_unique<TForm>(nullptr, 0);
        form->SetDesigning(c.designed);
        const std::string text = FormText(udpPort, collector.Port(), logs, c.visible);
        ReadComponentFromText(text, form.get(), "d.dfm");
        for (int i = 0; i < form->ComponentCount(); ++i)
            EXPECT_EQ(form->Components(i)->ComponentState().Contains(csDesigning), c.designed)
                << form->Components(i)->Name();
        auto* udp = dynamic_cast<TDralUdpSvr*>(form->FindComponent("Udp1"));
        auto* syslog = dynamic_cast<TDralSyslog*>(form->FindComponent("Syslog1"));
        auto* log = dynamic_cast<TDralLog*>(form->FindComponent("Log1"));
        ASSERT_TRUE(udp && syslog && log);
        // The settings stay what the file says, and a designer writes them back.
        EXPECT_TRUE(udp->Active());
        EXPECT_TRUE(syslog->getActive());
        EXPECT_NE(WriteComponentToText(form.get()).find("Active = True"), std::string::npos);
        // Switched off and on again, as a designer's property editor does.
        udp->setActive(false);
        udp->setActive(true);
        log->Log("a line");
        syslog->Send("a message");

        // A start shows within the time a running form is given; a designed one gets a while.
        const int waitMs = c.designed ? 300 : 5000;
        EXPECT_EQ(PumpUntil([&] { return UdpPortBound(udpPort); }, waitMs), !c.designed);
        EXPECT_EQ(collector.Connected(waitMs), !c.designed);
        EXPECT_EQ(ThreadCount() > threads, !c.designed) << ThreadCount() << " threads";
        EXPECT_EQ(log->getLog() != nullptr, !c.designed);
        form.reset();
        ASSERT_TRUE(PumpUntil([] { return TDralUdpListener::Running() == 0; }, 5000));
        EXPECT_EQ(fs::exists(logs), !c.designed) << logs;
    }
}
