// The X11 display backend's window side: the connection, one top-level window per shown form
// with its title, frame style, size hints and state, and the desktop from the root window.
// The window shows the client area; the window manager draws the frame.
#include "platform/vcl/X11Private.h"

#include "platform/rtl/MainLoop.h"
#include "platform/vcl/TextRenderer.h"

using x11::FormWindow;

namespace {

constexpr long kEventMask = ExposureMask | StructureNotifyMask | PropertyChangeMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | FocusChangeMask;

// Xlib's default handler ends the process on any protocol error. A window the server has
// already destroyed, or a request a window manager refused, is not worth that.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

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

// Says which display was meant, and that nothing but real windows needs one.
AnsiString CannotOpenMessage(const char* name) {
    const AnsiString meant = XDisplayName(name);
    const AnsiString where = meant.empty() ? AnsiString(": DISPLAY is not set")
                                           : " \"" + meant + "\"";
    return "Cannot open display" + where + " (headless output needs no display)";
}

} // namespace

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
    if (!d.Dpy) throw EDisplayError(CannotOpenMessage(name));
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
    d.SourceId = MainLoop().EventSource(ConnectionNumber(d.Dpy), [this] {
        FImpl->Readable = true;
        PumpEvents();
    });
    d.IdleId = MainLoop().IdleHook([this] { PumpEvents(); });
}

TX11Backend::~TX11Backend() {
    Impl& d = *FImpl;
    d.SourceId.Reset();
    d.IdleId.Reset();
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

std::uint64_t TX11Backend::PixelsSent() const { return FImpl->PixelsSent; }

unsigned long TX11Backend::WindowOf(const TForm* form) const {
    const FormWindow* w = FImpl->Find(form);
    return w ? w->Id : 0;
}

void TX11Backend::Sync() {
    const std::shared_ptr<Impl> keep = FImpl;
    keep->PaintMapped();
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

void TX11Backend::ShowForm(TForm* form) {
    Impl& d = *FImpl;
    FormWindow& w = d.Ensure(form);
    d.ApplyCaption(w);
    d.ApplyStyle(w);
    d.ApplyGeometry(w);
    d.WriteInitialState(w);
    // A modal form stays above the form it was opened from, a dialog above its owner: window
    // managers keep a transient window over the one it is transient for.
    const TForm* parent = nullptr;
    if (form->Modal()) {
        parent = !d.ModalStack.empty() ? d.ModalStack.back()
                                       : (Application ? Application->MainForm() : nullptr);
        d.ModalStack.push_back(form);
    } else if (form->BorderStyle() == bsDialog) {
        parent = dynamic_cast<const TForm*>(form->Owner());
        if (!parent && Application) parent = Application->MainForm();
    }
    Window owner = 0;
    if (const FormWindow* p = parent && parent != form ? d.Find(parent) : nullptr) owner = p->Id;
    if (owner) XSetTransientForHint(d.Dpy, w.Id, owner);
    else XDeleteProperty(d.Dpy, w.Id, XA_WM_TRANSIENT_FOR);
    XMapRaised(d.Dpy, w.Id);
    w.Mapped = true;
    w.Dirty = Rect(0, 0, w.W, w.H);
    XFlush(d.Dpy);
    MainLoop().Wake();
}

void TX11Backend::RaiseForm(TForm* form) {
    Impl& d = *FImpl;
    const FormWindow* w = d.Find(form);
    if (!w || !w->Mapped) return;
    XRaiseWindow(d.Dpy, w->Id);
    XFlush(d.Dpy);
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
    d.Unflushed = true;
    MainLoop().Wake();
}

// Invalidation happens on the main thread during a pass, whose end paints what is due or
// sets the wake-up for the frame: nothing to do here.
void TX11Backend::InvalidateForm(TForm*, const TRect&) {}

bool TX11Backend::ShowsPictures(const TForm* form) const {
    const FormWindow* w = FImpl->Find(form);
    return w && w->Mapped;
}

// The new picture goes out at once, so that a form painted outside the main loop (Update in a
// long operation) shows it too. Each changed area goes on its own: the bounds of a lamp and a
// table row far apart would send the whole form between them, every frame.
void TX11Backend::FormPainted(TForm* form, const TRect& area) {
    Impl& d = *FImpl;
    FormWindow* w = d.Find(form);
    if (d.Closed || !w || !w->Mapped) return;
    const std::vector<TRect>& parts = form->ChangedAreas().Rects();
    if (parts.empty()) w->Dirty = UnionRect(w->Dirty, area);
    if (!w->Dirty.IsEmpty()) d.SendDirty(*w);
    const TBitmap& image = form->PaintedImage();
    const TRect whole = Rect(0, 0, image.Width(), image.Height());
    for (const TRect& part : parts)
        if (const TRect r = IntersectRect(IntersectRect(part, area), whole); !r.IsEmpty())
            d.PutPicture(*w, image, r);
    XFlush(d.Dpy);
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

