// station: the smallest application of the components, made in code rather than from a form
// file. Datagrams arriving on 127.0.0.1:7000 are logged, naming their sender, in a log window
// and in the day's file under ./log/. A datagram "quit" ends it; the log saves what it holds.
#include "logging/Drallog.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/Forms.h"
#include "udp/Draludpsvr.h"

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
        log->Loaded();               // a form file calls this once the form is read

        udp = new TDralUdpSvr(this);
        TDralSocketHandle* binding = udp->Bindings()->Add();
        binding->SetIP("127.0.0.1");
        binding->SetPort(7000);
        udp->SetOnUDPRead(TUDPReadEvent(this, &TStation::Received));
        udp->setActive(true); // one listener thread per binding
    }

    // Called on the main thread for every datagram.
    void Received(TObject*, TStream* data, TDralSocketHandle* binding) {
        AnsiString payload(std::size_t(data->Size()), '\0');
        data->Read(payload.data(), int(payload.size()));
        const AnsiString text = OneLine(payload);
        log->Log(binding->PeerIP() + ": " + text); // Log may be called from any thread
        if (text == "quit") Application->Terminate();
    }

private:
    TDralLog* log;
    TDralUdpSvr* udp;
};

int main(int argc, char** argv) {
    TStation* station = nullptr;
    Application->CreateForm(station);
    if (argc > 1 && AnsiString(argv[1]) == "--window") Application->UseDisplay("x11");
    Application->Run();
    delete station; // the log shows and saves every line it still holds
}
