// The X11 display backend: one top-level window per shown form, painted from the form's client
// picture, with mouse, keys, the close button and the window manager's moves and resizes handed
// back to the form. The window shows the client area; the window manager draws the frame.
#include "platform/vcl/X11Backend.h"

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/TextRenderer.h"

// Xlib names a type Screen, which is the name of the platform's global screen object.
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef Screen

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <vector>

namespace {

constexpr long kEventMask = ExposureMask | StructureNotifyMask | PropertyChangeMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | FocusChangeMask;

// Xlib's default handler ends the process on any protocol error. A window the server has
// already destroyed, or a request a window manager refused, is not worth that.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

TRect UnionRect(const TRect& a, const TRect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
            std::max(a.Bottom, b.Bottom)};
}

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

void AppendUtf8(char32_t cp, AnsiString& out) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A component of 0..255 placed under a visual's colour mask.
unsigned long UnderMask(unsigned value, unsigned long mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
}

// The frame a form's style asks the window manager for, in the Motif hints layout.
struct MotifHints {
    unsigned long Flags, Functions, Decorations;
    long InputMode;
    unsigned long StatusField;
};
constexpr unsigned long kMotifDecorations = 1ul << 1;

bool FixedSize(TFormBorderStyle style) {
    return style == bsSingle || style == bsDialog || style == bsToolWindow || style == bsNone;
}

struct FormWindow {
    TForm* Form = nullptr;
    Window Id = 0;
    bool Mapped = false;
    // Client area to send to the server again.
    TRect Dirty;
    // The client window on the root and its size, as last asked for or reported.
    int X = 0, Y = 0, W = 1, H = 1;
    // The window manager's frame around the client window.
    long FrameLeft = 0, FrameTop = 0;
    bool Decorated = false;
    AnsiString Caption;
    TFormBorderStyle Style = bsSizeable;
    TWindowState State = wsNormal;
};

} // namespace

struct TX11Backend::Impl {
    Display* Dpy = nullptr;
    int ScreenNo = 0;
    Window Root = 0;
    Visual* Vis = nullptr;
    int Depth = 0;
    // The visual stores pixels as 0x00RRGGBB, like TBitmap: pictures go out unconverted.
    bool Direct = false;
    GC Gc = nullptr;
    int SourceId = 0, IdleId = 0;
    // Set while the server's geometry is handed to a form, so that it is not sent back.
    bool Configuring = false;
    // The backend is gone and the connection closed; a pump still running stops.
    bool Closed = false;
    std::map<const TForm*, FormWindow> Windows;
    std::map<Window, TForm*> ByWindow;
    // Visible modal forms, innermost last: only that one takes input.
    std::vector<TForm*> ModalStack;

    Atom WmProtocols, WmDeleteWindow, WmState, NetWmName, Utf8String, NetFrameExtents,
        NetWorkArea, NetWmState, NetWmStateModal, NetWmStateAbove, NetWmStateMaxVert,
        NetWmStateMaxHorz, NetWmStateHidden, NetWmWindowType, NetWmTypeNormal, NetWmTypeDialog,
        NetWmTypeUtility, MotifWmHints;

    void InternAtoms();
    FormWindow* Find(const TForm* form);
    FormWindow& Ensure(TForm* form);
    void ApplyCaption(FormWindow& w);
    void ApplyStyle(FormWindow& w);
    void ApplySizeHints(FormWindow& w);
    void ApplyGeometry(FormWindow& w);
    void ApplyState(FormWindow& w);
    void WriteInitialState(FormWindow& w);
    void SendNetState(FormWindow& w, bool add, Atom a, Atom b);
    void ReadFrameExtents(FormWindow& w);
    void StateFromWindowManager(TForm* form);
    void SyncForm(TForm* form);
    void Dispatch(XEvent& ev);
    void Configured(FormWindow& w, const XConfigureEvent& ev);
    void Input(TForm* form, XEvent& ev);
    bool Blocked(const TForm* form) const;
    bool SendPictures();
    void PutPicture(const FormWindow& w, const TBitmap& image, const TRect& r);
    void Forget(const TForm* form);
};

