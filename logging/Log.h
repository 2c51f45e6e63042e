// The log window: any thread hands it a text; the main thread shows it at the top of the list,
// stamped with the time it was logged; lines go to one file per day in a dated folder tree;
// all windows of the process change day together; a window refills itself from the files of
// its last days. The window is the form that shows and trims lines; its pending texts and
// their worker are a TLogQueue, its day files a TDaySink.
// Threads: Log, Resume and the class-wide Broadcast may be called from any thread; everything
// else (Add, the settings, files, the day change, construction and destruction) runs on the
// main thread. The class-wide list of windows has a lock of its own for Broadcast and
// DeleteAll's look through it, taken before any window's queue lock (TLogQueue says what it
// takes under that one). No application handler runs under either.
// Lifetime: the window owns its queue, and the queue owns the worker and joins it; no thread
// frees itself. One liveness token (Life) tells a showing request queued on the main loop, and
// a line whose OnEvent handler is running, whether the window is still there.
// Destruction: the window takes no more texts (they are dropped and counted, getDroppedTexts,
// and never start a worker), shows every text still pending, each reported to the owner's
// OnEvent as any line is (not when the handler of the line being shown is what frees the
// window, nor when the owner goes with its form), then ends and joins its worker, and saves.
// That wait runs nothing but the worker's own requests, and it makes none: no handler of this
// or any other component runs inside it. Showing requests still queued on the main loop stay
// there and do nothing when they run. Lines the window could not save by the end are counted
// (getLostLines).
#pragma once

#include "logging/DaySink.h"
#include "logging/FreshLines.h"
#include "logging/LogMetrics.h"
#include "logging/LogQueue.h"
#include "platform/rtl/Liveness.h"
#include "platform/rtl/Lists.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "valwin/Valwin.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TDralLog;

// What a window could not save: the lines it shows that have not reached their file, and why
// the last save failed (empty when it wrote every line it tried, or found none to write).
struct TLogSaveState {
    int Unsaved = 0;
    AnsiString Error;
};

class TLog : public TForm {
    NV_CLASS(TLog, TForm)
public:
    // The window read from its form resource: its list, save timer and placement keeper, and
    // its own OnShow and OnClose.
    explicit TLog(TComponent* Owner);
    // The window without its form resource, as a form's create-new constructor makes one: no
    // list, timer or keeper, no OnShow or OnClose, the size of any new form. A program that
    // builds the window in code makes the parts owned by the window and named as in the form
    // file (the list box lbEventList; the timer timSave, disabled, with SaveLogsToFile as its
    // OnTimer; the keeper ValWin1), sets OnShow to FormShow and OnClose to FormClose, and then
    // calls FindComponents. Lines shown before that are not kept, as with a window whose list
    // is gone.
    TLog(TComponent* Owner, int Dummy);
    ~TLog() override;

    // The form's components, found by name (FindComponents).
    TListBox* lbEventList = nullptr;
    TTimer* timSave = nullptr;
    TValWin* ValWin1 = nullptr;
    // Finds the list, the save timer and the placement keeper among the window's components by
    // their names, and attaches the keeper to the window. The first constructor does it once
    // the form is read; a window built in code, once its parts are made.
    void FindComponents();

    // Queues the text; never waits for the display or the disk and never throws.
    void Log(const AnsiString& text);
    // Log on every window of the process.
    static void Broadcast(const AnsiString& text);
    // Displays the oldest pending message; true when nothing is pending any more. A nested call
    // (from a handler that pumps the main loop) does nothing and returns false. An exception of
    // the owner's OnEvent handler is reported through the application once; the line is shown
    // and saved all the same. A handler may free the window: Add then returns true at once.
    bool Add();
    // Starts showing the pending texts as a new text would; nothing once destruction has begun.
    void Resume();
    // The worker ends, and texts wait for the destruction from now on; a batch under way stops
    // after its current line.
    void Halt();
    // Starts the save timer with the period CacheTime unless it runs already.
    void Commence();

