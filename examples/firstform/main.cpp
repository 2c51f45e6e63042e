// station: a log, a UDP server, a compass and a lamp, made from the form file Station.dfm.
//
//   station [PORT] [--window] [--png FILE]
//
// Listens on 127.0.0.1:7100, as Station.dfm says, or on PORT (0 lets the system choose) until
// a datagram "quit" arrives; --window shows the form on the X display, --png saves a picture
// of it at the end.
#include "Station.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int port = -1; // the form file's
    const char* png = nullptr;
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) window = true;
        else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) png = argv[++i];
        else port = std::atoi(argv[i]);
    }
    try {
        if (window) Application->UseDisplay("x11");
        // Reads Station.dfm; the server starts listening and says "Listening on ..." once it
        // does.
        auto* station = new TStation(Application, port);
        Application->SetMainForm(station);
        Application->Run(); // shows the form, runs until "quit"
        if (png) station->SaveToPng(png);
        delete station; // the log saves every line it holds
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "station: %s\n", e.Message().c_str());
        return 1;
    }
}
