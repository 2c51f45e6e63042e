// A pending log message: stamped when constructed, linked behind the end of its chain.
#include "logging/Logmsg.h"

#include "platform/rtl/DateUtils.h"

LogMsg::LogMsg(TLog* log, AnsiString message, LogMsg* last)
    : asMessage(std::move(message)), dtTime(Now()) {
    (void)log;
    if (!last) return;
    while (last->pNext) last = last->pNext;
    last->pNext = this;
}

// A value below 1 has no date of its own (day 0 is only the calendar's origin), so it is shown
// as the time alone; StrToDateTime reads that back as the same value.
AnsiString LogMsg::getDateTime() const {
    return dtTime < 1 ? TimeToStr(dtTime) : DateTimeToStr(dtTime);
}

void LogMsg::Save(std::ostream& out, const AnsiString& format) const {
    out << FormatDateTime(format, dtTime) << asMessage << '\n';
}