    void setTitle(const AnsiString& title);
    AnsiString getTitle() const { return asTitle; }
    // Kept right-trimmed plus exactly one blank, which ends every stamp.
    void setTimeStamp(const AnsiString& format);
    AnsiString getTimeStamp() const;
    // Takes effect at the next Add. Negative counts act as 0.
    void setCacheLines(int n) { iCacheLines = n; }
    int getCacheLines() const { return iCacheLines; }
    void setFilePath(const AnsiString& path) { sDay.Path = path; }
    AnsiString getFilePath() const { return sDay.Path; }
    void setFileName(const AnsiString& name) { sDay.Name = name; }
    AnsiString getFileName() const { return sDay.Name; }
    void setFileExt(const AnsiString& ext) { sDay.Ext = ext; }
    AnsiString getFileExt() const { return sDay.Ext; }
    // Seconds; restarts a running save timer with the new period.
    void setCacheTime(int seconds);
    int getCacheTime() const { return iCacheTime / 1000; }
    int getHistory() const { return iHistory; }
    const AnsiString& getLogFile() const { return asLogFile; }
    // Read-only and not published; the caption says that saving fails for as long as it does.
    TLogSaveState getSaveState() const;
    TDateTime getLastMessage() const { return dtLastMessage; }
    // The longest one showing request shows lines before the main loop runs its timers, paints
    // and other requests again; 0 shows one line per request.
    void setBatchTime(int milliseconds) { iBatchTime = milliseconds > 0 ? milliseconds : 0; }
    int getBatchTime() const { return iBatchTime; }
    // Texts refused, by any window of the process, because their window was being destroyed
    // or was gone.
    static long long getDroppedTexts() { return iDroppedTexts.load(); }
    static void CountDroppedText() { ++iDroppedTexts; }
    // Lines that windows of the process still held unsaved when they were destroyed: their
    // files refused them to the end.
    static long long getLostLines() { return iLostLines.load(); }

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

    // Appends the unsaved lines, oldest first, to the file of the current log day. With a
    // sender on a new day it runs the day change instead, which does the saving.
    void SaveLogsToFile(TObject* Sender);
    bool Save();
    // The full name of the log file for the date; creates missing folders.
    AnsiString createFileName(TDateTime date);
    // Every "%P" becomes the folder separator.
    static AnsiString Pathize(AnsiString s);

    // Moves every window to today: old lines saved, day records written, separators shown.
    static void ChangeOfDay();
    // Sets the log day to today and refills the window from the files of that many days.
    void setHistory(int days);
    // Adds the file's lines below the window's lines, newest first; true when the window
    // then holds CacheLines lines or more.
    bool Load(const AnsiString& fileName);
    // Destroys every log window of the process.
    static void DeleteAll();
    // Empties the list; nothing is written.
    void Clear();

    // Every live window; null while there is none.
    static TList* tlLogModules;
    // The current log day (the whole days of a TDateTime); -1 until the first day is set.
    static int iLastRecordDay;
    static const AnsiString asPathSpec;
    static const AnsiString asDateFmt;

    // The object a displayed line carries in the list until it is written to a file.
    static TObject* UnsavedMark();

