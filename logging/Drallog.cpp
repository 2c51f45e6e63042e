// The log component: published settings, the window made in Loaded and handed the settings
// in the order the history needs, and texts forwarded while the window exists.
#include "logging/Drallog.h"

#include "logging/Log.h"
#include "logging/LogCommon.h"
#include "platform/rtl/ClassBuilder.h"
#include "platform/rtl/MainLoop.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

NV_IMPLEMENT_CLASS_PROPS(TDralLog, TComponent)

TDralLog::TDralLog(TComponent* Owner)
    : TComponent(Owner), asTitle("Event"), asFilePath(".\\log\\"), asFileName("yyyy%Pmmm%Pdd"),
      asFileExt(".Log"), asTimeStamp("hh:nn:ss"), iCacheTime(DefaultCacheTime),
      iCacheLines(DefaultCacheLines) {
    setHistory(DefaultHistory);
}

TDralLog::~TDralLog() {
    if (TComponent* owner = Owner()) owner->RemoveComponent(this);
    if (pLog) {
        try {
            pLog->Close();
        } catch (...) {
            // The placement keeper's INI errors reach callers of Close, but not a destructor.
            logcommon::ReportCurrentException(this);
        }
        // Freed here rather than with the owned components, so that the lines it still shows
        // are reported while this is still a log component. Its destruction tells this
        // component (WindowLeaving) once it takes no more texts.
        delete pLog;
        ForgetWindow();
    }
    Life.End();
}

void TDralLog::ForgetWindow() {
    std::lock_guard g(csWindow);
    if (pLog) bWindowGone = true;
    pLog = nullptr;
}

void TDralLog::WindowLeaving(TLog* window) {
    if (window == pLog) ForgetWindow();
}

void TDralLog::Loaded() {
    if (pLog) return;
    // A designed log has no window: no worker, no files, no placement saved.
    if (ComponentState().Contains(csDesigning)) return TComponent::Loaded();
    if (eStyle != eDralText && eStyle != eDralBinary && eStyle != eDralReport) {
        MessageDlg("Log must be either Text, Binary, or Report", mtError,
                   MsgDlgButtons({mbCancel}), 0);
        return;
    }
    TLog* window = new TLog(this);
    {
        std::lock_guard g(csWindow);
        pLog = window;
        bWindowGone = false;
    }
    pLog->setTitle(asTitle);
    pLog->setFileName(asFileName);
    pLog->setFilePath(asFilePath);
    pLog->setTimeStamp(asTimeStamp);
    pLog->setFileExt(asFileExt);
    pLog->setCacheLines(iCacheLines);
    pLog->setCacheTime(iCacheTime);
    pLog->setHistory(iHistory);
    pLog->Commence();
    if (bVisible) pLog->Show();
    TComponent::Loaded();
}

void TDralLog::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == pLog) ForgetWindow();
}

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
    std::lock_guard g(csWindow);
    if (pLog)
        pLog->Log(text);
    else if (bWindowGone)
        TLog::CountDroppedText();
}

void TDralLog::Broadcast(const AnsiString& text) { TLog::Broadcast(text); }

TLogSaveState TDralLog::getSaveState() const {
    return pLog ? pLog->getSaveState() : TLogSaveState{};
}

void TDralLog::setStyle(eLogStyle value) { eStyle = value; }

void TDralLog::setTitle(const AnsiString& value) {
    asTitle = value;
    if (pLog) pLog->setTitle(value);
}

void TDralLog::setFilePath(const AnsiString& value) {
    asFilePath = value;
    if (pLog) pLog->setFilePath(value);
}

void TDralLog::setFileName(const AnsiString& value) {
    asFileName = value;
    if (pLog) pLog->setFileName(value);
}

void TDralLog::setFileExt(const AnsiString& value) {
    asFileExt = value;
    if (pLog) pLog->setFileExt(value);
}

void TDralLog::setTimeStamp(const AnsiString& value) {
    asTimeStamp = value;
    if (pLog) pLog->setTimeStamp(value);
}

void TDralLog::setHistory(int value) {
    iHistory = value;
    if (pLog) pLog->setHistory(value);
}

void TDralLog::setCacheTime(int value) {
    iCacheTime = value;
    // A new period asked for at run time restarts the window's save timer with it.
    if (pLog) pLog->setCacheTime(value);
}

void TDralLog::setCacheLines(int value) {
    iCacheLines = value;
    if (pLog) pLog->setCacheLines(value);
}

void TDralLog::setVisible(bool value) {
    bVisible = value;
    if (!pLog) return;
    if (value)
        pLog->Show();
    else
        pLog->Hide();
}

void TDralLog::DeclareClass(TClassInfo& info) {
    TClassBuilder<TDralLog> b(info);
    b.Enum("LogStyle", {"eDralText", "eDralBinary", "eDralReport"}, &TDralLog::getStyle,
           &TDralLog::setStyle, eDralText);
    b.Text("Title", &TDralLog::getTitle, &TDralLog::setTitle);
    b.Text("FilePath", &TDralLog::getFilePath, &TDralLog::setFilePath);
    b.Text("FileName", &TDralLog::getFileName, &TDralLog::setFileName);
    b.Text("FileExt", &TDralLog::getFileExt, &TDralLog::setFileExt);
    b.Text("TimeStamp", &TDralLog::getTimeStamp, &TDralLog::setTimeStamp);
    b.Integer("History", &TDralLog::getHistory, &TDralLog::setHistory, DefaultHistory);
    // The stored default is the start value, so that every stored value reloads unchanged.
    b.Integer("CacheTime", &TDralLog::getCacheTime, &TDralLog::setCacheTime, DefaultCacheTime);
    b.Integer("CacheLines", &TDralLog::getCacheLines, &TDralLog::setCacheLines,
              DefaultCacheLines);
    b.Bool("Visible", &TDralLog::getVisible, &TDralLog::setVisible, false);
    b.Event("OnEvent", &TDralLog::OnEvent, &TDralLog::SetOnEvent);
}
