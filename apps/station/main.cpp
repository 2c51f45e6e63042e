// station: the smallest application of the components, made in code rather than from a form
// file. Datagrams arriving on 127.0.0.1:7000 are logged, naming their sender, in a log window
// and in the day's file under ./log/; without --window there is no screen to see the window
// on, so each line also goes to standard output. A datagram "quit" ends it; the log saves what
// it holds.
//
//   station [--window] | --help | --version
#include "logging/Drallog.h"
#include "logging/Log.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/VersionInfo.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "udp/Draludpsvr.h"

#include <cstdio>

// A datagram is logged as one line: line ends closing it are dropped and every other control
// character shows as a dot, so that no sender can start a line that reads as another's.
AnsiString OneLine(AnsiString text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';
    return text;
}

class TStation : public TForm {
public:
    explicit TStation(TComponent* owner) : TForm(owner, 0) {
        SetCaption("Station");
        log = new TDralLog(this);
        log->setTitle("Station");
        log->setFilePath("./log/"); // one file a day: ./log/2026/Dec/12.Log
        log->setVisible(true);      // the window shows once made (Visible is false by default)
        log->Loaded();              // a form file calls this once the form is read

        udp = new TDralUdpSvr(this);
        TDralSocketHandle* binding = udp->Bindings()->Add();
        binding->SetIP("127.0.0.1");
        binding->SetPort(7000);
        udp->SetOnUDPRead(TUDPReadEvent(this, &TStation::Received));
        udp->setActive(true); // one listener thread per binding (Active is false by default)

        auto* note = new TLabel(this);
        note->SetParent(this);
        note->SetBounds(12, 12, 0, 0);
        note->SetCaption("Listening on 127.0.0.1:7000; a datagram \"quit\" ends the station.");
        // Beside the log window, wherever that was left last time.
        const TRect beside = log->getLog()->BoundsRect();
        SetBounds(beside.Right + 8, beside.Top, note->Width() + 24, 80);
    }

    bool printLines = false; // no window to read them in: each line to standard output too

    // Called on the main thread for every datagram.
    void Received(TObject*, TStream* data, TDralSocketHandle* binding) {
        AnsiString payload(std::size_t(data->Size()), '\0');
        data->Read(payload.data(), int(payload.size()));
        const AnsiString text = OneLine(payload);
        const AnsiString line = binding->PeerIP() + ": " + text;
        log->Log(line); // Log may be called from any thread
        if (printLines) {
            std::printf("%s %s\n", FormatDateTime("hh:nn:ss", Now()).c_str(), line.c_str());
            std::fflush(stdout);
        }
        if (text == "quit") Application->Terminate();
    }

private:
    TDralLog* log;
    TDralUdpSvr* udp;
};

int main(int argc, char** argv) {
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const AnsiString arg = argv[i];
        if (arg == "--window") {
            window = true;
        } else if (arg == "--help") {
            std::printf("usage: station [--window] | --help | --version\n"
                        "  logs each datagram sent to 127.0.0.1:7000 in ./log/; \"quit\" ends it\n"
                        "  --window   show the form and its log on the X display ($DISPLAY);\n"
                        "             without it each logged line goes to standard output\n");
            return 0;
        } else if (arg == "--version") { // the version block the build stamped into the program
            const AnsiString version = FileVersionString("/proc/self/exe", "ProductVersion");
            std::printf("Norvanta Station %s\n",
                        version.empty() ? "(no version block)" : version.c_str());
            return 0;
        } else {
            std::fprintf(stderr, "station: unknown option \"%s\" (see station --help)\n", argv[i]);
            return 2;
        }
    }
    try {
        if (window) Application->UseDisplay("x11");
        TStation* station = nullptr;
        Application->CreateForm(station);
        station->printLines = !window;
        Application->Run();
        delete station; // the log shows and saves every line it still holds
    } catch (const Exception& e) {
        std::fprintf(stderr, "station: %s\n", e.Message().c_str());
        return 1;
    }
}
