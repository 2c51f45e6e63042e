// A private Xvfb server for tests that show real windows, and the lookup of a window by its
// name through a second connection. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Xlib's own names for a connection and a window, without Xlib's macros.
typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace testsupport {

// A private X server on the first free display from :93, which reports its number on the
// -displayfd pipe once it accepts connections, or closes the pipe when it gives up. Its one
// screen is width x height, 24 bits deep; it keeps running when its last client goes.
class TXvfb {
public:
    explicit TXvfb(int width = 1280, int height = 1024) : FWidth(width), FHeight(height) {}
    ~TXvfb();
    // False, with the reason, where Xvfb is missing or no display is free.
    bool Start(std::string& why);
    // Runs twm on the server, as a user's desktop would, until the server is stopped; true once
    // twm manages the screen. False, with the reason, where twm is missing or does not start.
    bool StartWindowManager(std::string& why);
    const std::string& Name() const { return FName; }

private:
    bool TryDisplay(const std::string& program, int display);
    bool WindowManagerRuns() const;

    int FWidth;
    int FHeight;
    pid_t FPid = 0;
    pid_t FWmPid = 0;
    std::string FWmConfig;
    std::string FName;
};

// The first window below parent whose name the predicate accepts, or 0.
Window FindWindow(Display* display, Window parent,
                  const std::function<bool(const std::string& name)>& accept);
Window FindWindowNamed(Display* display, const std::string& name);

} // namespace testsupport
