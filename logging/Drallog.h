// The log component: the log's settings as published properties, a log window created once
// the form holding the component is loaded, texts forwarded to it, and every displayed line
// reported to OnEvent as a three-line text stream (title, stamp, text, each ended by CR LF).
// Threads: Log and Broadcast may be called from any thread; everything else, OnEvent
// included, runs on the main thread. csWindow guards the window pointer against those threads:
// the main thread changes it only under the lock, so a text is handed to a live window or not
// at all; under it only the window's own queue lock is taken.
// Lifetime: the component owns its window and frees it first thing in its destructor, while it
// is still a whole log component, so that the lines the window shows as it goes are reported
// to OnEvent (see TLog). It leaves its owner's components before that, so that a handler that
// frees the owner meanwhile does not free the component a second time. Its liveness token
// tells a window on its way out whether the component it reports to is still there.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Liveness.h"
#include "platform/rtl/Streams.h"

#include <mutex>

class TLog;
struct TLogSaveState;

// A fixed underlying type keeps a value set in code outside the three names well defined, so
// that Loaded can refuse it.
enum eLogStyle : int { eDralText, eDralBinary, eDralReport };

using TLogEvent = Closure<void(TObject* Sender, TMemoryStream* ms)>;

class TDralLog : public TComponent {
    NV_CLASS(TDralLog, TComponent)
public:
    static constexpr int DefaultHistory = 5;
    static constexpr int DefaultCacheTime = 60;
    static constexpr int DefaultCacheLines = 30;

    explicit TDralLog(TComponent* Owner);
    ~TDralLog() override;
    void Loaded() override;

    void Show();
    void Hide();
    void Close();
    // Forwarded to the window; dropped while there is none (and counted by the window class
    // once the window has gone).
    void Log(const AnsiString& text);
    static void Broadcast(const AnsiString& text);

    eLogStyle getStyle() const { return eStyle; }
    void setStyle(eLogStyle value);
    AnsiString getTitle() const { return asTitle; }
    void setTitle(const AnsiString& value);
    AnsiString getFilePath() const { return asFilePath; }
    void setFilePath(const AnsiString& value);
    AnsiString getFileName() const { return asFileName; }
    void setFileName(const AnsiString& value);
    AnsiString getFileExt() const { return asFileExt; }
    void setFileExt(const AnsiString& value);
    AnsiString getTimeStamp() const { return asTimeStamp; }
    void setTimeStamp(const AnsiString& value);
    int getHistory() const { return iHistory; }
    void setHistory(int value);
    int getCacheTime() const { return iCacheTime; }
    void setCacheTime(int value);
    int getCacheLines() const { return iCacheLines; }
    void setCacheLines(int value);
    bool getVisible() const { return bVisible; }
    void setVisible(bool value);
    const TLogEvent& OnEvent() const { return evOnEvent; }
    void SetOnEvent(const TLogEvent& value) { evOnEvent = value; }

    // The window; null before Loaded, after an invalid style, and once the window is gone.
    TLog* getLog() const { return pLog; }
    // Main thread: the window's destruction has begun; texts logged from now on are dropped.
    // Returns once no other thread is handing the window a text.
    void WindowLeaving(TLog* window);
    // The window's lines not yet saved and the reason of its last failed save; read-only and
    // not published. Nothing is unsaved while there is no window.
    TLogSaveState getSaveState() const;
    const TLiveness& getLife() const { return Life; }

    static void DeclareClass(TClassInfo& info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void ForgetWindow();

    TLiveness Life;
    TLog* pLog = nullptr;
    std::mutex csWindow;
    // The component had a window and it is gone: later texts count as dropped.
    bool bWindowGone = false;
    eLogStyle eStyle = eDralText;
    AnsiString asTitle;
    AnsiString asFilePath;
    AnsiString asFileName;
    AnsiString asFileExt;
    AnsiString asTimeStamp;
    int iHistory = 0;
    int iCacheTime = 0;
    int iCacheLines = 0;
    bool bVisible = false;
    TLogEvent evOnEvent;
};
