// The earlier log component: its settings live in its window, which it creates at once in
// its constructor; reading a property asks the window. Every displayed line is relayed as one
// UDP datagram through the component given as UdpBase.
// Threads: Log and Broadcast may be called from any thread; everything else runs on the
// main thread. csWindow guards the window pointer against those threads: the main thread
// changes it only under the lock, so a text is handed to a live window or not at all.
#pragma once

#include "platform/indy/IdUDPBase.h"
#include "platform/rtl/Component.h"

#include <mutex>

class TLog;

enum eLogStyle : int { Text, Binary, Report };

class TDralLog : public TComponent {
    NV_CLASS(TDralLog, TComponent)
public:
    explicit TDralLog(TComponent* Owner);
    ~TDralLog() override;

    void Show();
    void Hide();
    void Close();
    // Forwarded to the window; dropped while there is none (and counted by the window class
    // once the window has gone).
    void Log(const AnsiString& text);
    static void Broadcast(const AnsiString& text);

    // Without a window the texts read "NoObj", the counts 0, UdpBase null, UdpPort -1 and
    // UdpHost "-1", and setting them does nothing.
    eLogStyle getStyle() const { return eStyle; }
    void setStyle(eLogStyle value) { eStyle = value; }
    AnsiString getTitle() const;
    void setTitle(const AnsiString& value);
    AnsiString getFilePath() const;
    void setFilePath(const AnsiString& value);
    AnsiString getFileName() const;
    void setFileName(const AnsiString& value);
    AnsiString getFileExt() const;
    void setFileExt(const AnsiString& value);
    AnsiString getTimeStamp() const;
    void setTimeStamp(const AnsiString& value);
    int getHistory() const;
    void setHistory(int value);
    int getCacheTime() const;
    void setCacheTime(int value);
    int getCacheLines() const;
    void setCacheLines(int value);
    bool getVisible() const { return bVisible; }
    void setVisible(bool value);
    TIdUDPBase* getUdpObject() const;
    void setUdpObject(TIdUDPBase* value);
    // The form reader's setter of UdpBase.
    void setUdpBase(TObject* value) { setUdpObject(dynamic_cast<TIdUDPBase*>(value)); }
    int getUdpPort() const;
    void setUdpPort(int value);
    AnsiString getUdpHost() const;
    void setUdpHost(const AnsiString& value);

    // The window; null only once it is gone.
    TLog* getLog() const { return pLog; }
    // Main thread: the window's destruction has begun; texts logged from now on are dropped.
    // Returns once no other thread is handing the window a text.
    void WindowLeaving(TLog* window);

    static void DeclareClass(TClassInfo& info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void ForgetWindow();

    TLog* pLog = nullptr;
    std::mutex csWindow;
    eLogStyle eStyle = Text;
    bool bVisible = false;
};
