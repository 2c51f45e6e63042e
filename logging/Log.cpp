// The log window: construction from its form resource, the display of one message, the
// class-wide list of windows, and destruction that shows and saves everything still pending.
// Files, day change and history are in LogFiles.cpp.
#include "logging/Log.h"

#include "logging/Drallog.h"
#include "logging/LogCommon.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/LineTap.h"
#include "platform/rtl/MainLoop.h"
#include "platform/rtl/SysUtils.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

NV_IMPLEMENT_CLASS_PROPS(TLog, TForm)

TList* TLog::tlLogModules = nullptr;
std::atomic<long long> TLog::iDroppedTexts{0};
std::atomic<long long> TLog::iLostLines{0};
int TLog::iLastRecordDay = -1;
const AnsiString TLog::asPathSpec = "%P";
const AnsiString TLog::asDateFmt = "ddd, dd mmm";

namespace {

// The bytes of lines one showing request gathers at most before it puts them in the list and
// the file: a millisecond's writing or so.
constexpr std::size_t kSliceBytes = 64 * 1024;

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

using logcommon::ReportCurrentException;

int Today() { return int(Now()); }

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

// The date of the captions, formatted once a day for all windows of the thread: a caption is
// set with every title and at every day change. Day and month names that a program changes
// meanwhile are taken up at once.
const AnsiString& CaptionDate(TDateTime now) {
    struct TFormatted {
        TDateTime Day = 0;
        int DayOfWeek = 0;
        Word Month = 0;
        AnsiString DayName, MonthName, Text;
    };
    thread_local TFormatted last;
    const TDateTime whole = std::trunc(now);
    if (!last.Text.empty() && whole == last.Day && ShortDayNames[last.DayOfWeek] == last.DayName &&
        ShortMonthNames[last.Month] == last.MonthName)
        return last.Text;
    TFormatted next;
    Word year, day;
    DecodeDate(now, year, next.Month, day);
    next.DayOfWeek = DayOfWeek(now);
    next.Day = whole;
    next.Text = FormatDateTime(TLog::asDateFmt, now);
    next.DayName = ShortDayNames[next.DayOfWeek];
    next.MonthName = ShortMonthNames[next.Month];
    last = std::move(next);
    return last.Text;
}

} // namespace

TLog::TLog(TComponent* Owner) : TForm(Owner), lqPending(ShowingRequest()) {
    RegisterFormClasses();
    InitForm(TLog::StaticClass());
    Setup();
    FindComponents();
}

TLog::TLog(TComponent* Owner, int Dummy) : TForm(Owner, Dummy), lqPending(ShowingRequest()) {
    Setup();
}

std::function<void()> TLog::ShowingRequest() {
    return [this, alive = Life.Watch()] {
        if (alive.Alive()) ShowQueued();
    };
}

void TLog::Setup() {
    // One reading of the clock dates the caption and the last message alike.
    const TDateTime now = Now();
    SetName("None");
    Entitle("Event", now);
    iCacheLines = 30;
    iCacheTime = 600000;
    iHistory = 0;
    sDay.Ext = ".Log";
    asTimeStamp = "hh:nn:ss ";
    sDay.Name = "yyyy%Pmmm%Pdd";
    sDay.Path = ".\\Log\\";
    {
        std::lock_guard g(ModulesLock());
        if (!tlLogModules) tlLogModules = new TList;
        tlLogModules->Add(this);
    }
    dtLastMessage = now;
    bShown = false;
}

void TLog::FindComponents() {
    lbEventList = dynamic_cast<TListBox*>(FindComponent("lbEventList"));
    timSave = dynamic_cast<TTimer*>(FindComponent("timSave"));
    ValWin1 = dynamic_cast<TValWin*>(FindComponent("ValWin1"));
    if (ValWin1) ValWin1->Attach();
}

void TLog::Notification(TComponent* component, TOperation operation) {
    TForm::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == lbEventList) lbEventList = nullptr;
    if (component == timSave) timSave = nullptr;
    if (component == ValWin1) ValWin1 = nullptr;
}

