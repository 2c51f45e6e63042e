// The X11 display backend's event side: input, the close button, geometry and window state
// from the server and the window manager handed to the forms, and the forms' pictures sent
// back to their windows.
#include "platform/vcl/X11Private.h"

#include "platform/rtl/MainLoop.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

using x11::FormWindow;
using x11::Guarded;

namespace {

TShiftState ShiftFromState(unsigned state) {
    TShiftState shift = 0;
    auto add = [&](unsigned mask, TShiftFlag flag) {
        if (state & mask) shift |= TShiftState(1u << flag);
    };
    add(ShiftMask, ssShift);
    add(ControlMask, ssCtrl);
    add(Mod1Mask, ssAlt);
    add(Button1Mask, ssLeft);
    add(Button2Mask, ssMiddle);
    add(Button3Mask, ssRight);
    return shift;
}

// X numbers the buttons left, middle, right; wheel steps (4 and up) are not clicks.
bool MouseButton(unsigned button, TMouseButton& out, unsigned& mask) {
    switch (button) {
    case Button1: out = mbLeft; mask = Button1Mask; return true;
    case Button2: out = mbMiddle; mask = Button2Mask; return true;
    case Button3: out = mbRight; mask = Button3Mask; return true;
    default: return false;
    }
}

// Buttons 4 and 5 are the wheel turned up and down, 6 and 7 the wheel tilted left and right,
// which lists take as the wheel with Shift held. False for other buttons.
bool WheelStep(unsigned button, int& delta, bool& across) {
    if (button < 4 || button > 7) return false;
    delta = button == 4 || button == 6 ? 120 : -120;
    across = button >= 6;
    return true;
}

// The framework's virtual key for a key symbol; 0 for keys the controls never look at.
Word VirtualKey(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return Word('A' + (sym - XK_a));
    if ((sym >= XK_A && sym <= XK_Z) || (sym >= XK_0 && sym <= XK_9)) return Word(sym);
    if (sym >= XK_F1 && sym <= XK_F24) return Word(112 + (sym - XK_F1));
    switch (sym) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    case XK_Insert:
    case XK_KP_Insert: return 45;
    case XK_Shift_L:
    case XK_Shift_R: return 16;
    case XK_Control_L:
    case XK_Control_R: return 17;
    case XK_Alt_L:
    case XK_Alt_R: return 18;
    default: return 0;
    }
}

// The character a key types, as the headless path delivers it: printable characters, Enter
// as carriage return and Backspace (which edit boxes handle as a character); 0 for none.
char TypedChar(const char* text, int length, KeySym sym) {
    if (sym == XK_Return || sym == XK_KP_Enter) return '\r';
    if (sym == XK_BackSpace) return char(VK_BACK);
    if (length != 1) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    return c >= 32 && c != 127 ? text[0] : 0;
}

// A component of 0..255 placed under a visual's colour mask.
unsigned long UnderMask(unsigned value, unsigned long mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
}

} // namespace

bool TX11Backend::PumpEvents() {
    const std::shared_ptr<Impl> keep = FImpl;
    Impl& d = *keep;
    bool did = false;
    // The connection is read only when its descriptor said there is something to read: a pass
    // of the loop that finds nothing costs no system call.
    const int queued = std::exchange(d.Readable, false) ? QueuedAfterReading : QueuedAlready;
    while (!d.Closed && XEventsQueued(d.Dpy, queued) > 0) {
        XEvent ev;
        XNextEvent(d.Dpy, &ev);
        d.Dispatch(ev);
        did = true;
    }
    if (d.SendPictures()) did = true;
    if (d.Closed) return did;
    // What the handlers asked for goes out now.
    const bool unflushed = std::exchange(d.Unflushed, false);
    if (did || unflushed) XFlush(d.Dpy);
    // Events a round trip read into Xlib's queue no longer show on the descriptor.
    if (XQLength(d.Dpy) > 0) MainLoop().Wake();
    return did;
}

bool TX11Backend::Impl::Blocked(const TForm* form) const {
    return !ModalStack.empty() && ModalStack.back() != form;
}

void TX11Backend::Impl::Dispatch(XEvent& ev) {
    if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
        return;
    }
    const auto it = ByWindow.find(ev.xany.window);
    if (it == ByWindow.end()) return;
    TForm* form = it->second;
    FormWindow& w = Windows.at(form);
    switch (ev.type) {
    case Expose:
        if (w.Mapped)
            w.Dirty = UnionRect(w.Dirty, Bounds(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width,
                                                ev.xexpose.height));
        break;
    case ConfigureNotify: Configured(w, ev.xconfigure); break;
    case PropertyNotify:
        if (ev.xproperty.atom == NetFrameExtents) {
            ReadFrameExtents(w);
            SyncForm(form);
        } else if (ev.xproperty.atom == WmState || ev.xproperty.atom == NetWmState) {
            StateFromWindowManager(form);
        }
        break;
    case FocusIn:
        if (Screen && ev.xfocus.detail != NotifyPointer) Screen->FormActivated(form);
        break;
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case KeyPress:
    case ClientMessage:
        if (!Blocked(form)) Input(form, ev);
        break;
    default: break;
    }
}

