// The earlier edition's log window: the same chain, worker, list and files as the current
// window, but it relays every displayed line as one UDP datagram instead of notifying its
// owner, notices the day change by a message of another day, writes each save into the file
// of the day it is saved on, and keeps no class-wide log day.
// Threads: Log, Resume and the class-wide Broadcast may be called from any thread; everything
// else runs on the main thread. csQueue guards the pending chain and the worker's wake-up,
// under it only the worker's own lock is taken; the class-wide list of windows has a lock of
// its own, taken before any window's csQueue.
// Once destruction has begun the window takes no more texts: they are dropped and counted
// (getDroppedTexts).
#pragma once

#include "logging/Logmsg.h"
#include "platform/indy/IdUDPBase.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "valwin/Valwin.h"

#include <atomic>

class LogThread;
class TDralLog;

class TLog : public TForm {
    NV_CLASS(TLog, TForm)
public:
    // An empty filePath stands for ".\Log", an empty fileName for "yyyy%Pmmm%Pdd". Raises the
    // platform's invalid-name error when the owner's name or the title does not make a
    // valid component name.
    TLog(TDralLog* owner, AnsiString title, AnsiString filePath, AnsiString fileName);
    ~TLog() override;

    TListBox* lbEventList = nullptr;
    TTimer* timSave = nullptr;
    TValWin* ValWin1 = nullptr;

    // Queues the text; never waits for the display, the network or the disk, never throws.
    void Log(const AnsiString& text);
    static void Broadcast(const AnsiString& text);
    // Displays the oldest pending message; true when nothing is pending any more.
    bool Add();
    // Wakes the worker; nothing once destruction has begun.
    void Resume();
    // Asks the worker to end at its next wake-up; later texts wait for the destruction.
    void Halt();

    void setTitle(const AnsiString& title);
    AnsiString getTitle() const { return asTitle; }
    // A format ending in a digit gets one blank; any other is kept as it is.
    void setTimeStamp(const AnsiString& format);
    AnsiString getTimeStamp() const { return asTimeStamp; }
    void setCacheLines(int n) { iCacheLines = n; }
    int getCacheLines() const { return iCacheLines; }
    void setFilePath(const AnsiString& path) { asFilePath = path; }
    AnsiString getFilePath() const { return asFilePath; }
    void setFileName(const AnsiString& name) { asFileName = name; }
    AnsiString getFileName() const { return asFileName; }
    void setFileExt(const AnsiString& ext) { asFileExt = ext; }
    AnsiString getFileExt() const { return asFileExt; }
    // Kept in milliseconds and read back in seconds; the save timer keeps its own period.
    void setCacheTime(int seconds);
    int getCacheTime() const { return iCacheTime / 1000; }
    // Stores the count and reloads that many days behind the lines already shown.
    void setHistory(int days);
    int getHistory() const { return iHistory; }
    void LoadHistory();
    TDateTime getLastMessage() const { return dtLastMessage; }
    LogThread* getWorker() const { return ltWorker; }
    // Texts refused, by any window of the process, because their window was being destroyed
    // or was gone.
    static long long getDroppedTexts() { return iDroppedTexts.load(); }
    static void CountDroppedText() { ++iDroppedTexts; }

    // The relay: the UDP component lines are sent through (null: none), host and port.
    TIdUDPBase* getUdpObject() const { return pUdpBase; }
    void setUdpObject(TIdUDPBase* udp);
    int getUdpPort() const { return iUdpPort; }
    void setUdpPort(int port) { iUdpPort = port; }
    AnsiString getUdpHost() const { return asUdpHost; }
    void setUdpHost(const AnsiString& host) { asUdpHost = host; }

    void FormClose(TObject* Sender, TCloseAction& Action);

    // Appends the unsaved lines, oldest first, to the file of the date the save happens on,
    // and stops the save timer until the next line.
    void SaveLogsToFile(TObject* Sender);
    // Path, the date formatted with the file name format, and the extension, as they are.
    AnsiString createFileName(TDateTime date) const;
    static AnsiString Pathize(AnsiString s);
    // Every window: unsaved lines saved, the day records written to the old and new days'
    // files, a separator with the old day shown.
    static void ChangeOfDay(int oldDay);
    bool Load(const AnsiString& fileName);
    static void DeleteAll();
    void Clear();

    static TList* tlLogModules;
    static const AnsiString asPathSpec;
    static const AnsiString asDateFmt;

    // The object a displayed line carries until it is written to a file.
    static TObject* UnsavedMark();

    static void DeclareClass(TClassInfo& info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    LogThread* StopTakingTexts();
    void LeaveModules();
    void FindComponents();
    void DrainQueue();
    void DropHead();
    void Relay(const AnsiString& stamp, const AnsiString& text);
    void TrimToCache();
    int CacheLimit() const { return iCacheLines > 0 ? iCacheLines : 0; }

    TDateTime dtLastMessage = 0;
    TCriticalSection* csQueue = nullptr;
    LogMsg* lmHead = nullptr;
    LogMsg* lmTail = nullptr;
    LogThread* ltWorker = nullptr;
    AnsiString asTitle;
    AnsiString asFilePath;
    AnsiString asFileName;
    AnsiString asFileExt;
    AnsiString asTimeStamp;
    int iHistory = 0;
    int iCacheLines = 0;
    int iCacheTime = 0;
    TIdUDPBase* pUdpBase = nullptr;
    int iUdpPort = 0;
    AnsiString asUdpHost;
    bool bLeaving = false;
    bool bAdding = false;
    // Under csQueue: destruction has begun.
    bool bClosed = false;

    static std::atomic<long long> iDroppedTexts;
};