// Exceptions from handlers are reported the way the application reports them and the loop
// goes on, as it does for timers.
template <typename F> static void Guarded(TForm* form, F&& body) {
    try {
        body();
    } catch (...) {
        if (!Application) throw;
        Application->HandleException(form);
    }
}

void TX11Backend::Impl::InternAtoms() {
    const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_NAME",
                           "UTF8_STRING", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                           "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_NET_WM_STATE_ABOVE",
                           "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_TYPE_UTILITY", "_MOTIF_WM_HINTS"};
    Atom* targets[] = {&WmProtocols, &WmDeleteWindow, &WmState, &NetWmName, &Utf8String,
                       &NetFrameExtents, &NetWorkArea, &NetWmState, &NetWmStateModal,
                       &NetWmStateAbove, &NetWmStateMaxVert, &NetWmStateMaxHorz,
                       &NetWmStateHidden, &NetWmWindowType, &NetWmTypeNormal, &NetWmTypeDialog,
                       &NetWmTypeUtility, &MotifWmHints};
    constexpr int count = int(std::size(names));
    Atom atoms[count];
    XInternAtoms(Dpy, const_cast<char**>(names), count, False, atoms);
    for (int i = 0; i < count; ++i) *targets[i] = atoms[i];
}

TX11Backend::TX11Backend(const AnsiString& displayName) : FImpl(std::make_shared<Impl>()) {
    Impl& d = *FImpl;
    const char* name = displayName.empty() ? nullptr : displayName.c_str();
    d.Dpy = XOpenDisplay(name);
    if (!d.Dpy)
        throw EDisplayError(AnsiString("Cannot open display \"") + XDisplayName(name) + "\"");
    XSetErrorHandler(IgnoreXError);
    d.ScreenNo = DefaultScreen(d.Dpy);
    d.Root = RootWindow(d.Dpy, d.ScreenNo);
    d.Vis = DefaultVisual(d.Dpy, d.ScreenNo);
    d.Depth = DefaultDepth(d.Dpy, d.ScreenNo);
    if (d.Vis->c_class != TrueColor) {
        const AnsiString shown = DisplayString(d.Dpy);
        XCloseDisplay(d.Dpy);
        throw EDisplayError("Display \"" + shown + "\" has no true-colour visual");
    }
    d.Direct = d.Vis->red_mask == 0xFF0000 && d.Vis->green_mask == 0xFF00 &&
               d.Vis->blue_mask == 0xFF;
    d.Gc = XCreateGC(d.Dpy, d.Root, 0, nullptr);
    d.InternAtoms();
    // The descriptor wakes the loop when the server writes; the idle hook also catches
    // events Xlib has already read into its own queue, which the descriptor no longer shows.
    d.SourceId = MainLoop().AddEventSource(ConnectionNumber(d.Dpy), [this] { PumpEvents(); });
    d.IdleId = MainLoop().AddIdleHook([this] { PumpEvents(); });
}

TX11Backend::~TX11Backend() {
    Impl& d = *FImpl;
    MainLoop().RemoveEventSource(d.SourceId);
    MainLoop().RemoveIdleHook(d.IdleId);
    for (auto& [form, w] : d.Windows) XDestroyWindow(d.Dpy, w.Id);
    d.Windows.clear();
    d.ByWindow.clear();
    d.ModalStack.clear();
    XFreeGC(d.Dpy, d.Gc);
    XCloseDisplay(d.Dpy);
    d.Dpy = nullptr;
    d.Closed = true;
}

TX11Backend* TX11Backend::Current() { return dynamic_cast<TX11Backend*>(DisplayBackend()); }

AnsiString TX11Backend::DisplayName() const { return DisplayString(FImpl->Dpy); }

