// The log window: any thread hands it a text; the main thread shows it at the top of the list,
// stamped with the time it was logged; lines go to one file per day in a dated folder tree;
// all windows of the process change day together; a window refills itself from the files of
// its last days.
// Threads: Log, Resume and the class-wide Broadcast may be called from any thread; everything
// else (Add, the settings, files, the day change, construction and destruction) runs on the
// main thread. csQueue guards the pending chain and is held only while one message is linked
// or unlinked; the class-wide list of windows has a lock of its own for Broadcast.
#pragma once

#include "logging/Logmsg.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "valwin/Valwin.h"

#include <memory>

class LogThread;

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
    // Displays the oldest pending message; true when nothing is pending any more. An exception
    // of the owner's OnEvent handler passes out and leaves the message first in the chain.
    bool Add();
    // Creates the worker if there is none, then wakes it.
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
    TDateTime getLastMessage() const { return dtLastMessage; }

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
    void FindComponents();
    void DrainQueue();
    void DropHead();
    void TrimToCache();
    void NotifyOwner(const AnsiString& stamp, const AnsiString& text);
    int CacheLimit() const { return iCacheLines > 0 ? iCacheLines : 0; }

    TDateTime dtLastMessage = 0;
    AnsiString asLogFile;
    std::unique_ptr<TCriticalSection> csQueue;
    LogMsg* lmHead = nullptr;
    // The youngest pending message, so that Log links in one step.
    LogMsg* lmTail = nullptr;
    LogThread* ltWorker = nullptr;
    bool bShown = false;
    AnsiString asTitle;
    AnsiString asFilePath;
    AnsiString asFileName;
    AnsiString asFileExt;
    AnsiString asTimeStamp;
    int iHistory = 0;
    int iCacheLines = 0;
    int iCacheTime = 0;
    // Set under the class-wide lock when destruction begins: Broadcast passes the window by.
    bool bLeaving = false;
    // Add is running: a nested call (a handler that pumps the main loop) does nothing.
    bool bAdding = false;
    // Destruction shows a line whose notification failed without notifying again.
    bool bQuiet = false;
};