TLog::~TLog() {
    // Requests still queued on the main loop find the window gone; freed by the handler of
    // the line a step is showing, the window does not call that handler again.
    const bool freedByHandler = Life.End();
    try {
        Close();
    } catch (...) {
        ReportCurrentException(this);
    }
    StopTakingTexts();
    bDeferring = false;
    if (bCurrent) ShowCurrentLine();
    PlaceFresh();
    DrainQueue(!freedByHandler);
    // Nothing is pending and nothing more comes: the worker ends and is joined.
    lqPending.Stop();
    if (timSave) timSave->SetEnabled(false);
    if (int(Now()) != iLastRecordDay)
        ChangeOfDay();
    else
        SaveLogsToFile(nullptr);
    iLostLines += CountUnsaved();
    LeaveModules();
}

// Destruction begins: DeleteAll passes the window by, texts are dropped from now on (so the
// chain only shrinks and the drain ends), and the component hands it none any more. The
// window leaves its owner's components, so that a handler freeing the owner meanwhile does not
// free the window a second time; it goes on reporting to the owner while that lives.
void TLog::StopTakingTexts() {
    {
        std::lock_guard g(ModulesLock());
        bLeaving = true;
    }
    lqPending.Close();
    TComponent* owner = Owner();
    if (!owner) return;
    if (auto* component = dynamic_cast<TDralLog*>(owner)) {
        component->WindowLeaving(this);
        if (strcasecmp(owner->ClassType()->Name, "TDralLog") == 0) {
            pLeftOwner = component;
            wLeftOwner = component->getLife().Watch();
        }
    }
    owner->RemoveComponent(this);
}

void TLog::LeaveModules() {
    std::lock_guard g(ModulesLock());
    tlLogModules->Remove(this);
    if (tlLogModules->Count() == 0) {
        delete tlLogModules;
        tlLogModules = nullptr;
    }
}

void TLog::DrainQueue(bool notify) {
    for (;;) {
        try {
            if (ShowNext(notify ? shDrain : shDrainQuiet) != stMore) return;
        } catch (...) {
            // The line is lost, the rest still goes to the file.
            ReportCurrentException(this);
        }
    }
}

