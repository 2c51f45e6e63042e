// The earlier log component: the window made in the constructor, every setting passed to it
// and read back from it, and texts forwarded to it.
#include "packages/earlier/Drallog.h"

#include "packages/earlier/Log.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Forms.h"

NV_IMPLEMENT_CLASS_PROPS(TDralLog, TComponent)

namespace {
const AnsiString kNoObj = "NoObj";
} // namespace

TDralLog::TDralLog(TComponent* Owner) : TComponent(Owner) {
    // Built outside the lock: the window's constructor reads its form and starts its worker, and
    // an error it raises leaves this constructor. The title makes the window's name "EventLog".
    TLog* window = new TLog(this, "Event", ".\\", "\"log\"%Pyyyy%Pmmm%Pdd");
    // Every change of pLog is made under csWindow, the lock Log holds while handing a text over.
    std::lock_guard g(csWindow);
    pLog = window;
}

TDralLog::~TDralLog() {
    // pLog is already null when the window was destroyed before this component.
    if (!pLog) return;
    try {
        pLog->Close();
    } catch (...) {
        // The placement keeper's INI errors reach callers of Close, but not a destructor.
        if (Application)
            Application->HandleException(this);
        else
            MainLoop().HandleException(std::current_exception());
    }
    // Its destruction tells this component (WindowLeaving) once it takes no more texts.
    delete pLog;
    // Cleared here too, so pLog never points at freed storage whichever path the window's
    // destruction took.
    ForgetWindow();
}

void TDralLog::ForgetWindow() {
    // Taking the lock waits for a Log call on another thread that is still handing the window a
    // text.
    std::lock_guard g(csWindow);
    pLog = nullptr;
}

void TDralLog::WindowLeaving(TLog* window) {
    // Only the current window clears pLog; another window leaving changes nothing.
    if (window == pLog) ForgetWindow();
}

void TDralLog::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The window is owned by this component, so its removal is announced here as well.
    if (operation == opRemove && component == pLog) ForgetWindow();
}

// Main-thread methods and getters read pLog without the lock, since only the main thread changes
// it.
void TDralLog::Show() {
    if (pLog) pLog->Show();
}

void TDralLog::Hide() {
    if (pLog) pLog->Hide();
}

void TDralLog::Close() {
    if (pLog) pLog->Close();
}

void TDralLog::Log(const AnsiString& text) {
    // The lock is held across the window's Log call, so the window cannot be forgotten and deleted
    // midway; that call only queues the text, so the hold stays short.
    std::lock_guard g(csWindow);
    if (pLog)
        pLog->Log(text);
    else
        TLog::CountDroppedText();
}

// Reaches every window of the process through the class-wide list, not only this component's.
void TDralLog::Broadcast(const AnsiString& text) { TLog::Broadcast(text); }

AnsiString TDralLog::getTitle() const { return pLog ? pLog->getTitle() : kNoObj; }
void TDralLog::setTitle(const AnsiString& value) {
    if (pLog) pLog->setTitle(value);
}
AnsiString TDralLog::getFilePath() const { return pLog ? pLog->getFilePath() : kNoObj; }
void TDralLog::setFilePath(const AnsiString& value) {
    if (pLog) pLog->setFilePath(value);
}
AnsiString TDralLog::getFileName() const { return pLog ? pLog->getFileName() : kNoObj; }
void TDralLog::setFileName(const AnsiString& value) {
    if (pLog) pLog->setFileName(value);
}
AnsiString TDralLog::getFileExt() const { return pLog ? pLog->getFileExt() : kNoObj; }
void TDralLog::setFileExt(const AnsiString& value) {
    if (pLog) pLog->setFileExt(value);
}
AnsiString TDralLog::getTimeStamp() const { return pLog ? pLog->getTimeStamp() : kNoObj; }
void TDralLog::setTimeStamp(const AnsiString& value) {
    if (pLog) pLog->setTimeStamp(value);
}
int TDralLog::getHistory() const { return pLog ? pLog->getHistory() : 0; }
void TDralLog::setHistory(int value) {
    if (pLog) pLog->setHistory(value);
}
int TDralLog::getCacheTime() const { return pLog ? pLog->getCacheTime() : 0; }
void TDralLog::setCacheTime(int value) {
    if (pLog) pLog->setCacheTime(value);
}
int TDralLog::getCacheLines() const { return pLog ? pLog->getCacheLines() : 0; }
void TDralLog::setCacheLines(int value) {
    if (pLog) pLog->setCacheLines(value);
}
TIdUDPBase* TDralLog::getUdpObject() const { return pLog ? pLog->getUdpObject() : nullptr; }
// The window subscribes to the UDP component's destruction, so a UdpBase freed elsewhere reads
// back null.
void TDralLog::setUdpObject(TIdUDPBase* value) {
    if (pLog) pLog->setUdpObject(value);
}
int TDralLog::getUdpPort() const { return pLog ? pLog->getUdpPort() : -1; }
void TDralLog::setUdpPort(int value) {
    if (pLog) pLog->setUdpPort(value);
}
AnsiString TDralLog::getUdpHost() const { return pLog ? pLog->getUdpHost() : AnsiString("-1"); }
void TDralLog::setUdpHost(const AnsiString& value) {
    if (pLog) pLog->setUdpHost(value);
}

void TDralLog::setVisible(bool value) {
    // Kept even without a window, so Visible reads back what was set, unlike the window's
    // settings.
    bVisible = value;
    if (!pLog) return;
    if (value)
        pLog->Show();
    else
        pLog->Hide();
}

void TDralLog::DeclareClass(TClassInfo& info) {
    TClassBuilder<TDralLog> b(info);
    // No property declares a default of its own: every value other than zero or empty is
    // stored.
    b.Enum("LogStyle", {"Text", "Binary", "Report"}, &TDralLog::getStyle, &TDralLog::setStyle);
    // A title that makes no valid component name raises from the window's setTitle and leaves the
    // window as it was.
    b.Text("Title", &TDralLog::getTitle, &TDralLog::setTitle);
    b.Text("FilePath", &TDralLog::getFilePath, &TDralLog::setFilePath);
    b.Text("FileName", &TDralLog::getFileName, &TDralLog::setFileName);
    b.Text("FileExt", &TDralLog::getFileExt, &TDralLog::setFileExt);
    b.Text("TimeStamp", &TDralLog::getTimeStamp, &TDralLog::setTimeStamp);
    b.Integer("History", &TDralLog::getHistory, &TDralLog::setHistory);
    b.Integer("CacheTime", &TDralLog::getCacheTime, &TDralLog::setCacheTime);
    b.Integer("CacheLines", &TDralLog::getCacheLines, &TDralLog::setCacheLines);
    b.Bool("Visible", &TDralLog::getVisible, &TDralLog::setVisible);
    // Written through setUdpBase, which turns any object that is not a TIdUDPBase into null.
    b.Component("UdpBase", TIdUDPBase::StaticClass(), &TDralLog::getUdpObject,
                &TDralLog::setUdpBase);
    b.Integer("UdpPort", &TDralLog::getUdpPort, &TDralLog::setUdpPort);
    b.Text("UdpHost", &TDralLog::getUdpHost, &TDralLog::setUdpHost);
}
