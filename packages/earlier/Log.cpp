// The earlier log window: construction from its form resource with the settings it is given,
// the pending chain and its worker, the display of one message with its relay datagram, the
// class-wide list of windows, and destruction that shows and saves everything still pending.
// Files, day change and history are in LogFiles.cpp.
#include "packages/earlier/Log.h"

#include "logging/LogCommon.h"
#include "packages/earlier/Drallog.h"
#include "packages/earlier/Logthread.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>

NV_IMPLEMENT_CLASS_PROPS(TLog, TForm)

TList* TLog::tlLogModules = nullptr;
std::atomic<long long> TLog::iDroppedTexts{0};
const AnsiString TLog::asPathSpec = "%P";
const AnsiString TLog::asDateFmt = "ddd, dd mmm";

namespace {

// A relay message of this many bytes or more is not sent.
constexpr std::int64_t kRelayLimit = 1000;

std::mutex& ModulesLock() {
    static std::mutex lock;
    return lock;
}

// The form file names these classes; the form reader creates them by name.
void RegisterFormClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClasses({TListBox::StaticClass(), TTimer::StaticClass(), TValWin::StaticClass()});
    });
}

using logcommon::ReportCurrentException;

} // namespace

TLog::TLog(TDralLog* owner, AnsiString title, AnsiString filePath, AnsiString fileName)
    : TForm(owner) {
    RegisterFormClasses();
    InitForm(TLog::StaticClass());
    FindComponents();
    SetName(owner ? owner->Name() : AnsiString("None"));
    setFilePath(filePath.empty() ? AnsiString(".\\Log") : filePath);
    setFileExt(".Log");
    setFileName(fileName.empty() ? AnsiString("yyyy%Pmmm%Pdd") : fileName);
    setTimeStamp("hh:nn:ss ");
    setCacheLines(30);
    setCacheTime(60);
    setTitle(title);
    csQueue = new TCriticalSection;
    ltWorker = new LogThread(this, asTitle);
    if (ValWin1) ValWin1->Attach();
    {
        std::lock_guard g(ModulesLock());
        if (!tlLogModules) tlLogModules = new TList;
        tlLogModules->Add(this);
    }
    dtLastMessage = Now();
    // It finds the chain empty and sleeps again.
    ltWorker->Resume();
}

void TLog::FindComponents() {
    lbEventList = dynamic_cast<TListBox*>(FindComponent("lbEventList"));
    timSave = dynamic_cast<TTimer*>(FindComponent("timSave"));
    ValWin1 = dynamic_cast<TValWin*>(FindComponent("ValWin1"));
}

void TLog::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == lbEventList) lbEventList = nullptr;
    if (component == timSave) timSave = nullptr;
    if (component == ValWin1) ValWin1 = nullptr;
    if (component == pUdpBase) pUdpBase = nullptr;
}

TLog::~TLog() {
    LogThread* worker = StopTakingTexts();
    // Requests the worker queued from now on find no window.
    worker->Detach();
    worker->Terminate();
    worker->Resume();
    DrainQueue();
    SaveLogsToFile(nullptr);
    // The wait serves the main-thread requests still queued (which do nothing now); the
    // worker must have left Execute before its object is taken apart.
    worker->WaitFor();
    {
        std::lock_guard lock(*csQueue);
        ltWorker = nullptr;
    }
    delete worker;
    setUdpObject(nullptr);
    LeaveModules();
    delete csQueue;
}

// Destruction begins: DeleteAll passes the window by, texts are dropped from now on (so the
// chain only shrinks and the drain ends), and the component hands it none any more.
LogThread* TLog::StopTakingTexts() {
    {
        std::lock_guard g(ModulesLock());
        bLeaving = true;
    }
    LogThread* worker;
    {
        std::lock_guard lock(*csQueue);
        bClosed = true;
        worker = ltWorker;
    }
    if (auto* component = dynamic_cast<TDralLog*>(Owner())) component->WindowLeaving(this);
    return worker;
}

void TLog::LeaveModules() {
    std::lock_guard g(ModulesLock());
    tlLogModules->Remove(this);
    if (tlLogModules->Count() == 0) {
        delete tlLogModules;
        tlLogModules = nullptr;
    }
}

void TLog::DrainQueue() {
    for (;;) {
        try {
            if (Add()) return;
        } catch (...) {
            ReportCurrentException(this);
            DropHead();
        }
    }
}

void TLog::DropHead() {
    LogMsg* head;
    {
        std::lock_guard lock(*csQueue);
        head = lmHead;
        if (!head) return;
        lmHead = head->getNext();
        if (!lmHead) lmTail = nullptr;
    }
    delete head;
}

void TLog::Log(const AnsiString& text) {
    try {
        std::lock_guard lock(*csQueue);
        if (bClosed) {
            CountDroppedText();
            return;
        }
        auto* message = new LogMsg(this, text, lmTail);
        if (!lmHead) lmHead = message;
        lmTail = message;
        ltWorker->Resume();
    } catch (...) {
        // Logging never throws into its caller.
    }
}

