// What the web server needs from the main thread: the visible forms, a form's picture, an
// application's answer. A server thread queues the work on the main loop and waits for it with
// a time limit; the main thread never waits for a server thread. A form's picture is drawn at
// most once per frame, and not again while the form looks the same: requests share the one
// drawing, and its PNG. The main thread only renders and copies the pixels out; the PNG is
// encoded on the thread of a request.
// Threads: Stop from the main thread; everything else from server threads.
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TWebForm {
    AnsiString Name;
    AnsiString Caption;
    int Width = 0;
    int Height = 0;
};

class TWebPictures {
public:
    // The time a drawing stays good for further requests.
    static constexpr int FrameMs = 16;

    TWebPictures();
    ~TWebPictures();

    // The PNG of the visible form of that name; false when there is none or the main thread
    // did not answer within timeoutMs.
    bool Png(const AnsiString& name, std::string& png, int timeoutMs);
    bool Forms(std::vector<TWebForm>& forms, int timeoutMs);
    // Runs the job on the main thread and waits for it; false when it did not run within
    // timeoutMs or the server stops. The job must own what it touches.
    bool OnMainThread(std::function<void()> job, int timeoutMs);
    // Waiting requests return now; queued work does nothing.
    void Stop();
    // Pictures the main thread drew.
    std::uint64_t Draws() const;
    // Forms whose latest picture is kept for the requests to come.
    std::size_t Kept() const;

    // 8-bit RGB PNG of 0x00RRGGBB pixels, row by row.
    static std::string EncodePng(int width, int height, const std::vector<std::uint32_t>& pixels);

private:
    struct TShared;
    std::shared_ptr<TShared> pShared;
};