void TX11Backend::Impl::Configured(FormWindow& w, const XConfigureEvent& ev) {
    // A real event is relative to the parent, which is the window manager's frame once it has
    // taken the window; a synthetic one (from the window manager) is already on the root.
    int x = ev.x, y = ev.y;
    if (!ev.send_event) {
        Window child;
        if (!XTranslateCoordinates(Dpy, w.Id, Root, 0, 0, &x, &y, &child)) {
            x = ev.x;
            y = ev.y;
        }
    }
    if (ev.width != w.W || ev.height != w.H) w.Dirty = Rect(0, 0, ev.width, ev.height);
    if (!w.FrameTold) MeasureFrame(w, x, y);
    w.X = x;
    w.Y = y;
    w.W = ev.width;
    w.H = ev.height;
    SyncForm(w.Form);
}

// Hands the window's geometry to the form: Left and Top are the frame's corner, Width and
// Height are the client size plus the form's own border, so ClientWidth matches the window.
void TX11Backend::Impl::SyncForm(TForm* form) {
    const FormWindow* w = Find(form);
    if (!w) return;
    const int b = form->BorderWidth();
    const int left = w->X - int(w->FrameLeft), top = w->Y - int(w->FrameTop);
    const int width = w->W + 2 * b, height = w->H + 2 * b + form->CaptionHeight();
    if (form->Left() == left && form->Top() == top && form->Width() == width &&
        form->Height() == height)
        return;
    Configuring = true;
    Guarded(form, [&] { form->SetBounds(left, top, width, height); });
    Configuring = false;
}

void TX11Backend::Impl::Input(TForm* form, XEvent& ev) {
    switch (ev.type) {
    case ButtonPress:
    case ButtonRelease: {
        TMouseButton button;
        unsigned mask;
        int delta;
        bool across;
        if (WheelStep(ev.xbutton.button, delta, across)) {
            if (ev.type == ButtonRelease) return;
            TShiftState shift = ShiftFromState(ev.xbutton.state);
            if (across) shift |= TShiftState(1u << ssShift);
            const int x = ev.xbutton.x, y = ev.xbutton.y;
            Guarded(form, [&] { form->DispatchMouseWheel(x, y, delta, shift); });
            return;
        }
        if (!MouseButton(ev.xbutton.button, button, mask)) return;
        const bool down = ev.type == ButtonPress;
        // The state is the one before the event: a press adds its button, a release drops it.
        const unsigned state = down ? ev.xbutton.state | mask : ev.xbutton.state & ~mask;
        const TShiftState shift = ShiftFromState(state);
        const int x = ev.xbutton.x, y = ev.xbutton.y;
        Guarded(form, [&] {
            if (down) form->DispatchMouseDown(x, y, button, shift);
            else form->DispatchMouseUp(x, y, button, shift);
        });
        return;
    }
    case MotionNotify: {
        // Only the newest position of a burst matters.
        while (XCheckTypedWindowEvent(Dpy, ev.xany.window, MotionNotify, &ev)) {
        }
        const TShiftState shift = ShiftFromState(ev.xmotion.state);
        Guarded(form, [&] { form->DispatchMouseMove(ev.xmotion.x, ev.xmotion.y, shift); });
        return;
    }
    case KeyPress: {
        char text[8];
        KeySym sym = NoSymbol;
        const int length = XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
        const Word key = VirtualKey(sym);
        const char typed = TypedChar(text, length, sym);
        const TShiftState shift = ShiftFromState(ev.xkey.state);
        Guarded(form, [&] {
            if (key) form->DispatchKeyDown(key, shift);
            if (typed) form->DispatchKeyPress(typed);
        });
        return;
    }
    case ClientMessage:
        if (ev.xclient.message_type == WmProtocols && ev.xclient.format == 32 &&
            Atom(ev.xclient.data.l[0]) == WmDeleteWindow)
            Guarded(form, [&] { form->Close(); });
        return;
    default: return;
    }
}

// Sends every window what it has to show again (exposed, or shown anew) from the picture its
// form painted last; what a form paints later goes out with that paint.
bool TX11Backend::Impl::SendPictures() {
    if (Closed) return false;
    bool sent = false;
    for (auto& [form, w] : Windows) {
        if (!w.Mapped || w.Dirty.IsEmpty()) continue;
        SendDirty(w);
        sent = true;
    }
    return sent;
}