void TLog::Log(const AnsiString& text) {
    try {
        if (lqPending.Push(text))
            tMetrics.Logged();
        else
            CountDroppedText();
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

// Main thread: the showing request. It shows lines until none is pending, the batch time is
// up, the lines shown would take long to write (a day file takes a few hundred kilobytes in
// milliseconds), the window is halted or freed by a handler, a line is already being shown
// further up the stack, or a logging thread holds the chain's lock (it may be off its core for
// milliseconds); what is left then waits for the next request, which the main loop runs after
// the work queued meanwhile and its timers.
void TLog::ShowQueued() {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(iBatchTime);
    const TLiveness::TWatch alive = Life.Watch();
    const bool outer = std::exchange(bDeferring, true);
    for (;;) {
        TStep step;
        try {
            step = ShowNext(shNormal, false);
        } catch (...) {
            ReportCurrentException(alive.Alive() ? this : nullptr);
            step = stMore;
        }
        // Freed by a handler: its destruction has shown and saved the rest.
        if (!alive.Alive()) return;
        const bool ended = step == stEmpty || lqPending.Halted();
        const bool held = step == stBusy || step == stLocked;
        if (ended || held || flFresh.Bytes().size() >= kSliceBytes || Clock::now() >= end) {
            bDeferring = outer;
            PlaceFreshReporting();
            if (!ended) lqPending.Again();
            else if (step == stEmpty && alive.Alive()) lqPending.Linger();
            return;
        }
    }
}

void TLog::PlaceFreshReporting() {
    try {
        PlaceFresh();
    } catch (...) {
        ReportCurrentException(this);
    }
}

void TLog::Resume() { lqPending.Resume(); }

void TLog::Halt() { lqPending.Halt(); }

bool TLog::Add() { return ShowNext() == stEmpty; }

TLog::TStep TLog::ShowNext(TShowing how, bool wait) {
    // Destruction shows what is pending even when a handler further up the stack frees it.
    if (how == shNormal && Life.InCall()) return stBusy;
    bool last = false;
    const TLogQueue::TTaken taken = lqPending.Take(ptCurrent, last, wait);
    if (taken == TLogQueue::tkBusy) return stLocked;
    if (taken == TLogQueue::tkNone) return stEmpty;
    bCurrent = true;
    const TLiveness::TCall call(Life);
    try {
        const AnsiString& text = ptCurrent.Text;
        // The time as a whole second, as the message's date-time text would read back.
        dtLastMessage = SecondOf(ptCurrent.Time);
        const AnsiString& stamp = StampOf(dtLastMessage);
        if (int(dtLastMessage) != iLastRecordDay) {
            PlaceFresh();
            ChangeOfDay();
        }
        asCurrentLine.assign(stamp);
        asCurrentLine += text;
        tMetrics.Shown();
        ShownLines().Shown(asTitle, asCurrentLine);
        if (how != shDrainQuiet) NotifyOwnerReporting(stamp, text);
    } catch (...) {
        if (!call.Ended()) bCurrent = false;
        throw;
    }
    // Freed by the handler (or the report), the window has shown the line as it went.
    if (call.Ended()) return stEmpty;
    ShowCurrentLine();
    return last ? stEmpty : stMore;
}

// A time from the start of the second last worked out up to 999 ms into it has that second:
// the lines of one second cost one decoding, not one each.
TDateTime TLog::SecondOf(TDateTime time) {
    constexpr TDateTime kAlmostSecond = 999.0 / 86400000.0;
    if (dtSecond > 0 && time >= dtSecond && time < dtSecond + kAlmostSecond) return dtSecond;
    const TDateTime second = WholeSecond(time);
    if (time >= second) dtSecond = second;
    return second;
}

const AnsiString& TLog::StampOf(TDateTime second) {
    if (second != dtStamped) {
        asStamp = FormatDateTime(asTimeStamp, second);
        dtStamped = second;
    }
    return asStamp;
}

// A failing handler is told about once, through the application's report; its line goes on.
void TLog::NotifyOwnerReporting(const AnsiString& stamp, const AnsiString& text) {
    // A window nobody listens to costs no watch a line.
    const TDralLog* owner = NotifiedComponent();
    if (!owner || !owner->OnEvent()) return;
    const TLiveness::TCall call(Life);
    try {
        NotifyOwner(stamp, text);
    } catch (...) {
        ReportCurrentException(call.Ended() ? nullptr : this);
    }
}

void TLog::ShowCurrentLine() {
    bCurrent = false;
    flFresh.Add(asCurrentLine);
    if (!bDeferring) PlaceFresh();
    Commence();
}

void TLog::PlaceFresh() {
    if (flFresh.Empty()) return;
    // The two trade places and keep their room, so that a flood of requests does not allocate
    // them again each time.
    std::swap(flPlacing, flFresh);
    struct TEmptied {
        TFreshLines& Lines;
        ~TEmptied() { Lines.Clear(); }
    } emptied{flPlacing};
    if (lbEventList) PlaceFresh(flPlacing);
}

// The list ends as the lines one at a time would leave it, and the file gets the same lines in
// the same order. Lines that would go out again at once are not put in: they go to the file
// with the unsaved lines in one append. A line goes in only once there is room for it, so that
// the list never holds more than it keeps and its bars do not come and go with each line; it
// then moves the rows below it down (a copy) and only the new row is drawn.
void TLog::PlaceFresh(const TFreshLines& fresh) {
    const std::size_t keep = std::size_t(CacheLimit());
    const std::size_t count = fresh.Count();
    // On a new day, or while the file refuses lines, the trimming decides line by line.
    const bool dropsUnsaved = DropsUnsaved(count);
    if (dropsUnsaved && (Today() != iLastRecordDay || !dsSave.RetryDue(sDay, iLastRecordDay)))
        return PlaceEachThenTrim(fresh);
    const std::size_t written = dropsUnsaved ? WriteUnsaved(fresh) : 0;
    TStrings* items = lbEventList->Items();
    // A line marked unsaved from outside, which the window did not count, is left to the
    // trimming, whose save looks for it.
    if (written == count && count >= keep && CountUnsaved() == 0) {
        // Every line of the window goes: it shows the newest lines, all in their file.
        TStringsUpdate update(*items);
        items->Clear();
        for (std::size_t i = count - keep; i < count; ++i)
            items->InsertObject(0, AnsiString(fresh.Line(i)), nullptr);
        return;
    }
    // More lines than show are one change of the list, which paints it whole once.
    std::optional<TStringsUpdate> update;
    if (int(count) > lbEventList->VisibleLines()) update.emplace(*items);
    for (std::size_t i = 0; i < count; ++i) {
        if (i < written && i + keep < count) continue;
        if (keep > 0) TrimToCache(int(keep) - 1);
        const bool saved = i < written;
        InsertOnTop(AnsiString(fresh.Line(i)), saved ? nullptr : UnsavedMark());
        iUnsaved += !saved;
    }
    TrimToCache();
    tMetrics.NotSaved(iUnsaved);
}

void TLog::PlaceEachThenTrim(const TFreshLines& fresh) {
    for (std::size_t i = 0; i < fresh.Count(); ++i) {
        InsertOnTop(AnsiString(fresh.Line(i)), UnsavedMark());
        ++iUnsaved;
        TrimToCache();
    }
    tMetrics.NotSaved(iUnsaved);
}

bool TLog::DropsUnsaved(std::size_t fresh) const {
    const std::size_t keep = std::size_t(CacheLimit());
    if (fresh > keep) return true;
    TStrings* items = lbEventList->Items();
    const std::size_t count = std::size_t(items->Count());
    for (std::size_t i = count + fresh > keep ? keep - fresh : count; i < count; ++i)
        if (items->Objects(int(i)) == UnsavedMark()) return true;
    return false;
}

// The view follows the newest line only while it shows the top; lines trimmed from the bottom
// leave the lines above them where they are.
void TLog::InsertOnTop(const AnsiString& line, TObject* object) {
    lbEventList->InsertKeepingView(0, line, object);
}

// An unsaved line about to be trimmed is saved first. A file that refused lines is tried again
// by the save timer (or at once when the file to save to changes), not once per line shown:
// every try writes every line waiting.
void TLog::TrimToCache(int keep) {
    if (!lbEventList) return;
    TStrings* items = lbEventList->Items();
    while (items->Count() > keep) {
        if (items->Objects(keep) == UnsavedMark()) {
            TakeDotOffExt();
            if (!dsSave.RetryDue(sDay, iLastRecordDay) && Today() == iLastRecordDay) break;
            SaveLogsToFile(this);
        }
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

TDralLog* TLog::NotifiedComponent() const {
    TComponent* owner = Owner();
    if (!owner) return wLeftOwner.Alive() ? pLeftOwner : nullptr;
    if (owner->ClassType() != TDralLog::StaticClass() &&
        strcasecmp(owner->ClassType()->Name, "TDralLog") != 0)
        return nullptr;
    return static_cast<TDralLog*>(owner);
}

void TLog::NotifyOwner(const AnsiString& stamp, const AnsiString& text) {
    TDralLog* owner = NotifiedComponent();
    if (!owner) return;
    // While the owner is being destroyed with its form, the handler's object may be gone.
    if (owner->ComponentState().Contains(csDestroying)) return;
    const TLogEvent handler = owner->OnEvent();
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

void TLog::setTitle(const AnsiString& title) { Entitle(title, Now()); }

// A day change and the log component give a window the title it has: the worker's name and
// the metrics' labels change only with the title.
void TLog::Entitle(const AnsiString& title, TDateTime now) {
    const bool changed = title != asTitle;
    asTitle = title;
    if (changed) lqPending.SetWorkerName(title);
    SetNameUnchecked(title + "Log");
    tMetrics.Retitle(title);
    ShowCaption(now);
}

void TLog::ShowCaption() { ShowCaption(Now()); }

void TLog::ShowCaption(TDateTime now) {
    AnsiString caption = asTitle + " Log - [ " + CaptionDate(now) + " ]";
    if (!asSaveError.empty()) caption += " - lines not saved";
    SetCaption(caption);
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
        {
            std::lock_guard g(ModulesLock());
            for (int i = tlLogModules ? tlLogModules->Count() : 0; i-- > 0 && !victim;) {
                auto* window = static_cast<TLog*>(tlLogModules->Get(i));
                if (window && !window->bLeaving) victim = window;
            }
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
