// The X11 display backend's own state, shared by its window side (X11Backend.cpp) and its
// event side (X11Events.cpp). Xlib is included here only, never through a public header.
#pragma once

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/X11Backend.h"

// Xlib names a type Screen, which is the name of the platform's global screen object.
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef Screen

#include <algorithm>
#include <map>
#include <vector>

namespace x11 {

// One form's window and what was last sent to it or heard from the server about it.
struct FormWindow {
    TForm* Form = nullptr;
    Window Id = 0;
    bool Mapped = false;
    // Client area to send to the server again, from the picture the form last painted.
    TRect Dirty;
    // The client window on the root and its size, as last asked for or reported.
    int X = 0, Y = 0, W = 1, H = 1;
    // The window manager's frame around the client window: as the manager says
    // (_NET_FRAME_EXTENTS), or measured from its frame window where it says nothing.
    long FrameLeft = 0, FrameTop = 0;
    bool FrameTold = false;
    bool Decorated = false;
    AnsiString Caption;
    TFormBorderStyle Style = bsSizeable;
    TWindowState State = wsNormal;
};

// Exceptions from handlers are reported the way the application reports them and the loop
// goes on, as it does for timers.
template <typename F> void Guarded(TForm* form, F&& body) {
    try {
        body();
    } catch (...) {
        if (!Application) throw;
        Application->HandleException(form);
    }
}

} // namespace x11

struct TX11Backend::Impl {
    Display* Dpy = nullptr;
    int ScreenNo = 0;
    Window Root = 0;
    Visual* Vis = nullptr;
    int Depth = 0;
    // The visual stores pixels as 0x00RRGGBB, like TBitmap: pictures go out unconverted.
    bool Direct = false;
    GC Gc = nullptr;
    std::uint64_t PixelsSent = 0;
    TLoopEntry SourceId, IdleId;
    // Set while the server's geometry is handed to a form, so that it is not sent back.
    bool Configuring = false;
    // The backend is gone and the connection closed; a pump still running stops.
    bool Closed = false;
    // The connection's descriptor has data for Xlib to read.
    bool Readable = false;
    // Requests may wait in Xlib's buffer. A flush also reads the connection: it is made only
    // when there is something to send.
    bool Unflushed = false;
    std::map<const TForm*, x11::FormWindow> Windows;
    std::map<Window, TForm*> ByWindow;
    // Visible modal forms, innermost last: only that one takes input.
    std::vector<TForm*> ModalStack;

    Atom WmProtocols, WmDeleteWindow, WmState, NetWmName, Utf8String, NetFrameExtents,
        NetWorkArea, NetWmState, NetWmStateModal, NetWmStateAbove, NetWmStateMaxVert,
        NetWmStateMaxHorz, NetWmStateHidden, NetWmWindowType, NetWmTypeNormal, NetWmTypeDialog,
        NetWmTypeUtility, MotifWmHints;

    void InternAtoms();
    x11::FormWindow* Find(const TForm* form);
    x11::FormWindow& Ensure(TForm* form);
    void ApplyCaption(x11::FormWindow& w);
    void ApplyStyle(x11::FormWindow& w);
    void ApplySizeHints(x11::FormWindow& w);
    void ApplyGeometry(x11::FormWindow& w);
    void ApplyState(x11::FormWindow& w);
    void WriteInitialState(x11::FormWindow& w);
    void SendNetState(x11::FormWindow& w, bool add, Atom a, Atom b);
    void ReadFrameExtents(x11::FormWindow& w);
    void MeasureFrame(x11::FormWindow& w, int x, int y);
    void StateFromWindowManager(TForm* form);
    void SyncForm(TForm* form);
    void Dispatch(XEvent& ev);
    void Configured(x11::FormWindow& w, const XConfigureEvent& ev);
    void Input(TForm* form, XEvent& ev);
    bool Blocked(const TForm* form) const;
    bool SendPictures();
    void SendDirty(x11::FormWindow& w);
    void PaintMapped();
    void PutPicture(const x11::FormWindow& w, const TBitmap& image, const TRect& r);
    void Forget(const TForm* form);
};