unsigned long TX11Backend::WindowOf(const TForm* form) const {
    const FormWindow* w = FImpl->Find(form);
    return w ? w->Id : 0;
}

void TX11Backend::Sync() {
    const std::shared_ptr<Impl> keep = FImpl;
    keep->SendPictures();
    if (!keep->Closed) XSync(keep->Dpy, False);
}

std::intptr_t TX11Backend::DesktopHandle() const { return std::intptr_t(FImpl->Root); }

bool TX11Backend::DesktopRect(TRect& rect) const {
    rect = Rect(0, 0, DisplayWidth(FImpl->Dpy, FImpl->ScreenNo),
                DisplayHeight(FImpl->Dpy, FImpl->ScreenNo));
    return true;
}

bool TX11Backend::WorkAreaRect(TRect& rect) const {
    TRect desktop;
    DesktopRect(desktop);
    rect = desktop;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(FImpl->Dpy, FImpl->Root, FImpl->NetWorkArea, 0, 4, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const long* v = reinterpret_cast<const long*>(data);
        const TRect area = IntersectRect(Bounds(int(v[0]), int(v[1]), int(v[2]), int(v[3])), desktop);
        if (!area.IsEmpty()) rect = area;
    }
    if (data) XFree(data);
    return true;
}

FormWindow* TX11Backend::Impl::Find(const TForm* form) {
    auto it = Windows.find(form);
    return it == Windows.end() ? nullptr : &it->second;
}

FormWindow& TX11Backend::Impl::Ensure(TForm* form) {
    if (FormWindow* w = Find(form)) return *w;
    FormWindow w;
    w.Form = form;
    w.X = form->Left();
    w.Y = form->Top();
    w.W = std::max(form->ClientWidth(), 1);
    w.H = std::max(form->ClientHeight(), 1);
    // No background: the server leaves the old pixels until the picture arrives instead of
    // flashing a cleared window on every expose and resize.
    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = kEventMask;
    w.Id = XCreateWindow(Dpy, Root, w.X, w.Y, unsigned(w.W), unsigned(w.H), 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask,
                         &a);
    XSetWMProtocols(Dpy, w.Id, &WmDeleteWindow, 1);
    AnsiString resName = Application ? Application->Title() : AnsiString("norvanta");
    AnsiString resClass = form->ClassName();
    XClassHint classHint{resName.data(), resClass.data()};
    XSetClassHint(Dpy, w.Id, &classHint);
    FormWindow& stored = Windows.emplace(form, w).first->second;
    ByWindow[stored.Id] = form;
    return stored;
}

