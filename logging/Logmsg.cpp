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

AnsiString LogMsg::getDateTime() const { return DateTimeToStr(dtTime); }

void LogMsg::Save(std::ostream& out, const AnsiString& format) const {
    out << FormatDateTime(format, dtTime) << asMessage << '\n';
}