    static void DeclareClass(TClassInfo& info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    // What one step of the display did: shown a line with more pending, found the chain
    // empty (after a line or at once), found a line already being shown further up the
    // stack (a handler that runs the main loop), or, told not to wait, found the chain's lock
    // held by a logging thread.
    enum TStep { stMore, stEmpty, stBusy, stLocked };
    // How a step shows: as any line, or as destruction does (with or without the handler).
    enum TShowing { shNormal, shDrain, shDrainQuiet };
    void StopTakingTexts();
    void LeaveModules();
    TStep ShowNext(TShowing how = shNormal, bool wait = true);
    void ShowQueued();
    const AnsiString& StampOf(TDateTime second);
    TDateTime SecondOf(TDateTime time);
    void NotifyOwnerReporting(const AnsiString& stamp, const AnsiString& text);
    void ShowCurrentLine();
    // What both constructors do once the form is there: the documented start values, the
    // class-wide list of windows.
    void Setup();
    // The showing request the main loop runs for the window's queue.
    std::function<void()> ShowingRequest();
    void Entitle(const AnsiString& title, TDateTime now);
    void DrainQueue(bool notify);
    // Puts the lines shown since the last placing into the list, as one line at a time would.
    void PlaceFresh();
    void PlaceFreshReporting();
    // Lines that would leave the list again before the next paint go straight to the file.
    void PlaceFresh(const TFreshLines& fresh);
    // Line by line as the list always took them: in, then trimmed.
    void PlaceEachThenTrim(const TFreshLines& fresh);
    // Whether placing that many lines drops a line that is not in its file yet.
    bool DropsUnsaved(std::size_t fresh) const;
    // Appends the window's unsaved lines, then `fresh` (oldest first, not in the list), to the
    // day's file; the count of `fresh` that reached it.
    std::size_t WriteUnsaved(const TFreshLines& fresh);
    void TrimToCache(int keep);
    void TrimToCache() { TrimToCache(CacheLimit()); }
    // Puts a line on top of the list; a reader scrolled down to older lines keeps them in view.
    void InsertOnTop(const AnsiString& line, TObject* object);
    void NotifyOwner(const AnsiString& stamp, const AnsiString& text);
    TDralLog* NotifiedComponent() const;
    // The title, the date and, while saving fails, that it does.
    void ShowCaption();
    void ShowCaption(TDateTime now);
    void ShowSaveError(const AnsiString& error);
    int CacheLimit() const { return iCacheLines > 0 ? iCacheLines : 0; }
    // Drops the first dot of the extension, as building a name always has.
    void TakeDotOffExt();
    int CountUnsaved() const;

    // Declared first, so that it is the last to go: a request queued on the main loop, or
    // the handler of a line being shown, asks it whether the window is still there.
    TLiveness Life;
    TLogQueue lqPending;
    TDaySink dsSave;
    TDaySettings sDay;
    TDateTime dtLastMessage = 0;
    AnsiString asLogFile;
    AnsiString asSaveError;
    bool bShown = false;
    // The queue's worker and the metrics start with the same title.
    AnsiString asTitle = "Event";
    AnsiString asTimeStamp;
    int iHistory = 0;
    int iCacheLines = 0;
    int iCacheTime = 0;
    int iBatchTime = 2;
    // Lines the window put in its list with the unsaved mark and has not written yet, as far
    // as it knows: a save looks for that many from the top instead of reading the whole list.
    int iUnsaved = 0;
    // Set under the class-wide lock when destruction begins: DeleteAll passes the window by.
    bool bLeaving = false;
    // The log component that owned the window when its destruction began, which it still
    // reports the lines it shows to while that component lives.
    TDralLog* pLeftOwner = nullptr;
    TLiveness::TWatch wLeftOwner;
    // The text a step is showing (while bCurrent), taken off the chain, with its line; a window
    // freed by the handler of this line shows the line as it goes. Both keep their room from
    // one line to the next.
    TPendingText ptCurrent;
    bool bCurrent = false;
    AnsiString asCurrentLine;
    // Lines shown (notified, tapped, counted) but not yet in the list, oldest first: a showing
    // request puts them there at its end, or before a handler that could look at the list.
    TFreshLines flFresh;
    // The lines being put in the list, and the bytes of the last append, kept for their room.
    TFreshLines flPlacing;
    AnsiString asBatch;
    bool bDeferring = false;
    // The stamp of the last whole second formatted, so that the lines of one second share it.
    TDateTime dtStamped = -1;
    // The whole second SecondOf worked out last; 0 until one after the base date.
    TDateTime dtSecond = 0;
    AnsiString asStamp;

    static std::atomic<long long> iDroppedTexts;
    static std::atomic<long long> iLostLines;
    // What the process's metrics hear of this window, under its title.
    TLogMetrics tMetrics{"Event"};
};
