// Message dialogs: a modal message with the icon and caption of its kind and exactly the
// buttons asked for. Without a display that can ask a person, the dialog is recorded, written
// to standard error and answered with its first button (or the answer a test queued).
// Main thread only.
#pragma once

#include "platform/vcl/Forms.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};
// Bit i set = TMsgDlgBtn i included.
using TMsgDlgButtons = std::uint16_t;
constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn b : buttons) set = TMsgDlgButtons(set | (1u << b));
    return set;
}

struct TMessageDlgRecord {
    AnsiString Text;
    AnsiString Caption;
    TMsgDlgType DlgType = mtCustom;
    TMsgDlgButtons Buttons = 0;
    TModalResult Result = mrNone;
};

// The modal result of the button chosen (mrCancel for mbCancel, mrOk for mbOK, ...).
TModalResult MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int HelpCtx);
// "Warning", "Error", "Information", "Confirm", or the application's title for mtCustom.
AnsiString MessageDlgCaption(TMsgDlgType DlgType);
const std::vector<TMessageDlgRecord>& MessageDlgRecords();
void ClearMessageDlgRecords();
void QueueMessageDlgAnswer(TModalResult answer);