void TLog::Broadcast(const AnsiString& text) {
    std::lock_guard g(ModulesLock());
    if (!tlLogModules) return;
    const int count = tlLogModules->Count();
    for (int i = 0; i < count; ++i) {
        // A window on its way out stays in the list until its storage is nearly gone, and
        // drops the text itself.
        auto* window = static_cast<TLog*>(tlLogModules->Get(i));
        if (window) window->Log(text);
    }
}

void TLog::Resume() {
    std::lock_guard lock(*csQueue);
    if (!bClosed && ltWorker) ltWorker->Resume();
}

void TLog::Halt() {
    std::lock_guard lock(*csQueue);
    if (ltWorker) ltWorker->Terminate();
}

bool TLog::Add() {
    if (bAdding) return false;
    LogMsg* head;
    {
        std::lock_guard lock(*csQueue);
        head = lmHead;
    }
    if (!head) return true;
    bAdding = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{bAdding};

    const int oldDay = int(dtLastMessage);
    const AnsiString text = head->getMessage();
    dtLastMessage = StrToDateTime(head->getDateTime());
    const AnsiString stamp = FormatDateTime(asTimeStamp, dtLastMessage);
    Relay(stamp, text);
    const AnsiString line = stamp + text;
    if (int(dtLastMessage) != oldDay) ChangeOfDay(oldDay);
    if (lbEventList) lbEventList->Items()->InsertObject(0, line, UnsavedMark());
    bool empty;
    {
        std::lock_guard lock(*csQueue);
        lmHead = head->getNext();
        if (!lmHead) lmTail = nullptr;
        empty = lmHead == nullptr;
    }
    delete head;
    TrimToCache();
    if (timSave && !timSave->Enabled()) timSave->SetEnabled(true);
    return empty;
}

// One datagram with the title, the stamp and the text, each ended by CR LF, as the current
// edition's notification stream holds them.
void TLog::Relay(const AnsiString& stamp, const AnsiString& text) {
    if (!pUdpBase) return;
    try {
        TStringList lines;
        lines.Add(asTitle);
        lines.Add(stamp);
        lines.Add(text);
        TMemoryStream stream;
        lines.SaveToStream(&stream);
        if (stream.Size() >= kRelayLimit) return;
        try {
            pUdpBase->SendBuffer(asUdpHost, iUdpPort, stream.Memory(), int(stream.Size()));
        } catch (...) {
            MessageDlg(IntToStr(std::int64_t(lines.Text().size())), mtCustom,
                       MsgDlgButtons({mbOK}), 0);
        }
    } catch (...) {
        // The line is shown and saved whatever happened to its relay.
    }
}

void TLog::TrimToCache() {
    if (!lbEventList) return;
    TStrings* items = lbEventList->Items();
    const int keep = CacheLimit();
    bool saved = false;
    while (items->Count() > keep) {
        if (!saved && items->Objects(keep) == UnsavedMark()) {
            SaveLogsToFile(this);
            saved = true;
        }
        items->Delete(keep);
    }
}

void TLog::setTitle(const AnsiString& title) {
    // The name is checked first, so that a title refused leaves the window as it was.
    SetName(Format("%sLog", title));
    asTitle = title;
    SetCaption(Format("%s Log - [ %s ]", title, FormatDateTime(asDateFmt, Now())));
}

void TLog::setTimeStamp(const AnsiString& format) {
    const bool digitLast = !format.empty() && std::isdigit(static_cast<unsigned char>(format.back()));
    asTimeStamp = digitLast ? format + " " : format;
}

void TLog::setCacheTime(int seconds) {
    iCacheTime = std::clamp(seconds, INT_MIN / 1000, INT_MAX / 1000) * 1000;
}

void TLog::setUdpObject(TIdUDPBase* udp) {
    if (udp == pUdpBase) return;
    if (pUdpBase) pUdpBase->RemoveFreeNotification(this);
    pUdpBase = udp;
    // A relay component destroyed elsewhere is forgotten rather than used.
    if (pUdpBase) pUdpBase->FreeNotification(this);
}

void TLog::FormClose(TObject*, TCloseAction&) {}

void TLog::DeleteAll() {
    for (;;) {
        TLog* victim = nullptr;
        for (int i = tlLogModules ? tlLogModules->Count() : 0; i-- > 0 && !victim;) {
            auto* window = static_cast<TLog*>(tlLogModules->Get(i));
            if (window && !window->bLeaving) victim = window;
        }
        if (!victim) return;
        delete victim;
    }
}

void TLog::Clear() {
    if (lbEventList) lbEventList->Clear();
}

TObject* TLog::UnsavedMark() {
    static TObject mark;
    return &mark;
}

void TLog::DeclareClass(TClassInfo& info) {
    TClassBuilder<TLog> b(info);
    b.Method("FormClose", &TLog::FormClose);
    b.Method("SaveLogsToFile", &TLog::SaveLogsToFile);
}
