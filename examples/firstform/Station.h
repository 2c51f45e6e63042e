// The station's form, read from Station.dfm: a log, a UDP server, a compass and a lamp.
#pragma once

#include "platform/vcl/Forms.h"

class TCompass;
class TDralLog;
class TDralSocketHandle;
class TDralUdpSvr;
class TLed;
class TStream;

class TStation : public TForm {
    NV_CLASS(TStation, TForm) // the class's name, as Station.dfm names it
public:
    // Reads the form; its server listens on the port Station.dfm gives, or on `port` (0 lets
    // the system choose) when one is given.
    explicit TStation(TComponent* owner, int port = -1);
    ~TStation() override;

    // Handlers named in Station.dfm; DeclareClass publishes them under those names.
    void UdpRead(TObject* Sender, TStream* AData, TDralSocketHandle* ABinding);
    void UdpEvent(TObject* Sender, TDralSocketHandle* ABinding, int iDralEvent, int iWinError);

    static void DeclareClass(TClassInfo& info);

protected:
    void Loaded() override;

private:
    // The components the form file made, found by name in Loaded.
    TDralLog* Log1 = nullptr;
    TDralUdpSvr* Udp1 = nullptr;
    TCompass* Compass1 = nullptr;
    TLed* Led1 = nullptr;
    int FPort = -1;
};
