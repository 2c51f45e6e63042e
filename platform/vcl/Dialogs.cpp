// Message dialogs answered without a person: recorded, reported on standard error, and given
// the first of their buttons unless a test queued another answer.
#include "platform/vcl/Dialogs.h"

#include <deque>
#include <iostream>

namespace {

// Function-local static, created on first use, so every call sees the same list; it keeps each
// dialog MessageDlg answered until ClearMessageDlgRecords empties it.
std::vector<TMessageDlgRecord>& Records() {
    static std::vector<TMessageDlgRecord> records;
    return records;
}

// Answers queued by QueueMessageDlgAnswer, taken front first, one per dialog.
std::deque<TModalResult>& Answers() {
    static std::deque<TModalResult> answers;
    return answers;
}

TModalResult ResultOf(TMsgDlgBtn button) {
    // Indexed by TMsgDlgBtn: the eleven entries follow mbYes..mbHelp in order, and mbHelp gives
    // mrNone.
    static const TModalResult results[] = {mrYes,   mrNo,     mrOk,      mrCancel,
                                           mrAbort, mrRetry,  mrIgnore,  mrAll,
                                           mrNoToAll, mrYesToAll, mrNone};
    return results[button];
}

} // namespace

AnsiString MessageDlgCaption(TMsgDlgType DlgType) {
    switch (DlgType) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    // mtCustom and any other value take the application's title, or an empty caption when there is
    // no Application.
    default: return Application ? Application->Title() : AnsiString();
    }
}

TModalResult MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int HelpCtx) {
    (void)HelpCtx;
    TMessageDlgRecord record{Msg, MessageDlgCaption(DlgType), DlgType, Buttons, mrNone};
    // The default answer is the lowest-numbered button in the set: MsgDlgButtons({mbOK, mbCancel})
    // sets bits 2 and 3, so the loop stops at b = 2 and gives mrOk. With no buttons the result
    // stays mrNone.
    for (int b = mbYes; b <= mbHelp; ++b) {
        if (Buttons & (1u << b)) {
            record.Result = ResultOf(TMsgDlgBtn(b));
            break;
        }
    }
    // A queued answer replaces the default whether or not its button was among those asked for.
    if (!Answers().empty()) {
        record.Result = Answers().front();
        Answers().pop_front();
    }
    std::cerr << "[" << record.Caption << "] " << Msg << std::endl;
    Records().push_back(record);
    return record.Result;
}

const std::vector<TMessageDlgRecord>& MessageDlgRecords() { return Records(); }

void ClearMessageDlgRecords() { Records().clear(); }

void QueueMessageDlgAnswer(TModalResult answer) { Answers().push_back(answer); }
