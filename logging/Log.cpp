// The log window: construction from its form resource, the pending chain and its worker, the
// display of one message, the class-wide list of windows, and destruction that shows and
// saves everything still pending. Files, day change and history are in LogFiles.cpp.
#include "logging/Log.h"

#include "logging/Drallog.h"
#include "logging/Logthread.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <memory>
#include <mutex>

NV_IMPLEMENT_CLASS_PROPS(TLog, TForm)

TList* TLog::tlLogModules = nullptr;
int TLog::iLastRecordDay = -1;
const AnsiString TLog::asPathSpec = "%P";
const AnsiString TLog::asDateFmt = "ddd, dd mmm";

namespace {

// Broadcast may run on any thread while windows come and go on the main thread: the list
// changes, and windows leave it, only under this lock.
std::mutex& ModulesLock() {
    static std::mutex lock;
    return lock;
}

class TQueueLock {
public:
    explicit TQueueLock(TCriticalSection* cs) : FCs(cs) { FCs->Enter(); }
    ~TQueueLock() { FCs->Leave(); }
    TQueueLock(const TQueueLock&) = delete;
    TQueueLock& operator=(const TQueueLock&) = delete;

private:
    TCriticalSection* FCs;
};

// The form file names these classes; the form reader creates them by name.
void RegisterFormClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClasses({TListBox::StaticClass(), TTimer::StaticClass(), TValWin::StaticClass()});
    });
}

void ReportCurrentException(TObject* sender) {
    if (Application)
        Application->HandleException(sender);
    else
        MainLoop().HandleException(std::current_exception());
}

} // namespace

TLog::TLog(TComponent* Owner) : TForm(Owner), csQueue(new TCriticalSection) {
    RegisterFormClasses();
    InitForm(TLog::StaticClass());
    FindComponents();
    SetName("None");
    setTitle("Event");
    iCacheLines = 30;
    iCacheTime = 600000;
    iHistory = 0;
    asFileExt = ".Log";
    asTimeStamp = "hh:nn:ss ";
    asFileName = "yyyy%Pmmm%Pdd";
    asFilePath = ".\\Log\\";
    {
        std::lock_guard g(ModulesLock());
        if (!tlLogModules) tlLogModules = new TList;
        tlLogModules->Add(this);
    }
    dtLastMessage = Now();
    bShown = false;
    if (ValWin1) ValWin1->Attach();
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
}

TLog::~TLog() {
    {
        std::lock_guard g(ModulesLock());
        bLeaving = true;
    }
    try {
        Close();
    } catch (...) {
        ReportCurrentException(this);
    }
    LogThread* worker;
    {
        TQueueLock lock(csQueue.get());
        worker = ltWorker;
    }
    if (worker) {
        // Requests the worker queued from now on find no window.
        worker->Detach();
        worker->Terminate();
        worker->Resume();
    }
    DrainQueue();
    if (timSave) timSave->SetEnabled(false);
    if (int(Now()) != iLastRecordDay)
        ChangeOfDay();
    else
        SaveLogsToFile(nullptr);
    // The thread object's destruction serves the main-thread requests still queued (which do
    // nothing now) and waits for the worker to end.
    delete worker;
    {
        TQueueLock lock(csQueue.get());
        ltWorker = nullptr;
    }
    // Anything a handler logged here during the last steps is shown and saved as well.
    bool pending;
    {
        TQueueLock lock(csQueue.get());
        pending = lmHead != nullptr;
    }
    if (pending) {
        DrainQueue();
        SaveLogsToFile(nullptr);
    }
    {
        std::lock_guard g(ModulesLock());
        tlLogModules->Remove(this);
        if (tlLogModules->Count() == 0) {
            delete tlLogModules;
            tlLogModules = nullptr;
        }
    }
}

void TLog::DrainQueue() {
    for (;;) {
        try {
            if (Add()) return;
        } catch (...) {
            ReportCurrentException(this);
            // A window going away cannot wait for its owner's handler to recover: the line
            // is shown and saved without the notification.
            bQuiet = true;
            try {
                Add();
            } catch (...) {
                ReportCurrentException(this);
                DropHead();
            }
            bQuiet = false;
        }
    }
}

void TLog::DropHead() {
    LogMsg* head;
    {
        TQueueLock lock(csQueue.get());
        head = lmHead;
        if (!head) return;
        lmHead = head->getNext();
        if (!lmHead) lmTail = nullptr;
    }
    delete head;
}