void TX11Backend::Impl::ApplyCaption(FormWindow& w) {
    const AnsiString caption = w.Form->Caption();
    if (w.Decorated && caption == w.Caption) return;
    w.Caption = caption;
    // WM_NAME is Latin-1; _NET_WM_NAME, which window managers prefer, is UTF-8.
    AnsiString latin1, utf8;
    for (char32_t cp : textrender::Decode(caption)) {
        latin1 += cp <= 0xFF ? char(cp) : '?';
        AppendUtf8(cp, utf8);
    }
    XChangeProperty(Dpy, w.Id, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    XChangeProperty(Dpy, w.Id, NetWmName, Utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
}

void TX11Backend::Impl::ApplySizeHints(FormWindow& w) {
    XSizeHints* hints = XAllocSizeHints();
    // The position is the program's own choice, so window managers keep it; north-west
    // gravity puts the frame's corner there.
    hints->flags = USPosition | PPosition | PSize | PWinGravity;
    hints->x = w.X - int(w.FrameLeft);
    hints->y = w.Y - int(w.FrameTop);
    hints->width = w.W;
    hints->height = w.H;
    hints->win_gravity = NorthWestGravity;
    if (FixedSize(w.Form->BorderStyle())) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = w.W;
        hints->min_height = hints->max_height = w.H;
    }
    XSetWMNormalHints(Dpy, w.Id, hints);
    XFree(hints);
}

void TX11Backend::Impl::ApplyStyle(FormWindow& w) {
    const TFormBorderStyle style = w.Form->BorderStyle();
    if (w.Decorated && style == w.Style) return;
    w.Style = style;
    w.Decorated = true;
    const MotifHints motif{kMotifDecorations, 0, style == bsNone ? 0ul : 1ul, 0, 0};
    XChangeProperty(Dpy, w.Id, MotifWmHints, MotifWmHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&motif), 5);
    const Atom type = style == bsDialog                                   ? NetWmTypeDialog
                      : style == bsToolWindow || style == bsSizeToolWin ? NetWmTypeUtility
                                                                          : NetWmTypeNormal;
    XChangeProperty(Dpy, w.Id, NetWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    ApplySizeHints(w);
}

// The form's bounds as the program set them: Left and Top place the outer frame, the client
// window gets the form's client size.
void TX11Backend::Impl::ApplyGeometry(FormWindow& w) {
    TForm* f = w.Form;
    const int x = f->Left() + int(w.FrameLeft), y = f->Top() + int(w.FrameTop);
    const int width = std::max(f->ClientWidth(), 1), height = std::max(f->ClientHeight(), 1);
    if (x == w.X && y == w.Y && width == w.W && height == w.H) return;
    w.X = x;
    w.Y = y;
    w.W = width;
    w.H = height;
    ApplySizeHints(w);
    XMoveResizeWindow(Dpy, w.Id, f->Left(), f->Top(), unsigned(width), unsigned(height));
}

void TX11Backend::Impl::SendNetState(FormWindow& w, bool add, Atom a, Atom b) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w.Id;
    ev.xclient.message_type = NetWmState;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = add ? 1 : 0;
    ev.xclient.data.l[1] = long(a);
    ev.xclient.data.l[2] = long(b);
    ev.xclient.data.l[3] = 1;
    XSendEvent(Dpy, Root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// Before mapping, the window's own properties carry its state; afterwards the window manager
// owns them and is asked by message.
void TX11Backend::Impl::WriteInitialState(FormWindow& w) {
    TForm* f = w.Form;
    std::vector<Atom> states;
    if (f->Modal()) states.push_back(NetWmStateModal);
    if (f->FormStyle() == fsStayOnTop) states.push_back(NetWmStateAbove);
    if (f->WindowState() == wsMaximized) {
        states.push_back(NetWmStateMaxVert);
        states.push_back(NetWmStateMaxHorz);
    }
    XChangeProperty(Dpy, w.Id, NetWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = f->WindowState() == wsMinimized ? IconicState : NormalState;
    XSetWMHints(Dpy, w.Id, &hints);
    w.State = f->WindowState();
}

void TX11Backend::Impl::ApplyState(FormWindow& w) {
    const TWindowState state = w.Form->WindowState();
    if (!w.Mapped || state == w.State) return;
    if (w.State == wsMaximized) SendNetState(w, false, NetWmStateMaxVert, NetWmStateMaxHorz);
    if (state == wsMinimized) {
        XIconifyWindow(Dpy, w.Id, ScreenNo);
    } else {
        if (w.State == wsMinimized) XMapRaised(Dpy, w.Id);
        if (state == wsMaximized) SendNetState(w, true, NetWmStateMaxVert, NetWmStateMaxHorz);
    }
    w.State = state;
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
    }
    if (data) XFree(data);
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

void TX11Backend::ShowForm(TForm* form) {
    Impl& d = *FImpl;
    FormWindow& w = d.Ensure(form);
    d.ApplyCaption(w);
    d.ApplyStyle(w);
    d.ApplyGeometry(w);
    d.WriteInitialState(w);
    // A modal form stays above the form it was opened from.
    Window owner = 0;
    if (form->Modal()) {
        const TForm* parent = !d.ModalStack.empty() ? d.ModalStack.back()
                                                    : (Application ? Application->MainForm() : nullptr);
        if (const FormWindow* p = parent && parent != form ? d.Find(parent) : nullptr) owner = p->Id;
        d.ModalStack.push_back(form);
    }
    if (owner) XSetTransientForHint(d.Dpy, w.Id, owner);
    else XDeleteProperty(d.Dpy, w.Id, XA_WM_TRANSIENT_FOR);
    XMapRaised(d.Dpy, w.Id);
    w.Mapped = true;
    w.Dirty = Rect(0, 0, w.W, w.H);
    XFlush(d.Dpy);
    MainLoop().Wake();
}

void TX11Backend::HideForm(TForm* form) {
    Impl& d = *FImpl;
    d.ModalStack.erase(std::remove(d.ModalStack.begin(), d.ModalStack.end(), form),
                       d.ModalStack.end());
    FormWindow* w = d.Find(form);
    if (!w || !w->Mapped) return;
    w->Mapped = false;
    w->Dirty = {};
    XWithdrawWindow(d.Dpy, w->Id, d.ScreenNo);
    XFlush(d.Dpy);
}

void TX11Backend::FormChanged(TForm* form) {
    Impl& d = *FImpl;
    FormWindow* w = d.Find(form);
    if (!w) return;
    d.ApplyCaption(*w);
    d.ApplyStyle(*w);
    if (!d.Configuring) d.ApplyGeometry(*w);
    d.ApplyState(*w);
    MainLoop().Wake();
}

void TX11Backend::InvalidateForm(TForm* form, const TRect& rect) {
    FormWindow* w = FImpl->Find(form);
    if (!w || !w->Mapped) return;
    w->Dirty = UnionRect(w->Dirty, rect);
    MainLoop().Wake();
}

void TX11Backend::Impl::Forget(const TForm* form) {
    ModalStack.erase(std::remove(ModalStack.begin(), ModalStack.end(), form), ModalStack.end());
    FormWindow* w = Find(form);
    if (!w) return;
    XDestroyWindow(Dpy, w->Id);
    ByWindow.erase(w->Id);
    Windows.erase(form);
    XFlush(Dpy);
}

void TX11Backend::FormDestroyed(TForm* form) { FImpl->Forget(form); }

bool TX11Backend::PumpEvents() {
    const std::shared_ptr<Impl> keep = FImpl;
    Impl& d = *keep;
    bool did = false;
    while (!d.Closed && XPending(d.Dpy) > 0) {
        XEvent ev;
        XNextEvent(d.Dpy, &ev);
        d.Dispatch(ev);
        did = true;
    }
    if (d.SendPictures()) did = true;
    if (d.Closed) return did;
    XFlush(d.Dpy);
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

// Paints every form that needs it and sends the changed part of its picture.
bool TX11Backend::Impl::SendPictures() {
    std::vector<TForm*> due;
    if (Closed) return false;
    for (auto& [form, w] : Windows)
        if (w.Mapped && (!w.Dirty.IsEmpty() || w.Form->PaintPending())) due.push_back(w.Form);
    for (TForm* form : due) {
        // A paint pending without an invalid rectangle (new bounds, a loaded form) is whole.
        if (FormWindow* w = Find(form); w && w->Dirty.IsEmpty()) w->Dirty = Rect(0, 0, w->W, w->H);
        TBitmap* image = nullptr;
        Guarded(form, [&] { image = form->ClientImage(); });
        FormWindow* w = Find(form);
        if (!w || !w->Mapped || !image) continue;
        const TRect r = IntersectRect(w->Dirty, Rect(0, 0, image->Width(), image->Height()));
        w->Dirty = {};
        if (!r.IsEmpty()) PutPicture(*w, *image, r);
    }
    return !due.empty();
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
    XPutImage(Dpy, w.Id, Gc, &xi, 0, 0, r.Left, r.Top, unsigned(width), unsigned(height));
}
