// The station: every datagram is logged with its sender and flashes the lamp; "heading N"
// turns the compass; "quit" ends the program.
#include "Station.h"

#include "displays/Compass.h"
#include "displays/Led.h"
#include "logging/Drallog.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Streams.h"
#include "udp/Draludplistener.h"
#include "udp/Draludpsvr.h"

#include <cstdio>
#include <cstdlib>

NV_IMPLEMENT_CLASS_PROPS(TStation, TForm) // with DeclareClass

void TStation::DeclareClass(TClassInfo& info) {
    TClassBuilder<TStation> b(info);
    b.Method("UdpRead", &TStation::UdpRead);
    b.Method("UdpEvent", &TStation::UdpEvent);
}

TStation::TStation(TComponent* owner, int port) : TForm(owner), FPort(port) {
    // Every class the form file names must be registered before it is read.
    RegisterClasses({TDralLog::StaticClass(), TDralUdpSvr::StaticClass(),
                     TCompass::StaticClass(), TLed::StaticClass()});
    InitForm(TStation::StaticClass()); // reads the resource TSTATION: Station.dfm
}

// The components outlive this part of the form: their last reports must not reach it.
TStation::~TStation() {
    if (Udp1) {
        Udp1->SetOnUDPRead(nullptr);
        Udp1->SetOnUDPEvent(nullptr);
    }
}

// Called once the whole file is read, before the components' own Loaded: the server's first
// report already finds Log1 here, and the server starts (Active = True) on the port set here.
void TStation::Loaded() {
    Log1 = dynamic_cast<TDralLog*>(FindComponent("Log1"));
    Udp1 = dynamic_cast<TDralUdpSvr*>(FindComponent("Udp1"));
    Compass1 = dynamic_cast<TCompass*>(FindComponent("Compass1"));
    Led1 = dynamic_cast<TLed*>(FindComponent("Led1"));
    if (FPort >= 0) Udp1->Bindings()->Items(0)->SetPort(FPort);
    // No reading until the first heading. The gauge draws its picture only when its reading
    // changes, so this also draws the title, units and size the file gave it.
    Compass1->SetValid(false);
    TForm::Loaded();
}

void TStation::UdpRead(TObject*, TStream* AData, TDralSocketHandle* ABinding) {
    AnsiString text(std::size_t(AData->Size()), '\0');
    AData->Read(text.data(), int(text.size()));
    Log1->Log(ABinding->PeerIP() + ": " + text);
    Led1->set(!Led1->State());
    if (text.rfind("heading ", 0) == 0) {
        const int degrees = std::atoi(text.c_str() + 8);
        Compass1->SetValid(true);
        Compass1->SetAngleValue(degrees, degrees * 10); // the reading is in tenths
    }
    if (text == "quit") Application->Terminate();
}

void TStation::UdpEvent(TObject*, TDralSocketHandle* ABinding, int iDralEvent, int iWinError) {
    Log1->Log(Udp1->DralUdpEvent(ABinding, iDralEvent, iWinError));
    if (iDralEvent == udpListening) { // with port 0 the system's choice is known only now
        std::printf("Listening on %s:%u\n", ABinding->getBoundIP().c_str(),
                    unsigned(ABinding->getBoundPort()));
        std::fflush(stdout);
    }
}
