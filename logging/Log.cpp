// The log window: construction from its form resource, the pending chain and its worker, the
// display of one message, the class-wide list of windows, and destruction that shows and
// saves everything still pending. Files, day change and history are in LogFiles.cpp.
#include "logging/Log.h"

#include "logging/DayFile.h"
#include "logging/Drallog.h"
#include "logging/Logthread.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/LineTap.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>

NV_IMPLEMENT_CLASS_PROPS(TLog, TForm)

TList* TLog::tlLogModules = nullptr;
std::atomic<long long> TLog::iDroppedTexts{0};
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

// The form file names these classes; the form reader creates them by name.
void RegisterFormClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClasses({TListBox::StaticClass(), TTimer::StaticClass(), TValWin::StaticClass()});
    });
}

void ReportCurrentException(TObject* sender) {
    try {
        if (Application)
            Application->HandleException(sender);
        else
            MainLoop().HandleException(std::current_exception());
    } catch (...) {
        // A report that fails itself cannot be reported.
    }
}

// The value the platform's date-time text of `value` reads back as: the same day and time
// without the milliseconds (rounded to the millisecond first, as the text is).
TDateTime WholeSecond(TDateTime value) {
    Word year, month, day, hour, min, sec, msec;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, min, sec, 0);
    return date < 0 ? date - time : date + time;
}

} // namespace

TLog::TLog(TComponent* Owner)
    : TForm(Owner), dfSave(std::make_unique<TDayFile>()),
      csQueue(std::make_unique<TCriticalSection>()) {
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
    // A showing request still queued on the main loop finds the window gone.
    *spAlive = false;
    LogThread* worker = StopTakingTexts();
    // Freed by the handler of the line an Add is showing: that Add returns without touching
    // the window, and the handler is not called again for the lines still pending.
    bQuiet = pbGone != nullptr;
    if (pbGone) *pbGone = true;
    EndAdding();
    try {
        Close();
    } catch (...) {
        ReportCurrentException(this);
    }
    if (worker) {
        // Requests the worker queued from now on find no window.
        worker->Detach();
        worker->Terminate();
        worker->Resume();
    }
    if (lmCurrent) ShowCurrentLine();
    DrainQueue();
    if (timSave) timSave->SetEnabled(false);
    if (int(Now()) != iLastRecordDay)
        ChangeOfDay();
    else
        SaveLogsToFile(nullptr);
    // Ending the worker serves the main-thread requests still queued (which do nothing now).
    if (worker) worker->Release();
    {
        std::lock_guard lock(*csQueue);
        ltWorker = nullptr;
    }
    LeaveModules();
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
            if (ShowNext() != stMore) return;
        } catch (...) {
            // The line is lost, the rest still goes to the file.
            ReportCurrentException(this);
        }
    }
}

void TLog::Log(const AnsiString& text) {
    try {
        std::lock_guard lock(*csQueue);
        if (bClosed) {
            CountDroppedText();
            return;
        }
        auto* message = new LogMsg(this, text, lmTail);
        tMetrics.Logged();
        if (!lmHead) lmHead = message;
        lmTail = message;
        WakeWorker();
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
        // A window on its way out stays in the list until its storage is nearly gone, and
        // drops the text itself.
        auto* window = static_cast<TLog*>(tlLogModules->Get(i));
        if (window) window->Log(text);
    }
}

// csQueue is held. The worker is woken when it sleeps (or is about to); while it runs, it
// finds the text in the chain by itself. A text logged on the main thread is shown by a
// request the window queues on the main loop itself: waking the worker only for it to ask
// the main thread back would cost two thread switches a batch.
void TLog::WakeWorker() {
    if (!ltWorker) {
        ltWorker = new LogThread(this, asTitle);
        bWorkerIdle = true;
    }
    if (!bWorkerIdle) return;
    if (!bHalted && MainLoop().IsMainThread()) {
        QueueShowing();
    } else {
        ltWorker->Resume();
    }
    bWorkerIdle = false;
}

void TLog::QueueShowing() {
    MainLoop().Queue([this, alive = spAlive] {
        if (*alive) ShowQueued();
    });
}

// Main thread: what the worker's request does, for texts logged on the main thread. What is
// left when the batch time is up, or when an Add further up the stack is busy, is handed to
// the worker, which goes on asking as for any other text.
void TLog::ShowQueued() {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(iBatchTime);
    const std::shared_ptr<bool> alive = spAlive;
    for (;;) {
        TStep step;
        try {
            step = ShowNext();
        } catch (...) {
            ReportCurrentException(*alive ? this : nullptr);
            step = stMore;
        }
        // Freed by a handler: its destruction has shown and saved the rest.
        if (!*alive || step == stEmpty || bHalted) return;
        if (step == stBusy || Clock::now() >= end) return HandToWorker();
    }
}

void TLog::HandToWorker() {
    std::lock_guard lock(*csQueue);
    if (ltWorker && !bClosed) ltWorker->Resume();
}

void TLog::Resume() {
    std::lock_guard lock(*csQueue);
    if (bClosed) return;
    if (!ltWorker) ltWorker = new LogThread(this, asTitle);
    bWorkerIdle = false;
    ltWorker->Resume();
}

void TLog::Halt() {
    std::lock_guard lock(*csQueue);
    if (!ltWorker) return;
    ltWorker->Terminate();
    bHalted = true;
}

bool TLog::Add() { return ShowNext() == stEmpty; }