void TX11Backend::Impl::SendDirty(FormWindow& w) {
    const TBitmap& image = w.Form->PaintedImage();
    const TRect r = IntersectRect(w.Dirty, Rect(0, 0, image.Width(), image.Height()));
    w.Dirty = {};
    if (!r.IsEmpty()) PutPicture(w, image, r);
}

// Paints what every shown form has pending, whether a frame is due or not.
void TX11Backend::Impl::PaintMapped() {
    std::vector<TForm*> due;
    if (Closed) return;
    for (auto& [form, w] : Windows)
        if (w.Mapped && w.Form->PaintPending()) due.push_back(w.Form);
    for (TForm* form : due)
        if (Find(form)) Guarded(form, [&] { form->UpdatePaint(); });
}

void TX11Backend::Impl::PutPicture(const FormWindow& w, const TBitmap& image, const TRect& r) {
    const int width = r.Width(), height = r.Height();
    const std::uint32_t* bits = image.ScanLine(r.Top) + r.Left;
    int stride = image.Width();
    std::vector<std::uint32_t> converted;
    if (!Direct) {
        converted.resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* row = image.ScanLine(r.Top + y) + r.Left;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
                converted[std::size_t(y) * width + x] =
                    std::uint32_t(UnderMask((p >> 16) & 0xFF, Vis->red_mask) |
                                  UnderMask((p >> 8) & 0xFF, Vis->green_mask) |
                                  UnderMask(p & 0xFF, Vis->blue_mask));
            }
        }
        bits = converted.data();
        stride = width;
    }
    // Our words in memory order; Xlib converts to the server's byte order and pixel size.
    const int order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    XImage xi{};
    xi.width = width;
    xi.height = height;
    xi.format = ZPixmap;
    xi.data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(bits));
    xi.byte_order = order;
    xi.bitmap_unit = 32;
    xi.bitmap_bit_order = order;
    xi.bitmap_pad = 32;
    xi.depth = Depth;
    xi.bytes_per_line = stride * 4;
    xi.bits_per_pixel = 32;
    xi.red_mask = Vis->red_mask;
    xi.green_mask = Vis->green_mask;
    xi.blue_mask = Vis->blue_mask;
    if (!XInitImage(&xi)) return;
    PixelsSent += std::uint64_t(width) * std::uint64_t(height);
    XPutImage(Dpy, w.Id, Gc, &xi, 0, 0, r.Left, r.Top, unsigned(width), unsigned(height));
}

// Minimised or maximised by the user through the window manager: WM_STATE says iconic,
// _NET_WM_STATE says maximised both ways. Without a window manager there is no WM_STATE and
// the form's own state stands.
void TX11Backend::Impl::StateFromWindowManager(TForm* form) {
    FormWindow* w = Find(form);
    if (!w || !w->Mapped) return;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Dpy, w->Id, WmState, 0, 2, False, WmState, &type, &format, &count,
                           &after, &data) != Success || !data || format != 32 || count < 1) {
        if (data) XFree(data);
        return;
    }
    const bool iconic = reinterpret_cast<const long*>(data)[0] == IconicState;
    XFree(data);
    data = nullptr;
    bool vertical = false, horizontal = false;
    if (XGetWindowProperty(Dpy, w->Id, NetWmState, 0, 32, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data && format == 32) {
        const Atom* states = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            vertical |= states[i] == NetWmStateMaxVert;
            horizontal |= states[i] == NetWmStateMaxHorz;
        }
    }
    if (data) XFree(data);
    const TWindowState state = iconic ? wsMinimized
                               : vertical && horizontal ? wsMaximized
                                                        : wsNormal;
    w->State = state;
    if (form->WindowState() != state) Guarded(form, [&] { form->SetWindowState(state); });
}

void TX11Backend::Impl::ReadFrameExtents(FormWindow& w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Dpy, w.Id, NetFrameExtents, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const long* v = reinterpret_cast<const long*>(data);
        w.FrameLeft = v[0];
        w.FrameTop = v[2];
        w.FrameTold = true;
    }
    if (data) XFree(data);
}

// A window manager that does not state its frame's extents (twm) still puts a frame window
// around the client: the frame's corner is where the form's Left and Top are, so that a place
// kept and given back puts the frame, title bar included, where it was.
void TX11Backend::Impl::MeasureFrame(FormWindow& w, int x, int y) {
    Window frame = w.Id;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(Dpy, frame, &root, &parent, &children, &count)) return;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        frame = parent;
    }
    // The frame's corner inside its own border: where such a manager puts the frame for a
    // window that asks for a place.
    XWindowAttributes a{};
    if (frame != w.Id && XGetWindowAttributes(Dpy, frame, &a)) {
        w.FrameLeft = std::max(0, x - a.x - a.border_width);
        w.FrameTop = std::max(0, y - a.y - a.border_width);
    } else {
        w.FrameLeft = w.FrameTop = 0;
    }
}
