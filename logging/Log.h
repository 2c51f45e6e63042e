// The log window: any thread hands it a text; the main thread shows it at the top of the list,
// stamped with the time it was logged; lines go to one file per day in a dated folder tree;
// all windows of the process change day together; a window refills itself from the files of
// its last days.
// Threads: Log, Resume and the class-wide Broadcast may be called from any thread; everything
// else (Add, the settings, files, the day change, construction and destruction) runs on the
// main thread. csQueue guards the pending chain, the worker's creation and its sleep; under it
// only the worker's own lock is taken, to wake it, or the main loop's, to queue the request
// that shows the lines logged on the main thread. The class-wide list of windows has a lock of
// its own for Broadcast, taken before any window's csQueue.
// Once destruction has begun the window takes no more texts: they are dropped and counted
// (getDroppedTexts), and they never start a worker.
#pragma once

#include "logging/LogMetrics.h"
#include "logging/Logmsg.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "valwin/Valwin.h"

#include <atomic>
#include <memory>

class LogThread;
class TDayFile;

// What a window could not save: the lines it shows that have not reached their file, and why
// the last save failed (empty when it wrote every line it tried, or found none to write).
struct TLogSaveState {
    int Unsaved = 0;
    AnsiString Error;
};

class TLog : public TForm {
    NV_CLASS(TLog, TForm)
public:
    explicit TLog(TComponent* Owner);
    ~TLog() override;

    // The form's components, found by name once the form resource is read.
    TListBox* lbEventList = nullptr;
    TTimer* timSave = nullptr;
    TValWin* ValWin1 = nullptr;

    // Queues the text; never waits for the display or the disk and never throws.
    void Log(const AnsiString& text);
    // Log on every window of the process.
    static void Broadcast(const AnsiString& text);
    // Displays the oldest pending message; true when nothing is pending any more. A nested call
    // (from a handler that pumps the main loop) does nothing and returns false. An exception of
    // the owner's OnEvent handler is reported through the application once; the line is shown
    // and saved all the same. A handler may free the window: Add then returns true at once.
    bool Add();
    // Creates the worker if there is none, then wakes it; nothing once destruction has begun.
    void Resume();
    // Asks the worker to end at its next wake-up; later texts wait for the destruction.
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
    void setFilePath(const AnsiString& path) { asFilePath = path; }
    AnsiString getFilePath() const { return asFilePath; }
    void setFileName(const AnsiString& name) { asFileName = name; }
    AnsiString getFileName() const { return asFileName; }
    void setFileExt(const AnsiString& ext) { asFileExt = ext; }
    AnsiString getFileExt() const { return asFileExt; }
    // Seconds; restarts a running save timer with the new period.
    void setCacheTime(int seconds);
    int getCacheTime() const { return iCacheTime / 1000; }
    int getHistory() const { return iHistory; }
    const AnsiString& getLogFile() const { return asLogFile; }
    // Read-only and not published; the caption says that saving fails for as long as it does.
    TLogSaveState getSaveState() const;
    TDateTime getLastMessage() const { return dtLastMessage; }
    // The longest the worker has the main thread show lines in one request before the main
    // loop runs its timers, paints and other requests again; 0 shows one line per request.
    void setBatchTime(int milliseconds) { iBatchTime = milliseconds > 0 ? milliseconds : 0; }
    int getBatchTime() const { return iBatchTime; }
    // Texts refused, by any window of the process, because their window was being destroyed
    // or was gone.
    static long long getDroppedTexts() { return iDroppedTexts.load(); }
    static void CountDroppedText() { ++iDroppedTexts; }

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
    friend class LogThread;
    // What one step of the display did: shown a line with more pending, found the chain
    // empty (after a line or at once), or found Add already running further up the stack.
    enum TStep { stMore, stEmpty, stBusy };
    LogThread* StopTakingTexts();
    void LeaveModules();
    TStep ShowNext();
    void EndAdding();
    void ShowCurrent(const bool& gone);
    LogMsg* TakeHead(bool& last);
    bool TakeChain();
    void WakeWorker();
    void QueueShowing();
    void ShowQueued();
    void HandToWorker();
    const AnsiString& StampOf(TDateTime second);
    void NotifyOwnerReporting(const AnsiString& stamp, const AnsiString& text, const bool& gone);
    void ShowCurrentLine();
    void FindComponents();
    void DrainQueue();
    void TrimToCache();
    // Puts a line on top of the list; a reader scrolled down to older lines keeps them in view.
    void InsertOnTop(const AnsiString& line, TObject* object);
    void NotifyOwner(const AnsiString& stamp, const AnsiString& text);
    // The title, the date and, while saving fails, that it does.
    void ShowCaption();
    void ShowSaveError(const AnsiString& error);
    int CacheLimit() const { return iCacheLines > 0 ? iCacheLines : 0; }
    const AnsiString& SaveFileName(bool& built);

    TDateTime dtLastMessage = 0;
    AnsiString asLogFile;
    AnsiString asSaveError;
    // The file the saves append to, kept open between them, and its name with the log day and
    // the settings it was built from.
    std::unique_ptr<TDayFile> dfSave;
    AnsiString asSaveName;
    int iSaveDay = -1;
    AnsiString asSaveSettings;
    std::unique_ptr<TCriticalSection> csQueue;
    LogMsg* lmHead = nullptr;
    // The youngest pending message, so that Log links in one step.
    LogMsg* lmTail = nullptr;
    // Main thread: the older part of the pending messages, oldest first, already taken off the
    // chain that Log links to.
    LogMsg* lmTaken = nullptr;
    LogThread* ltWorker = nullptr;
    // Under csQueue: nothing is showing the chain. The worker has found it empty and sleeps,
    // or is about to, and no showing request is queued on the main loop; the next text wakes
    // the one or queues the other. While either is under way, a text needs no wake-up.
    bool bWorkerIdle = true;
    // Under csQueue: destruction has begun.
    bool bClosed = false;
    // Set under csQueue by Halt, on the main thread: texts wait for the destruction.
    bool bHalted = false;
    // Main thread: false once destruction has begun, for showing requests still queued.
    std::shared_ptr<bool> spAlive = std::make_shared<bool>(true);
    bool bShown = false;
    AnsiString asTitle;
    AnsiString asFilePath;
    AnsiString asFileName;
    AnsiString asFileExt;
    AnsiString asTimeStamp;
    int iHistory = 0;
    int iCacheLines = 0;
    int iCacheTime = 0;
    int iBatchTime = 4;
    // Lines the window put in its list with the unsaved mark and has not written yet, as far
    // as it knows: a save looks for that many from the top instead of reading the whole list.
    int iUnsaved = 0;
    // Set under the class-wide lock when destruction begins: DeleteAll passes the window by.
    bool bLeaving = false;
    // Add is running: a nested call (a handler that pumps the main loop) does nothing.
    bool bAdding = false;
    // Lines are shown without notifying the owner: the window is being freed by its own
    // handler, which must not be called again while it is still on the stack.
    bool bQuiet = false;
    // The message Add is showing, taken off the chain, with its line; a window freed by the
    // handler of this line shows the line as it goes.
    std::unique_ptr<LogMsg> lmCurrent;
    AnsiString asCurrentLine;
    // Points at the running Add's flag that tells it the window is gone.
    bool* pbGone = nullptr;
    // The stamp of the last whole second formatted, so that the lines of one second share it.
    TDateTime dtStamped = -1;
    AnsiString asStamp;

    static std::atomic<long long> iDroppedTexts;
    // What the process's metrics hear of this window, under its title.
    TLogMetrics tMetrics{"Event"};
};