// Unlinks the oldest message; `last` tells that nothing is pending any more. The main thread
// takes the whole chain in one step and shows from its own part, so that the callers of Log
// meet it on the lock once a batch, not once a line. An empty chain lets the worker sleep: the
// next Log wakes it.
LogMsg* TLog::TakeHead(bool& last) {
    last = true;
    if (!lmTaken && !TakeChain()) return nullptr;
    LogMsg* head = lmTaken;
    lmTaken = head->getNext();
    last = !lmTaken && !TakeChain();
    return head;
}

// Moves the pending chain to the main thread's part; false when it was empty, which lets the
// worker sleep.
bool TLog::TakeChain() {
    std::lock_guard lock(*csQueue);
    lmTaken = lmHead;
    lmHead = lmTail = nullptr;
    if (!lmTaken) bWorkerIdle = true;
    return lmTaken != nullptr;
}

TLog::TStep TLog::ShowNext() {
    if (bAdding) return stBusy;
    bool last = false;
    LogMsg* head = TakeHead(last);
    if (!head) return stEmpty;
    lmCurrent.reset(head);
    // A window freed while the line is shown sets `gone`; from then on nothing of it is used.
    bool gone = false;
    bAdding = true;
    pbGone = &gone;
    try {
        ShowCurrent(gone);
    } catch (...) {
        if (!gone) {
            lmCurrent.reset();
            EndAdding();
        }
        throw;
    }
    if (gone) return stEmpty;
    EndAdding();
    return last ? stEmpty : stMore;
}

void TLog::EndAdding() {
    pbGone = nullptr;
    bAdding = false;
}

void TLog::ShowCurrent(const bool& gone) {
    const AnsiString& text = lmCurrent->getMessage();
    // The time as a whole second, as the message's date-time text would read back.
    dtLastMessage = WholeSecond(lmCurrent->getTime());
    const AnsiString& stamp = StampOf(dtLastMessage);
    if (int(dtLastMessage) != iLastRecordDay) ChangeOfDay();
    asCurrentLine = stamp + text;
    tMetrics.Shown();
    ShownLines().Shown(asTitle, asCurrentLine);
    if (!bQuiet) NotifyOwnerReporting(stamp, text, gone);
    // Freed by the handler (or the report), the window has shown the line as it went.
    if (gone) return;
    ShowCurrentLine();
}

const AnsiString& TLog::StampOf(TDateTime second) {
    if (second != dtStamped) {
        asStamp = FormatDateTime(asTimeStamp, second);
        dtStamped = second;
    }
    return asStamp;
}

// A failing handler is told about once, through the application's report; its line goes on.
void TLog::NotifyOwnerReporting(const AnsiString& stamp, const AnsiString& text,
                                const bool& gone) {
    try {
        NotifyOwner(stamp, text);
    } catch (...) {
        ReportCurrentException(gone ? nullptr : this);
    }
}

void TLog::ShowCurrentLine() {
    lmCurrent.reset();
    if (lbEventList) {
        // The list box hears of the line in and the lines out as one change.
        TStringsUpdate update(*lbEventList->Items());
        InsertOnTop(asCurrentLine, UnsavedMark());
        ++iUnsaved;
        TrimToCache();
        tMetrics.NotSaved(iUnsaved);
    }
    Commence();
}

// The view follows the newest line only while it shows the top; lines trimmed from the bottom
// leave the lines above them where they are.
void TLog::InsertOnTop(const AnsiString& line, TObject* object) {
    const int top = lbEventList->TopIndex();
    lbEventList->Items()->InsertObject(0, line, object);
    if (top > 0) lbEventList->SetTopIndex(top + 1);
}

void TLog::TrimToCache() {
    if (!lbEventList) return;
    TStrings* items = lbEventList->Items();
    const int keep = CacheLimit();
    while (items->Count() > keep) {
        if (items->Objects(keep) == UnsavedMark()) SaveLogsToFile(this);
        // An unsaved line the window did not count (put there from outside) is found by a save
        // that looks through the whole list.
        if (iUnsaved == 0 && items->Count() > keep && items->Objects(keep) == UnsavedMark()) {
            iUnsaved = INT_MAX;
            SaveLogsToFile(this);
        }
        // The save may have run a day change, which puts a separator on top.
        if (items->Count() <= keep) break;
        // A line its file refused stays, over the limit, until a later save writes it.
        if (items->Objects(keep) == UnsavedMark()) break;
        items->Delete(keep);
    }
}

void TLog::NotifyOwner(const AnsiString& stamp, const AnsiString& text) {
    TComponent* owner = Owner();
    if (!owner || strcasecmp(owner->ClassType()->Name, "TDralLog") != 0) return;
    // While the owner is being destroyed with its form, the handler's object may be gone.
    if (owner->ComponentState().Contains(csDestroying)) return;
    const TLogEvent handler = static_cast<TDralLog*>(owner)->OnEvent();
    if (!handler) return;
    // The three lines as a string list would save them, each ended by CR LF.
    const AnsiString lines = asTitle + "\r\n" + stamp + "\r\n" + text + "\r\n";
    TMemoryStream stream;
    stream.WriteBuffer(lines.data(), int(lines.size()));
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
        std::lock_guard lock(*csQueue);
        asTitle = title;
    }
    SetNameUnchecked(Format("%sLog", title));
    tMetrics.Retitle(title);
    ShowCaption();
}

void TLog::ShowCaption() {
    const AnsiString caption = Format("%s Log - [ %s ]", asTitle, FormatDateTime(asDateFmt, Now()));
    SetCaption(asSaveError.empty() ? caption : caption + " - lines not saved");
}

void TLog::setTimeStamp(const AnsiString& format) {
    asTimeStamp = Format("%s ", TrimRight(format));
    dtStamped = -1;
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
    iUnsaved = 0;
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