void TLog::Log(const AnsiString& text) {
    try {
        {
            TQueueLock lock(csQueue.get());
            auto* message = new LogMsg(this, text, lmTail);
            if (!lmHead) lmHead = message;
            lmTail = message;
        }
        Resume();
    } catch (...) {
        // Logging never throws into its caller; a worker that could not be started now is
        // started by the next call.
    }
}

void TLog::Broadcast(const AnsiString& text) {
    std::lock_guard g(ModulesLock());
    if (!tlLogModules) return;
    const int count = tlLogModules->Count();
    for (int i = 0; i < count; ++i) {
        auto* window = static_cast<TLog*>(tlLogModules->Get(i));
        if (window && !window->bLeaving) window->Log(text);
    }
}

void TLog::Resume() {
    LogThread* worker;
    {
        TQueueLock lock(csQueue.get());
        if (!ltWorker) ltWorker = new LogThread(this, asTitle);
        worker = ltWorker;
    }
    worker->Resume();
}

void TLog::Halt() {
    TQueueLock lock(csQueue.get());
    if (ltWorker) ltWorker->Terminate();
}

bool TLog::Add() {
    if (bAdding) return false;
    LogMsg* head;
    {
        TQueueLock lock(csQueue.get());
        head = lmHead;
    }
    if (!head) return true;
    bAdding = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{bAdding};

    const AnsiString text = head->getMessage();
    dtLastMessage = StrToDateTime(head->getDateTime());
    const AnsiString stamp = FormatDateTime(asTimeStamp, dtLastMessage);
    if (int(dtLastMessage) != iLastRecordDay) ChangeOfDay();
    if (!bQuiet) NotifyOwner(stamp, text);
    if (lbEventList) lbEventList->Items()->InsertObject(0, stamp + text, UnsavedMark());
    bool empty;
    {
        TQueueLock lock(csQueue.get());
        lmHead = head->getNext();
        if (!lmHead) lmTail = nullptr;
        empty = lmHead == nullptr;
    }
    delete head;
    TrimToCache();
    Commence();
    return empty;
}

void TLog::TrimToCache() {
    if (!lbEventList) return;
    TStrings* items = lbEventList->Items();
    const int keep = CacheLimit();
    while (items->Count() > keep) {
        if (items->Objects(keep) == UnsavedMark()) SaveLogsToFile(this);
        // The save may have run a day change, which puts a separator on top.
        if (items->Count() <= keep) break;
        // A line its file refused stays, over the limit, until a later save writes it.
        if (items->Objects(keep) == UnsavedMark()) break;
        items->Delete(keep);
    }
}

void TLog::NotifyOwner(const AnsiString& stamp, const AnsiString& text) {
    TComponent* owner = Owner();
    if (!owner || !SameText(owner->ClassName(), "TDralLog")) return;
    // While the owner is being destroyed with its form, the handler's object may be gone.
    if (owner->ComponentState().Contains(csDestroying)) return;
    const TLogEvent handler = static_cast<TDralLog*>(owner)->OnEvent();
    if (!handler) return;
    TStringList lines;
    lines.Add(asTitle);
    lines.Add(stamp);
    lines.Add(text);
    TMemoryStream stream;
    lines.SaveToStream(&stream);
    stream.SetPosition(0);
    handler(owner, &stream);
}

void TLog::Commence() {
    if (!timSave || timSave->Enabled()) return;
    timSave->SetInterval(Cardinal(iCacheTime));
    timSave->SetEnabled(true);
}

void TLog::setTitle(const AnsiString& title) {
    {
        // Log reads the title from other threads when it names a new worker.
        TQueueLock lock(csQueue.get());
        asTitle = title;
    }
    SetNameUnchecked(Format("%sLog", title));
    SetCaption(Format("%s Log - [ %s ]", title, FormatDateTime(asDateFmt, Now())));
}

void TLog::setTimeStamp(const AnsiString& format) {
    asTimeStamp = Format("%s ", TrimRight(format));
}

AnsiString TLog::getTimeStamp() const { return TrimRight(asTimeStamp); }

void TLog::FormShow(TObject*) { bShown = true; }

void TLog::FormClose(TObject*, TCloseAction&) {
    if (bShown && ValWin1) ValWin1->SavePlacement();
}

void TLog::DeleteAll() {
    // Each window leaves the list by itself; one already on its way out is not freed twice.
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
    b.Method("FormShow", &TLog::FormShow);
    b.Method("FormClose", &TLog::FormClose);
    b.Method("SaveLogsToFile", &TLog::SaveLogsToFile);
}
